// Test helpers: the capture -> process -> encode chain for one input group and
// encoder channel, built through the library as the pipeline does, and a reader
// that fetches frames through the library's stream calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mpi_venc.h"

struct chain_config {
    uint32_t payload = PT_H264;
    uint32_t kind = VENC_RC_MODE_H264CBR;
    int width = 320, height = 240;  // input and encoded size
    uint32_t gop = 10;
    uint32_t src_fps = 30, dst_fps = 30;
    uint32_t kbps = 500;
    bool step_mode = true;
    int out_width = 0, out_height = 0;  // process output and encoded size (0: the input size)
    bool mirror = false;                // capture orientation flag A
    uint32_t rotation = 0;              // capture rotation code (quarter turns)
    int crop[4] = {0, 0, 0, 0};         // process crop x, y, w, h (w = 0: none)
};

// The encoder channel's attribute record, as the pipeline fills it.
VENC_CHN_ATTR_S make_attr(const chain_config& c);
// Group 0: device 6, capture channel 24, process group 3 channel 0, encoder
// channel 12. Returns 0 or the first failing call's code.
int start_chain(const chain_config& c);
void stop_chain();

struct fetched_frame {
    std::vector<uint8_t> bytes;          // the packs joined (u32Len - offset from address + offset)
    std::vector<uint32_t> types;
    std::vector<std::vector<uint8_t>> packs;
    uint64_t pts = 0;
};
// Waits (poll on the channel descriptor, at most timeout_ms) and fetches one frame.
bool fetch_frame(int chn, fetched_frame& out, int timeout_ms = 5000);

std::string temp_path(const std::string& name);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
// Runs a shell command (test oracles: ffprobe, ffmpeg) and returns its output.
std::string run(const std::string& cmd);
