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

// H264eGetRcnPic fails on these call numbers (1-based, counted since reset()).
void fail_rcn_call(int n);
// H264eGetRefType answers this type (default 2: a referenced P picture).
void set_ref_type(unsigned type);
// H264eSlcHdrMarkReorder sets nal_ref_idc to this value (default 3).
void set_nal_ref_idc(unsigned v);
// The hold flag given to the last H264eSlcHdrMarkReorder call.
unsigned last_hold();

}  // namespace doubles
