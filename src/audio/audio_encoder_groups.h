// What each group's software encoders produce now, for the outputs that must
// declare it (muxer slots, through delivery's outlets) and for tests.
#pragma once

#include "delivery/outlets.h"

int audio_encoders_open_pair(int group);
audio_group_output audio_encoders_output(int group);
