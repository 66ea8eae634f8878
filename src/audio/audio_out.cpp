/*
 * Routes each encoded audio frame through `out` under its codec's frame id. The frame goes first
 * to the group's muxer writer, then to the private stream through pte_write_audio, then to an
 * observer if one is set. G.711 alone reaches its muxer only when the group's rtsp_g711 setting is
 * on, and it alone passes a rate; the others pass 0.
 */
#include "audio/audio_out.h"

#include <atomic>

#include "config/settings.h"
#include "delivery/muxer_manager.h"
#include "delivery/pte_packager.h"

namespace {

// An atomic pointer, so an observer set from another thread is seen without a lock; a null value
// means none.
std::atomic<audio_out_observer> g_observer{nullptr};

using mux_writer = void (*)(int group, const uint8_t* data, uint32_t length, int64_t timestamp);

// The group's muxers (when `mux` is set), the private stream, then the observer.
void out(int group, int id, mux_writer mux, const uint8_t* data, uint32_t size, int64_t pts, uint32_t rate) {
    // Each consumer gets the caller's bytes in turn, in the calling thread, and returns before the
    // next one runs.
    if (mux) mux(group, data, size, pts);
    pte_write_audio(group, data, size, pts, id, rate);
    if (audio_out_observer o = g_observer.load(std::memory_order_relaxed)) o(group, id, data, size, pts, rate);
}

}  // namespace

void set_audio_out_observer(audio_out_observer observer) { g_observer.store(observer); }

void audio_out_aac(int group, const uint8_t* data, uint32_t size, int64_t pts) {
    out(group, 111, mux_write_aac, data, size, pts, 0);
}
void audio_out_mp3(int group, const uint8_t* data, uint32_t size, int64_t pts) {
    out(group, 113, mux_write_mp3, data, size, pts, 0);
}
void audio_out_mp2(int group, const uint8_t* data, uint32_t size, int64_t pts) {
    out(group, 112, mux_write_mp2, data, size, pts, 0);
}
void audio_out_ac3(int group, const uint8_t* data, uint32_t size, int64_t pts) {
    out(group, 114, mux_write_ac3, data, size, pts, 0);
}
void audio_out_opus(int group, const uint8_t* data, uint32_t size, int64_t pts) {
    out(group, 115, mux_write_opus, data, size, pts, 0);
}
void audio_out_g711(int group, const uint8_t* data, uint32_t size, int64_t pts, uint32_t rate) {
    // With rtsp_g711 off, G.711 codes still reach the private stream and the observer, only not
    // the muxers.
    out(group, 110, g_settings.groups[group & 3].rtsp_g711 ? mux_write_g711 : nullptr, data, size, pts, rate);
}
