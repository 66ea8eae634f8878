// The engine in simple macroblock mode, for decodable streams without an encoder:
// every slice takes the driver's engine strings (slice-header strings 1-3) and
// codes baseline CAVLC macroblocks itself. An IDR is all I_PCM; a P picture is
// P_Skip except one I_PCM "stamp" macroblock at (picture number mod macroblocks),
// so each decoded P picture is its reference with that macroblock replaced.
#pragma once

#include <string>
#include <vector>

#include "h264e_harness.h"

namespace h264e_test {

// The 384 sample bytes (Y, then Cb, Cr) of picture `pic`'s stamp macroblock; an
// IDR's other macroblocks carry the stamp of picture -1 - mb.
std::vector<VX_U8> stamp(int pic);

// Writes the started picture's one slice into the ring (false: no room).
bool engine_simple_slice(int chn, int pic, VX_U64 pts);
// Start, slice and accept of one picture of framework type `type`.
VX_S32 simple_frame(int chn, VX_U32 type, int pic, VX_U32 hold = 0);
// Hands out and releases every packet, appending the NAL units (Annex B).
void drain_annexb(int chn, std::vector<VX_U8>& out);

// Writes bytes to a file under the test's temporary folder; returns its path.
std::string write_temp(const std::string& name, const std::vector<VX_U8>& bytes);
// Output and exit status of a shell command (checking tools only).
int run_tool(const std::string& cmd, std::string& out);

}  // namespace h264e_test
