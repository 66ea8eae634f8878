// Recording doubles of the driver's syntax and reference half (slice header, DPB,
// reconstruction pictures, register image), linked only into the tests.
#pragma once

#include <string>

extern "C" {
#include "h264e.h"
}

namespace doubles {

int calls(const std::string& fn);
int calls(const std::string& fn, int chn);
void reset();

}  // namespace doubles
