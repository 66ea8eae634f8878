// "/dev/ao": X0 binds a descriptor to a flat channel index (device x 20 +
// channel); device requests come on channel 0's descriptor. Played frames go
// to "ao<d>_<c>.pcm" (sound channel 1 of a stereo device to "ao<d>_<c>_r.pcm")
// under the board root and to an in-memory tap, both started afresh when the
// channel is enabled.
#include "ao_dev.h"

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace vboard {
namespace media {
namespace {

// Passes an audio error code to board_err under the AO module id, so every failure from this node
// carries the same module tag.
int err(int code) { return board_err(VX_ID_AO, code); }

// Monotonic time in microseconds; every playback deadline kept in next_us is on this clock, so
// changes to the wall clock do not move it.
int64_t mono_us() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Length of one device frame in microseconds: points per frame times a million, divided by the
// sample rate. For example, 320 points at 16000 Hz gives 20000 us. The multiply is done first in
// 64 bits so short frames do not round down to zero, and AO_SET_PUB_ATTR has already refused a
// zero rate.
int64_t frame_us(const AIO_ATTR_S& a) { return int64_t(a.u32PtNumPerFrm) * 1000000 / a.enSamplerate; }


// Appends to a file under the board root, creating it when absent; a failed open drops the bytes
// without error, so playback goes on when the root cannot be written.
void append_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen((root() + "/" + name).c_str(), "ab");
    if (f == nullptr) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// Device 1 channel 3 gives "ao1_3"; play_one and AO_ENABLE_CHN must build the same name, or
// enabling would not clear what playing writes.
std::string file_base(int dev, int chn) { return "ao" + std::to_string(dev) + "_" + std::to_string(chn); }

}  // namespace

// Returns every device and channel to defaults and leaves step mode; the notify wakes senders
// blocked in send_frame, which then find nothing enabled and return kNoObject.
void ao_node::reset_state() {
    std::lock_guard<std::mutex> lk(mutex_);
    for (int d = 0; d < AO_DEV_NUM; ++d) {
        devs_[d] = device();
        for (auto& c : chns_[d]) c = channel();
    }
    step_mode_ = false;
    wake_.notify_all();
}

// Caller holds mutex_ and has checked that the queue is not empty. The front frame's left plane
// goes to the .pcm file and its right plane, present only for stereo, to the _r file. The frame
// then moves into the tap and is counted; the notify tells a sender waiting on a full queue that a
// slot is free.
void ao_node::play_one(int dev, int chn) {
    channel& c = chns_[dev][chn];
    ao_played p = std::move(c.queue.front());
    c.queue.pop_front();
    const std::string base = file_base(dev, chn);
    append_file(base + ".pcm", p.data[0]);
    if (!p.data[1].empty()) append_file(base + "_r.pcm", p.data[1]);
    c.tap.push_back(std::move(p));
    ++c.played;
    wake_.notify_all();
}

// Real-time playing: the front frame ends one device frame after it started.
void ao_node::settle(int dev, int chn) {
    channel& c = chns_[dev][chn];
    const device& d = devs_[dev];
    // Whenever playing cannot advance, the clock drops to 0, so the next run starts from its own
    // start time instead of catching up on the time spent stopped.
    if (step_mode_ || c.stalled || c.paused || !d.enabled || c.queue.empty()) {
        c.next_us = 0;
        return;
    }
    const int64_t now = mono_us();
    // The first frame of a run starts now and ends one frame length later.
    if (c.next_us == 0) c.next_us = now + frame_us(d.attr);
    // Plays every frame whose end has passed, keeping the deadlines on a fixed grid. With 20000 us
    // frames and a call 45000 us after the run began, two frames play and next_us moves to the end
    // of the third, 60000 us after the start.
    while (!c.queue.empty() && now >= c.next_us) {
        play_one(dev, chn);
        c.next_us += frame_us(d.attr);
    }
    // An emptied queue goes idle so that a later frame does not play at once against a stale
    // deadline.
    if (c.queue.empty()) c.next_us = 0;
}

// Waits under lk until the queue has room. s32MilliSec 0 fails at once with BUF_FULL, a positive
// value waits that many milliseconds, and a negative one waits without limit. Disabling the device
// or channel during the wait ends it with kNoObject.
int ao_node::send_frame(int dev, int chn, AO_FRAME_REQ_S* rec, std::unique_lock<std::mutex>& lk) {
    const int64_t start = mono_us();
    const int ms = rec->s32MilliSec;
    for (;;) {
        const device& d = devs_[dev];
        channel& c = chns_[dev][chn];
        if (!d.enabled || !c.enabled) return err(kNoObject);
        settle(dev, chn);
        // The queue holds at most u32FrmNum frames of the device.
        if (c.queue.size() < d.attr.u32FrmNum) break;
        const int64_t now = mono_us();
        if (ms == 0 || (ms > 0 && now - start >= int64_t(ms) * 1000)) return err(AUDIO_ERR_BUF_FULL);
        // While paused, stalled or stepped there is no deadline, so the loop polls every 100 ms;
        // steps and stall changes notify sooner.
        int64_t wake = c.next_us ? c.next_us : now + 100000; // stepped or stalled: steps notify
        if (ms > 0) wake = std::min(wake, start + int64_t(ms) * 1000);
        // The wait is at least 1 us, because the deadline may already have passed by the time it
        // is computed.
        wake_.wait_for(lk, std::chrono::microseconds(std::max<int64_t>(wake - now, 1)));
    }
    const device& d = devs_[dev];
    ao_played p;
    p.pts = rec->stFrame.u64TimeStamp;
    p.seq = rec->stFrame.u32Seq;
    // Stereo copies pVirAddr[0] and pVirAddr[1], mono only pVirAddr[0]; each plane copies u32Len
    // bytes.
    const int planes = d.attr.enSoundmode == AUDIO_SOUND_MODE_STEREO ? 2 : 1;
    for (int i = 0; i < planes; ++i) {
        const auto* src = static_cast<const uint8_t*>(rec->stFrame.pVirAddr[i]);
        // A null plane rejects the whole frame and nothing is queued, even when plane 0 was
        // already copied.
        if (src == nullptr) return err(AUDIO_ERR_NULL_PTR);
        p.data[i].assign(src, src + rec->stFrame.u32Len);
    }
    chns_[dev][chn].queue.push_back(std::move(p));
    // Settling again starts the clock for this frame when the queue was idle before it.
    settle(dev, chn);
    return 0;
}

// Handles requests aimed at the whole device and returns 1 for any other request, which makes
// handle pass it on to channel_request.
int ao_node::device_request(int dev, unsigned long request, void* arg) {
    device& d = devs_[dev];
    switch (request) {
        case AO_SET_PUB_ATTR: {
            const auto* a = static_cast<const AIO_ATTR_S*>(arg);
            if (a->enSamplerate == 0 || a->enBitwidth > AUDIO_BIT_WIDTH_24 || a->enSoundmode > AUDIO_SOUND_MODE_STEREO ||
                a->u32FrmNum == 0 || a->u32PtNumPerFrm == 0 || a->u32ChnCnt > AO_CHN_PER_DEV)
                return err(AUDIO_ERR_ILLEGAL_PARAM);
            // Attributes cannot change while the device is enabled, because settle and send_frame
            // read the frame length and queue size from them on every call.
            if (d.enabled) return err(AUDIO_ERR_BUSY);
            d.attr = *a;
            d.attr_set = true;
            return 0;
        }
        case AO_GET_PUB_ATTR:
            if (!d.attr_set) return err(AUDIO_ERR_NOT_CONFIG);
            *static_cast<AIO_ATTR_S*>(arg) = d.attr;
            return 0;
        case AO_CLR_PUB_ATTR:
            if (d.enabled) return err(AUDIO_ERR_BUSY);
            d.attr_set = false;
            d.attr = AIO_ATTR_S();
            return 0;
        case AO_ENABLE:
            if (d.enabled) return 0;
            if (!d.attr_set) return err(AUDIO_ERR_NOT_CONFIG);
            d.enabled = true;
            return 0;
        case AO_DISABLE:
            // Queued frames stay, but settle stops playing them while the device is disabled, and
            // the notify ends waits in send_frame.
            d.enabled = false;
            wake_.notify_all();
            return 0;
        case AO_SET_TRACK_MODE:
            d.track_mode = *static_cast<VX_U32*>(arg);
            return 0;
        case AO_GET_TRACK_MODE:
            *static_cast<VX_U32*>(arg) = d.track_mode;
            return 0;
        case AO_SET_VOLUME:
            d.volume = *static_cast<VX_S32*>(arg);
            return 0;
        case AO_GET_VOLUME:
            *static_cast<VX_S32*>(arg) = d.volume;
            return 0;
        case AO_SET_MUTE:
            d.mute = *static_cast<AO_MUTE_S*>(arg);
            return 0;
        case AO_GET_MUTE:
            *static_cast<AO_MUTE_S*>(arg) = d.mute;
            return 0;
        default:
            return 1; // not a device request
    }
}

int ao_node::channel_request(int dev, int chn, unsigned long request, void* arg, std::unique_lock<std::mutex>& lk) {
    channel& c = chns_[dev][chn];
    switch (request) {
        case AO_SEND_FRAME:
            return send_frame(dev, chn, static_cast<AO_FRAME_REQ_S*>(arg), lk);
        case AO_ENABLE_CHN:
            if (!c.enabled) { // the files hold what the channel played since
                // Both files and the tap are cleared only when the channel goes from disabled to
                // enabled, so repeating the enable keeps what was recorded.
                const std::string base = root() + "/" + file_base(dev, chn);
                std::remove((base + ".pcm").c_str());
                std::remove((base + "_r.pcm").c_str());
                c.tap.clear();
            }
            c.enabled = true;
            return 0;
        case AO_DISABLE_CHN:
            // Queued frames are dropped unplayed and any pause is cleared; the played count and
            // the tap are kept.
            c.enabled = c.paused = false;
            c.queue.clear();
            c.next_us = 0;
            wake_.notify_all();
            return 0;
        case AO_PAUSE_CHN:
            // Settling before pausing first plays the frames that were already due, so the pause
            // holds back only frames that had not yet ended.
            settle(dev, chn);
            c.paused = true;
            return 0;
        case AO_RESUME_CHN:
            // The pause is cleared before settling so that the clock restarts from now.
            c.paused = false;
            settle(dev, chn);
            return 0;
        case AO_CLEAR_CHN_BUF:
            c.queue.clear();
            c.next_us = 0;
            wake_.notify_all();
            return 0;
        case AO_QUERY_CHN_STAT: {
            settle(dev, chn);
            auto* st = static_cast<AO_CHN_STATE_S*>(arg);
            // Word 0 is the number of frames queued, word 1 is the played count cut to 32 bits,
            // and word 2 is always 0.
            st->au32Word[0] = static_cast<VX_U32>(c.queue.size());
            st->au32Word[1] = static_cast<VX_U32>(c.played);
            st->au32Word[2] = 0;
            return 0;
        }
        case AO_SET_RESMP_DBG:
            // Keeps the raw bytes of the record; debug_record hands them back unchanged.
            c.resmp_dbg.assign(static_cast<uint8_t*>(arg), static_cast<uint8_t*>(arg) + sizeof(AO_RESMP_DBG_S));
            return 0;
        case AO_SET_VQE_DBG:
            c.vqe_dbg.assign(static_cast<uint8_t*>(arg), static_cast<uint8_t*>(arg) + sizeof(AO_VQE_DBG_S));
            return 0;
        case AO_SAVE_FILE:
            c.dump = *static_cast<AUDIO_SAVE_FILE_INFO_S*>(arg);
            return 0;
        case AO_QUERY_FILE:
            *static_cast<AUDIO_SAVE_FILE_INFO_S*>(arg) = c.dump;
            return 0;
        case AO_SEND_READY:
            *static_cast<VX_U32*>(arg) = c.ready ? 1 : 0;
            return 0;
        default:
            return unknown_request();
    }
}

int ao_node::bound_index(device_file& f) {
    std::lock_guard<std::mutex> lk(mutex_);
    return bound(f);
}

// A descriptor must first bind with AO_BIND_CHN to an index below AO_DEV_NUM*AO_CHN_PER_DEV. With
// 20 channels per device, index 43 splits into device 2, channel 3. Each request tries the device
// table first.
int ao_node::handle(device_file& f, unsigned long request, void* arg) {
    std::unique_lock<std::mutex> lk(mutex_);
    if (request == AO_BIND_CHN) return bind(f, arg, AO_DEV_NUM * AO_CHN_PER_DEV, err(kBadValue));
    const int index = bound(f);
    if (index < 0) return err(AUDIO_ERR_SYS_NOTREADY);
    const int dev = index / AO_CHN_PER_DEV, chn = index % AO_CHN_PER_DEV;
    const int ret = device_request(dev, request, arg);
    return ret != 1 ? ret : channel_request(dev, chn, request, arg, lk);
}

// Clearing every deadline makes each channel start fresh timing when real-time playing resumes,
// rather than playing a burst of frames that fell due while it was in step mode.
void ao_node::set_step_mode(bool on) {
    std::lock_guard<std::mutex> lk(mutex_);
    step_mode_ = on;
    for (auto& d : chns_)
        for (auto& c : d) c.next_us = 0;
    wake_.notify_all();
}

// Plays up to n frames at once, whatever the clock says, stopping early on an empty queue, a stall
// or a pause.
void ao_node::step(int dev, int chn, int n) {
    std::lock_guard<std::mutex> lk(mutex_);
    channel& c = chns_[dev][chn];
    for (int i = 0; i < n && !c.queue.empty() && !c.stalled && !c.paused; ++i) play_one(dev, chn);
}

void ao_node::set_stall(int dev, int chn, bool on) {
    std::lock_guard<std::mutex> lk(mutex_);
    // The first settle plays what was due under the old stall state; the second one restarts the
    // clock or clears it under the new state.
    settle(dev, chn);
    chns_[dev][chn].stalled = on;
    settle(dev, chn);
    wake_.notify_all();
}

void ao_node::set_ready(int dev, int chn, bool ready) {
    std::lock_guard<std::mutex> lk(mutex_);
    chns_[dev][chn].ready = ready;
}

void ao_node::set_dump_request(int dev, int chn, const AUDIO_SAVE_FILE_INFO_S& rec) {
    std::lock_guard<std::mutex> lk(mutex_);
    chns_[dev][chn].dump = rec;
}

std::vector<ao_played> ao_node::tap(int dev, int chn) {
    std::lock_guard<std::mutex> lk(mutex_);
    // Settles first so that the copy returned also holds frames whose time has passed.
    settle(dev, chn);
    return chns_[dev][chn].tap;
}

size_t ao_node::queued(int dev, int chn) {
    std::lock_guard<std::mutex> lk(mutex_);
    settle(dev, chn);
    return chns_[dev][chn].queue.size();
}

bool ao_node::device_enabled(int dev) {
    std::lock_guard<std::mutex> lk(mutex_);
    return devs_[dev].enabled;
}

bool ao_node::channel_enabled(int dev, int chn) {
    std::lock_guard<std::mutex> lk(mutex_);
    return chns_[dev][chn].enabled;
}

bool ao_node::debug_record(int dev, int chn, unsigned nr, std::vector<uint8_t>& out) {
    std::lock_guard<std::mutex> lk(mutex_);
    const channel& c = chns_[dev][chn];
    // Record 14 returns the stored resampler bytes, 15 the VQE bytes, and any other number returns
    // none; the result is true only when bytes had been stored.
    out = nr == 14 ? c.resmp_dbg : nr == 15 ? c.vqe_dbg : std::vector<uint8_t>();
    return !out.empty();
}

}  // namespace media
}  // namespace vboard
