// The input channels' record-enhancement state the frame path consults: the
// input library owns and fills it; while an entry has no engine the
// enhancement step is skipped.
#pragma once

#include "mpi_ai.h"

#define AI_VQE_DEV_NUM AI_DEV_NUM
#define AI_VQE_CHN_NUM AI_CHN_PER_DEV
