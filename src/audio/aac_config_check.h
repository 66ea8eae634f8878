// The application's own check of an AAC encoder configuration before the
// library sees it: fixes what it can (printing what it changed) and refuses
// an unsupported sample rate.
#pragma once

#include <cstdint>

#include "codec/aacenc.h"

constexpr uint32_t kAacCheckNoConfig = 0xA0178006u;
constexpr uint32_t kAacCheckBadRate = 0xA0178003u;

uint32_t aac_config_check(AacEncConfig* config);
