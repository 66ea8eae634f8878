#include "audio/audio_out.h"

#include <atomic>

#include "config/settings.h"
#include "delivery/muxer_manager.h"
#include "delivery/pte_packager.h"

namespace {

std::atomic<audio_out_observer> g_observer{nullptr};

void observe(int group, int id, const uint8_t* data, uint32_t size, int64_t pts, uint32_t rate) {
    if (audio_out_observer o = g_observer.load(std::memory_order_relaxed)) o(group, id, data, size, pts, rate);
}

}  // namespace

void set_audio_out_observer(audio_out_observer observer) { g_observer.store(observer); }

void audio_out_aac(int group, const uint8_t* data, uint32_t size, int64_t pts) {
    mux_write_aac(group, data, size, pts);
    pte_write_audio(group, data, size, pts, 111, 0);
    observe(group, 111, data, size, pts, 0);
}
void audio_out_mp3(int group, const uint8_t* data, uint32_t size, int64_t pts) {
    mux_write_mp3(group, data, size, pts);
    pte_write_audio(group, data, size, pts, 113, 0);
    observe(group, 113, data, size, pts, 0);
}
void audio_out_mp2(int group, const uint8_t* data, uint32_t size, int64_t pts) {
    mux_write_mp2(group, data, size, pts);
    pte_write_audio(group, data, size, pts, 112, 0);
    observe(group, 112, data, size, pts, 0);
}
void audio_out_ac3(int group, const uint8_t* data, uint32_t size, int64_t pts) {
    mux_write_ac3(group, data, size, pts);
    pte_write_audio(group, data, size, pts, 114, 0);
    observe(group, 114, data, size, pts, 0);
}
void audio_out_opus(int group, const uint8_t* data, uint32_t size, int64_t pts) {
    mux_write_opus(group, data, size, pts);
    pte_write_audio(group, data, size, pts, 115, 0);
    observe(group, 115, data, size, pts, 0);
}
void audio_out_g711(int group, const uint8_t* data, uint32_t size, int64_t pts, uint32_t rate) {
    if (g_settings.groups[group & 3].rtsp_g711) mux_write_g711(group, data, size, pts);
    pte_write_audio(group, data, size, pts, 110, rate);
    observe(group, 110, data, size, pts, rate);
}
