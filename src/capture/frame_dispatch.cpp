/*
 * Fans out each video or audio frame to its consumers on the caller's thread, inside a wake_batch,
 * so sender wake-ups are given once when the function returns. Video frames pass an optional
 * observer, then go to the MJPEG or muxer and packager writers; audio frames are gained, encoded
 * per group and cached.
 */
#include "capture/frame_dispatch.h"

#include <atomic>

#include "audio/audio_frame_path.h"
#include "audio/audio_pair_cache.h"
#include "buffers/wake_signal.h"
#include "config/settings.h"
#include "delivery/muxer_manager.h"
#include "delivery/pte_packager.h"
#include "osd/osd_regions.h"
#include "system/thread_registry.h"

namespace {

std::atomic<video_frame_observer> g_video_observer{nullptr};

}  // namespace

void set_video_frame_observer(video_frame_observer observer) { g_video_observer.store(observer); }

int dispatch_video_frame(int32_t stream, int32_t payload, const uint8_t* data, uint32_t size, int32_t frame_type,
                         int64_t pts) {
    if (g_settings.debug_off_stream != 0) return 0;
    // Sender threads wake once for the frame's pieces, not once per piece.
    wake_batch wakes;
    thread_registry::set_video_ts(stream, pts);
    if (video_frame_observer o = g_video_observer.load(std::memory_order_relaxed))
        o(stream, payload, data, size, frame_type);
    // Payload 1002 ends here: it reaches only the MJPEG muxer path and the MJPEG sink, never OSD
    // or the packager.
    if (payload == 1002) {
        mux_write_mjpeg(stream, payload, data, size, frame_type, pts);
        mjpeg_sink(stream, data, size);
        return 0;
    }
    if (stream == 0) {
        if (frame_type == FRAME_PARAMS) osd_upload_canvases();
        osd_refresh();
    }
    mux_write_video(stream, payload, data, size, frame_type, pts);
    pte_write_video(stream, payload, data, size, frame_type, pts);
    return 0;
}

int dispatch_audio_frame(const dizu::shared_buffer& frame) {
    if (g_settings.debug_off_stream != 0 || g_settings.video_only != 0) return 0;
    wake_batch wakes;
    const int chn = frame.index;
    thread_registry::set_audio_ts(chn, frame.pts);
    // Two channels per group, wrapped to four groups: channel 5 goes to group 2, and channel 9
    // goes back to group 0.
    const int group = (chn / 2) & 3;
    audio_gain(frame.buffer->data, frame.buffer->size, g_settings.groups[group].digital_vol);
    // Only odd channels count frames and feed g711_encode_group, so each channel pair is counted
    // once.
    if (chn % 2 == 1) {
        audio_frame_counter_add(group);
        g711_encode_group(group, frame.buffer->data, frame.buffer->size, frame.pts);
    }
    audio_pair_cache(frame);
    return 0;
}
