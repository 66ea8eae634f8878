/*
 * Keeps a single board-wide echo setting behind one mutex; readers get copies, so a later change
 * never alters a copy already taken.
 */
#include "audio_echo.h"

#include <mutex>

namespace vboard {
namespace media {
namespace {

std::mutex g_mutex;
audio_echo_setting g_echo;

}  // namespace

audio_echo_setting audio_echo() {
    std::lock_guard<std::mutex> lk(g_mutex);
    return g_echo;
}

void set_audio_echo(const audio_echo_setting& s) {
    std::lock_guard<std::mutex> lk(g_mutex);
    g_echo = s;
}

}  // namespace media
}  // namespace vboard
