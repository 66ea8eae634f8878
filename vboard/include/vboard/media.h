// The virtual board's media platform: the drivers behind "/dev/sys", "/dev/mem",
// "/dev/mmz_userdev", "/dev/vb" and "/dev/rgn", one media-memory arena with fake
// 32-bit physical addresses, a request log and fault knobs. Tests inspect and
// steer the board through this header; later board drivers (capture, encoder,
// audio) use the arena, the pools, the bindings, the clock and the compositing.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mkp_vdec.h"
#include "vx_common.h"

namespace vboard {
namespace media {

// Registers the five nodes (done by the board before the first device open).
void install();
// Forgets every media state: arena blocks, pools, regions, bindings, stored words,
// the request log and pending knobs. Open descriptors stay valid.
void reset();

// ---- request log ------------------------------------------------------------
struct request {
    std::string node;          // "/dev/sys", ...
    char type = 0;             // the request's type letter
    unsigned nr = 0;           // the request's number
    unsigned long code = 0;    // the full request number
    std::vector<uint8_t> in;   // record before the request (write direction)
    std::vector<uint8_t> out;  // record after the request (read direction)
    int result = 0;
    int index = -1;  // what the descriptor is bound to ("/dev/ai", "/dev/ao": d x 20 + c; "/dev/aenc", "/dev/adec": channel)
};
std::vector<request> requests(const std::string& node = "");
void clear_requests();
// Requests of one node with the given type letter and number.
std::vector<request> requests_of(const std::string& node, char type, unsigned nr);

// Mappings made through "/dev/mem" and "/dev/sys", in order.
struct mapping {
    std::string node;
    uint64_t phys = 0;
    size_t len = 0;
};
std::vector<mapping> mappings();

// ---- fault knobs (one-shot, in order) ----------------------------------------
// The next request (type, nr) on node answers `code` without doing anything.
void fail_next(const std::string& node, char type, unsigned nr, int code);
// The same, for the next such request on a descriptor bound to `index` (as in request::index).
void fail_next(const std::string& node, char type, unsigned nr, int index, int code);
// The next request (type, nr) on node does nothing but write `bytes` into its
// record at `offset` and answer `result`.
void script_next(const std::string& node, char type, unsigned nr, const std::vector<uint8_t>& bytes,
                 size_t offset = 0, int result = 0);
// The next request (type, nr) on node is answered as usual after ms milliseconds.
void delay_next(const std::string& node, char type, unsigned nr, int ms);
// Chip id answered by Y15.
void set_chip_id(uint32_t id);

// ---- media memory --------------------------------------------------------------
constexpr uint32_t kPhysBase = 0x40000000u;
constexpr uint64_t kArenaSize = 2ull << 30;  // sparse
// Lowest free page-aligned range of at least len bytes; 0 when none.
uint32_t arena_alloc(uint64_t len);
bool arena_free(uint32_t phys);
size_t arena_live();
// The board's own view of [phys, phys + len); nullptr when outside the arena.
void* arena_ptr(uint32_t phys, uint64_t len = 1);
// Live buffers of "/dev/mmz_userdev".
size_t mmz_live();
// Extra physical windows "/dev/mem" maps (GPIO pages of board drivers): the
// window [phys, phys + len) maps `fd` at `fd_offset`.
void add_mem_window(uint32_t phys, uint64_t len, int fd, off_t fd_offset);

// ---- JPEG engine ("/dev/jpeg") ------------------------------------------------------
// Pictures the engine decoded since the last reset, and the baseline JPEG it
// rebuilt from the registers for the last one.
int jpeg_decoded();
std::vector<uint8_t> jpeg_last_rebuilt();
// Buffers of the decoder's 76-byte record come from this zone only ("" = any);
// the decoder tries "jpeg", then "graphics", then no zone.
void mmz_set_jpeg_zone(const std::string& zone);

// ---- video decoder ("/dev/vdec") -------------------------------------------------
// Picture buffers lent to the JPEG decoder (D46) cover the luma plane only.
void vdec_set_luma_only(bool on);
// Zero bytes stored after each picture in a JPEG channel's ring (15 by default).
void vdec_set_trailer(uint32_t bytes);
// The results a channel's JPEG decoder reported (D50), in order; the picture
// buffers it holds lent; whether the channel exists in the driver.
std::vector<VDEC_JPEG_RESULT_S> vdec_results(int chn);
size_t vdec_lent(int chn);
bool vdec_channel_exists(int chn);

// ---- system device ----------------------------------------------------------------
// Media time stamp in µs: CLOCK_MONOTONIC moved by the PTS base requests.
uint64_t pts_now_us();
// The source bound to a destination (kernel bindings, Y7/Y8).
bool bound_source(const MPP_CHN_S& dest, MPP_CHN_S& src);
std::vector<MPP_CHN_S> bound_destinations(const MPP_CHN_S& src);
uint32_t sys_conf();

// ---- pools -------------------------------------------------------------------------
// Pools of board drivers share the id space 0..255 of both library families.
uint32_t vb_create_pool(uint32_t blk_size, uint32_t blk_cnt);  // id, or -1
bool vb_destroy_pool(uint32_t pool);
size_t vb_blocks_in_use(uint32_t pool);

// ---- regions -------------------------------------------------------------------------
// Blends the regions attached to `chn` onto a planar 4:2:0 picture: shown regions
// (word 0 = 1) at (word 2, word 3); opaque pixels (bit 15) with opacity word 4 %,
// transparent ones not at all; canvas regions first, dynamic ones after them.
void rgn_composite(const MPP_CHN_S& chn, uint8_t* y, int y_stride, uint8_t* u, uint8_t* v, int uv_stride,
                   int width, int height);

// ---- video path ("/dev/vi", "/dev/vpss", "/dev/vo", "/dev/venc") ---------------
// Capture channels tick at their input's rate (board file "input<g>.signal",
// ".width", ".height", ".fps"; group g = 3 - device / 2). In step mode they wait
// for video_step instead.
void video_step_mode(bool on);
// Every enabled capture channel captures n pictures now; returns once the
// encoders have taken them all.
void video_step(int n);
// Waits until no encoder channel has a picture left to encode.
void video_settle();
// Timed capture on a clock of the board's own instead of CLOCK_MONOTONIC (it
// starts at the PTS clock's reading): picture n of a channel is due at its start
// + n / rate, and a channel that wakes after the next picture is due skips the
// pictures before the latest one due (counted as lost interrupts and dropped).
void video_clock_manual(bool on);
// Moves that clock on by us; returns once every enabled capture channel has
// handled the pictures due by then and the encoders have taken them.
void video_clock_advance(int64_t us);
// I33 knobs: freeze the live picture count; the lost-picture word.
void vi_set_stall(bool on);
void vi_set_lost(uint32_t n);
// Stream rings of channels created from now on have this length (0: the
// channel's buffer size), rounded up to whole pages.
void venc_set_ring_bytes(uint32_t bytes);
// The two frame statistics E8 reports (0 by default).
void venc_set_stats(uint32_t a, uint32_t b);
// The NAL units (start code included) the board wrote into a channel's ring, in
// order (the latest 512), and the frames it dropped (full ring or queue).
std::vector<std::vector<uint8_t>> venc_written(int chn);
uint32_t venc_dropped(int chn);
// (time stamp, CLOCK_MONOTONIC microseconds) of a channel's latest 512 frames:
// when each frame became readable in the ring.
std::vector<std::pair<uint64_t, int64_t>> venc_ready_times(int chn);
// A capture channel's pictures due (from its start time and rate), delivered, and
// skipped because the board woke after the next one was already due; they
// accumulate across re-enables ("<root>/board/video-counters" holds them too).
uint64_t vi_due(int chn);
uint64_t vi_made(int chn);
uint64_t vi_dropped(int chn);

// ---- frame sink (a test aid) ---------------------------------------------------
// While the folder "/tmp/frame_sink" exists in the board root (looked at no more
// than once a second), every frame an encoder channel writes into its ring (not
// the ones a full ring drops) is appended to "/tmp/frame_sink/venc<chn>.<h264|
// h265|mjpeg>", a key frame whole (parameter sets and picture).
// frame_sink_write appends `size` bytes to "/tmp/frame_sink/<name>" (one plain
// file name) under the same rules: the first write of the process starts the
// file afresh, later ones (a recreated channel, after a close) append; a write
// that would take the file past the limit (256 MiB) is dropped, and so is every
// later one. Without the folder nothing is written and no file stays open.
void frame_sink_write(const std::string& name, const uint8_t* data, size_t size);
// Closes the files (a test then reads them whole); the next write looks at the
// folder again at once.
void frame_sink_close();
// The per-file limit in bytes (0: back to 256 MiB).
void frame_sink_set_limit(uint64_t bytes);

// ---- audio capture and "/dev/aenc" -------------------------------------------------
// Every capture device d and channel c plays a tone (audio_tone_hz) at -12 dBFS,
// 48000 Hz, in 1024-sample frames stamped with their due time on pts_now_us()'s
// clock, one stamp for all channels. A channel delivers while board key "audio"
// and "audio<d>.<c>" are 1 and its group's input has a signal.
uint32_t audio_tone_hz(int dev, int chn);
int audio_group_of(int dev, int chn);
// The next frame of capture channel (dev, chn) is not delivered.
void audio_drop_next(int dev, int chn);
// Frames an encoder channel's descriptor lost beyond its 30-frame queue.
uint64_t aenc_dropped(int aenc_chn);
// Those and the packets the library's full stream buffer refused (reported in
// A4), over every life of the channel since the last reset.
uint64_t aenc_lost(int aenc_chn);
// Every capture channel plays a ramp instead of its tone: sample i of (d, c) is
// audio_ramp_sample(d, c, i), the low 16 bits of i + 1000 * (20 d + c).
void audio_ramp(bool on);
int16_t audio_ramp_sample(int dev, int chn, uint64_t index);
// The pool whose blocks carry capture device d's frames to the encoder channels
// (A2); without one A2 finds no frame.
void audio_set_frame_pool(int dev, uint32_t pool);
// A11 answers "the driver encodes" for this payload type (-1: none).
void aenc_set_kernel_encode_type(int32_t type);
// From now on the capture's frames carry an echo reference, those fetched by
// encoder channels (A2) and those read from "/dev/ai" (Z8) alike: sample i of
// capture channel (d, c) at the device's rate is audio_echo_sample(d, c, i, rate)
// (a tone at twice the channel's, or the ramp with bits 0x5555 flipped), in a
// block of the frame's pool, stamped `delay_us` after its frame, with these
// bValid and bSysBind words. A Z8 record with `valid` 0 carries no block (the
// reference is withheld: nothing would give it back); Z9 returns the reference's
// block when its record is valid. Z8 references have the frame's width, mode and
// length. Off again after a reset.
void audio_echo_ref(bool on, int64_t delay_us = 0, uint32_t valid = 1, uint32_t sys_bind = 1);
// The same knob under the name the encoder side's tests know.
inline void aenc_echo_ref(bool on, int64_t delay_us = 0, uint32_t valid = 1, uint32_t sys_bind = 1) {
    audio_echo_ref(on, delay_us, valid, sys_bind);
}
int16_t audio_echo_sample(int dev, int chn, uint64_t index, uint32_t rate);
// While held, A2 of encoder channel `aenc_chn` finds no frame (its fetch thread
// keeps asking); the capture runs on, so the frames wait, beyond 30 dropped.
void aenc_hold(int aenc_chn, bool on);
// An encoder channel the library created (A0, not yet A1), and the eight words
// of its last reported statistics (A4); false when there are none.
bool aenc_channel_exists(int chn);
bool aenc_stat(int chn, std::vector<uint32_t>& words);

// ---- audio input "/dev/ai" -----------------------------------------------------
// Enabled capture devices (Z3) and channels (Z12); a device's frame pool (Z5),
// -1 while disabled; frames a channel lost beyond u32FrmNum waiting.
bool ai_device_enabled(int dev);
bool ai_channel_enabled(int dev, int chn);
int ai_device_pool(int dev);
uint64_t ai_dropped(int dev, int chn);
// Devices and channels enabled, all together.
size_t ai_enabled_objects();
// What Z27 answers for a channel from now on: a 520-byte dump request.
void ai_set_dump_request(int dev, int chn, const void* rec);

// ---- audio decoder "/dev/adec" -----------------------------------------------------
// A decoder channel the library reported created (H1, not yet H2); its enType,
// u32BufSize and enMode from H1, and the seven words of its last statistics
// (H3); false when there are none.
bool adec_channel_exists(int chn);
bool adec_attr(int chn, std::vector<uint32_t>& words);
bool adec_stat(int chn, std::vector<uint32_t>& words);
// ---- audio output "/dev/ao" ----------------------------------------------------
// A frame a channel played: the stamp and sequence number of its X5 and the
// bytes of each used sound channel.
struct ao_played {
    uint64_t pts = 0;
    uint32_t seq = 0;
    std::vector<uint8_t> data[2];
};
// Step mode: channels play only on ao_step, n queued frames at a time.
void ao_step_mode(bool on);
void ao_step(int dev, int chn, int n);
// A stalled channel plays nothing until the stall is lifted.
void ao_set_stall(int dev, int chn, bool on);
// What X27 answers for a channel: 1 (ready, the default) or 0.
void ao_set_ready(int dev, int chn, bool ready);
// What X26 answers for a channel from now on: a 520-byte dump request.
void ao_set_dump_request(int dev, int chn, const void* rec);
std::vector<ao_played> ao_tap(int dev, int chn);
size_t ao_queued(int dev, int chn);
bool ao_device_enabled(int dev);
bool ao_channel_enabled(int dev, int chn);
// The last debug record a channel got with X14 (16 bytes) or X15 (1088 bytes).
bool ao_debug_record(int dev, int chn, unsigned nr, std::vector<uint8_t>& out);

}  // namespace media
}  // namespace vboard
