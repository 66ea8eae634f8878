/*
 * Synthesizes capture audio and serves it to descriptors bound to encoder channels. One monotonic
 * epoch, set at the first bind or drop request, numbers the frames: frame i of a source at rate R
 * is due once i·1024/R seconds have passed since the epoch. Each reader keeps the index of its
 * next frame. settle moves that index past frames that were never captured (audio off, no signal,
 * scheduled drops) and past overflow beyond the 30-frame queue, and it counts only the overflow as
 * dropped. A detached ticker thread settles readers at each 48 kHz frame boundary and signals
 * those with a frame waiting; the destructor waits for that thread to let go.
 */
#include "aenc_dev.h"
#include "audio_echo.h"

#include <errno.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "sys_dev.h"
#include "video_counters.h"

namespace vboard {
namespace media {
namespace {

// Microseconds on CLOCK_MONOTONIC, so wall-clock changes never shift frame indices or stamps.
int64_t mono_us() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// -12 dBFS.
const double kAmplitude = 32767.0 * std::pow(10.0, -12.0 / 20.0);

// Whether capture channel (dev, chn) delivers now: embedded audio stops with
// the cable, and the board file can switch all audio or one channel off.
bool delivering(int dev, int chn) {
    // Any of three zero settings stops delivery: the global switch, the per-channel
    // "audio<dev>.<chn>", or the signal of the channel's input group. For example, dev 2 chn 6
    // follows "input1.signal".
    if (setting_int("audio", 1) == 0) return false;
    if (setting_int("audio" + std::to_string(dev) + "." + std::to_string(chn), 1) == 0) return false;
    return setting_int("input" + std::to_string(audio_group_of(dev, chn)) + ".signal", 1) != 0;
}

// Ramp instead of tones (byte-exact checks).
std::atomic<bool> g_ramp{false};

}  // namespace

// Shared by every generator in both nodes; reset_state turns it back off.
void audio_ramp(bool on) {
    g_ramp = on;
}

// The flat channel (20·dev+chn) times 1000 is added to the index, and the sum wraps to 16 bits.
// For example, dev 1 chn 2 is flat 22, giving an offset of 22000; index 20000 gives 42000, which
// reads back as -23536.
int16_t audio_ramp_sample(int dev, int chn, uint64_t index) {
    return static_cast<int16_t>(static_cast<uint16_t>(index + 1000u * static_cast<uint64_t>(20 * dev + chn)));
}

// The index·hz product is reduced modulo rate before the float step, so sin() always sees less
// than one cycle. For example, 440 Hz at 48000 Hz with index 100 gives phase 44000.
int16_t audio_sample(int dev, int chn, uint64_t index, uint32_t rate) {
    if (g_ramp) return audio_ramp_sample(dev, chn, index);
    // Phase from the sample count, exact over any run length.
    const uint64_t phase = (index * audio_tone_hz(dev, chn)) % rate;
    return static_cast<int16_t>(std::lround(kAmplitude * std::sin(2 * M_PI * phase / rate)));
}

// The reference runs at twice the tone, so 440 Hz becomes 880 Hz. In ramp mode it is XORed with
// 0x5555 so that no reference sample equals its main sample.
int16_t audio_echo_sample(int dev, int chn, uint64_t index, uint32_t rate) {
    if (g_ramp) return static_cast<int16_t>(audio_ramp_sample(dev, chn, index) ^ 0x5555);
    const uint64_t phase = (index * 2 * audio_tone_hz(dev, chn)) % rate;
    return static_cast<int16_t>(std::lround(kAmplitude * std::sin(2 * M_PI * phase / rate)));
}

// Eight fixed pairs have listed tones. Every other channel gets 200 Hz plus 20 Hz per flat index,
// so dev 3 chn 1 (flat 61) gets 1420 Hz.
uint32_t audio_tone_hz(int dev, int chn) {
    static const struct {
        int dev, chn;
        uint32_t hz;
    } kGroupTones[] = {{2, 4, 440}, {2, 5, 1000}, {2, 6, 550}, {2, 7, 1250},
                       {1, 0, 660}, {1, 1, 1500}, {0, 0, 770}, {0, 1, 1750}};
    for (const auto& t : kGroupTones)
        if (t.dev == dev && t.chn == chn) return t.hz;
    return static_cast<uint32_t>(200 + 20 * (20 * dev + chn));
}

// Device 0 follows group 3 and device 1 follows group 2. On any other device, channels 6 and 7
// follow group 1 and the rest follow group 0.
int audio_group_of(int dev, int chn) {
    if (dev == 0) return 3;
    if (dev == 1) return 2;
    return chn == 6 || chn == 7 ? 1 : 0;
}

// If no ticker was ever started, ticker_running_ is already false and the wait returns at once.
aenc_node::~aenc_node() {
    // The ticker is detached (it ends on its own when its last reader leaves):
    // wait until it has let go of the node.
    std::unique_lock<std::mutex> lk(mutex_);
    stopping_ = true;
    ticker_wake_.notify_all();
    ticker_wake_.wait(lk, [this] { return !ticker_running_; });
}

// Integer division floors the result. At 48000 Hz a frame lasts 21333.3 µs, so at 50000 µs after
// the epoch, 50000·48000/1024000000 = 2 and frames 0 to 2 are due.
int64_t aenc_node::due_index(uint32_t rate) const {
    const int64_t since = mono_us() - static_cast<int64_t>(epoch_us_);
    return since < 0 ? -1 : since * rate / (int64_t(kAudioFrameSamples) * 1000000);
}

// For example, index 3 at 48000 Hz gives epoch + 64000 µs + pts offset.
uint64_t aenc_node::stamp_of(int64_t index, uint32_t rate) const {
    // One clock for every channel of every device: pairing compares stamps exactly.
    return static_cast<uint64_t>(static_cast<int64_t>(epoch_us_) +
                                 index * int64_t(kAudioFrameSamples) * 1000000 / rate + sys().pts_offset());
}

// A device with no registered source rate counts at kAudioRate.
uint32_t aenc_node::rate_of(int dev) const {
    auto it = frame_rates_.find(dev);
    return it == frame_rates_.end() ? kAudioRate : it->second;
}

// An encoder channel bound to an AI source takes that device's rate. Unbound or otherwise-bound
// channels keep the reader's last rate but never deliver.
bool aenc_node::settle(reader& r) {
    MPP_CHN_S src{};
    const MPP_CHN_S dest{VX_ID_AENC, 0, r.chn};
    const bool bound = bound_source(dest, src) && src.enModId == VX_ID_AI;
    const uint32_t rate = bound ? rate_of(src.s32DevId) : r.rate;
    // Indices at different rates are not comparable, so counting restarts at the first frame not
    // yet due.
    if (rate != r.rate) {  // a source at another rate: count its frames from now on
        r.rate = rate;
        r.next = due_index(rate) + 1;
    }
    const int64_t due = due_index(rate);
    if (r.next > due) return false;
    if (!bound || !delivering(src.s32DevId, src.s32ChnId)) {
        r.next = due + 1;  // nothing captured meanwhile
        return false;
    }
    const int64_t waiting = due - r.next + 1;
    // Only the newest kAudioQueueFrames stay queued. For example, with due 100 and next 50,
    // waiting is 51, so 21 frames are counted dropped and next becomes 71.
    if (waiting > kAudioQueueFrames) {
        dropped_[r.chn] += static_cast<uint64_t>(waiting - kAudioQueueFrames);
        count_video("aenc", r.chn, "dropped", static_cast<uint64_t>(waiting - kAudioQueueFrames));
        r.next = due - kAudioQueueFrames + 1;
    }
    while (r.next <= due && drops_.erase(std::make_tuple(src.s32DevId, src.s32ChnId, r.next)) != 0) ++r.next;
    return r.next <= due;
}

// Either an interim reader or a created library channel keeps the ticker alive.
bool aenc_node::ticking() const {
    if (!readers_.empty()) return true;
    for (const auto& kv : chans_)
        if (kv.second.created) return true;
    return false;
}

// Callers hold mutex_. The flag is set before the thread starts, so a second call cannot start
// another ticker.
void aenc_node::start_ticker() {
    if (ticker_running_) return;
    ticker_running_ = true;
    std::thread([this] { ticker(); }).detach();
}

// mutex_ is held throughout, except inside wait_for. A notify from close or the destructor ends
// the wait early, and both conditions are checked again afterwards.
void aenc_node::ticker() {
    std::unique_lock<std::mutex> lk(mutex_);
    while (!stopping_ && ticking()) {
        // This is the start of the next 48 kHz frame. For example, with due_index 2 it is epoch +
        // 3·21333 = epoch + 64000 µs.
        const int64_t next_due = static_cast<int64_t>(epoch_us_) +
                                 (due_index() + 1) * int64_t(kAudioFrameSamples) * 1000000 / kAudioRate;
        const int64_t wait = next_due - mono_us();
        if (wait > 0) ticker_wake_.wait_for(lk, std::chrono::microseconds(wait));
        if (stopping_ || !ticking()) break;
        for (auto& kv : readers_)
            if (settle(*kv.second)) kv.second->file->signal_ready();
        // A library channel's fetch thread may not ask for a while: frames due
        // while its source had no signal are skipped now, not delivered later.
        for (auto& kv : chans_)
            if (kv.second.created) settle(kv.second.capture);
    }
    ticker_running_ = false;
    ticker_wake_.notify_all();
}

// For other requests the lock is released before channel_request runs. An unbound descriptor gets
// kNoObject.
int aenc_node::handle(device_file& f, unsigned long request, void* arg) {
    if (request != AENC_BIND_FD) {
        int chn;
        {
            std::lock_guard<std::mutex> lk(mutex_);
            auto b = bound_.find(&f);
            if (b == bound_.end()) return board_err(VX_ID_AENC, kNoObject);
            chn = b->second;
        }
        return channel_request(f, chn, request, arg);
    }
    const int32_t chn = *static_cast<int32_t*>(arg);
    if (chn < 0 || chn >= AENC_MAX_CHN_NUM) return board_err(VX_ID_AENC, kBadValue);
    std::lock_guard<std::mutex> lk(mutex_);
    // The epoch is set once and kept; reset_state leaves it alone.
    if (epoch_us_ == 0) epoch_us_ = static_cast<uint64_t>(mono_us());
    // Rebinding a descriptor overwrites its channel.
    bound_[&f] = chn;
    auto lib = chans_.find(chn);
    if (lib != chans_.end() && lib->second.created) return 0;  // the library's channel: no interim reads
    auto r = std::make_shared<reader>();
    r->chn = chn;
    r->file = &f;
    // A new reader starts at the first frame not yet due, so it receives no backlog.
    r->next = due_index() + 1;
    // Both keys exist from the bind, so a reader of the record can tell "none" from "not bound".
    for (const char* name : {"delivered", "dropped"}) count_video("aenc", chn, name, 0);
    readers_[&f] = r;
    f.context = r;
    start_ticker();
    return 0;
}

int aenc_node::bound_index(device_file& f) {
    std::lock_guard<std::mutex> lk(mutex_);
    auto b = bound_.find(&f);
    return b == bound_.end() ? -1 : b->second;
}

// Wakes the ticker so it exits now, instead of sleeping out its wait, once nothing needs ticking.
void aenc_node::close(device_file& f) {
    std::lock_guard<std::mutex> lk(mutex_);
    bound_.erase(&f);
    readers_.erase(&f);
    if (!ticking()) ticker_wake_.notify_all();
}

ssize_t aenc_node::read(device_file& f, void* buf, size_t len) {
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = readers_.find(&f);
    // The buffer must hold a whole record (8 + 2048 bytes). A descriptor without an interim
    // reader, such as a library channel, fails here.
    if (it == readers_.end() || len < sizeof(audio_frame_record)) {
        errno = EINVAL;
        return -1;
    }
    reader& r = *it->second;
    if (!settle(r)) {
        f.clear_ready();
        errno = EAGAIN;
        return -1;
    }
    MPP_CHN_S src{};
    bound_source(MPP_CHN_S{VX_ID_AENC, 0, r.chn}, src);
    audio_frame_record rec;
    rec.stamp_us = stamp_of(r.next, r.rate);
    // For example, next 5 covers samples 5120 to 6143.
    const uint64_t first = static_cast<uint64_t>(r.next) * kAudioFrameSamples;
    for (uint32_t i = 0; i < kAudioFrameSamples; ++i)
        rec.samples[i] = audio_sample(src.s32DevId, src.s32ChnId, first + i, r.rate);
    ++r.next;
    count_video("aenc", r.chn, "delivered");
    // Settles again so the ready flag tells whether another frame is already waiting.
    if (!settle(r)) f.clear_ready();
    std::memcpy(buf, &rec, sizeof rec);
    return static_cast<ssize_t>(sizeof rec);
}

// The epoch, bindings and interim readers survive. Getters blocked on packets_ are woken so they
// see the cleared channels.
void aenc_node::reset_state() {
    std::lock_guard<std::mutex> lk(mutex_);
    dropped_.clear();
    full_drops_.clear();
    drops_.clear();
    chans_.clear();
    frame_pools_.clear();
    frame_rates_.clear();
    kernel_encode_type_ = -1;
    set_audio_echo(audio_echo_setting());
    held_.clear();
    g_ramp = false;
    packets_.notify_all();
}

// Schedules the first frame of (dev, chn) that is not yet due and not yet scheduled. For example,
// with due 10 and 11 and 12 already listed, 13 is added.
void aenc_node::drop_next(int dev, int chn) {
    std::lock_guard<std::mutex> lk(mutex_);
    if (epoch_us_ == 0) epoch_us_ = static_cast<uint64_t>(mono_us());
    int64_t at = due_index(rate_of(dev)) + 1;
    while (drops_.count(std::make_tuple(dev, chn, at))) ++at;
    drops_.insert(std::make_tuple(dev, chn, at));
}

// Sums queue overflow and library-reported full drops; a missing entry counts as zero.
uint64_t aenc_node::lost(int aenc_chn) {
    std::lock_guard<std::mutex> lk(mutex_);
    auto d = dropped_.find(aenc_chn);
    auto f = full_drops_.find(aenc_chn);
    return (d == dropped_.end() ? 0 : d->second) + (f == full_drops_.end() ? 0 : f->second);
}

uint64_t aenc_node::dropped(int aenc_chn) {
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = dropped_.find(aenc_chn);
    return it == dropped_.end() ? 0 : it->second;
}

}  // namespace media
}  // namespace vboard
