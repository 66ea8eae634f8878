// The echo reference the board's capture attaches to the frames it hands out,
// to the encoder channels (A2) and to direct readers of "/dev/ai" (Z8) alike:
// one setting, so both paths see the same board.
#pragma once

#include <cstdint>

namespace vboard {
namespace media {

struct audio_echo_setting {
    bool on = false;
    int64_t delay_us = 0;  // the reference's stamp minus its frame's
    uint32_t valid = 1, sys_bind = 1;
};

audio_echo_setting audio_echo();
void set_audio_echo(const audio_echo_setting& s);

}  // namespace media
}  // namespace vboard
