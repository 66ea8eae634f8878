// "/dev/ai": Z0 binds a descriptor to a flat channel index (device x 20 +
// channel); device requests come on channel 0's descriptor.
#include "ai_dev.h"

#include <time.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "aenc_dev.h"
#include "audio_echo.h"
#include "sys_dev.h"
#include "vb_dev.h"

namespace vboard {
namespace media {
namespace {

// Wraps AI module error codes.
int err(int code) { return board_err(VX_ID_AI, code); }

int64_t mono_us() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Accepts exact matches only, so 44100 passes and 44000 fails.
bool rate_supported(uint32_t hz) {
    static const uint32_t kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 96000};
    for (uint32_t r : kRates)
        if (r == hz) return true;
    return false;
}

// The capture's signal rule, as for the encoder side.
bool delivering(int dev, int chn) {
    // Uses the same three settings as the encoder-side rule, so both paths see a channel go silent
    // together.
    if (setting_int("audio", 1) == 0) return false;
    if (setting_int("audio" + std::to_string(dev) + "." + std::to_string(chn), 1) == 0) return false;
    return setting_int("input" + std::to_string(audio_group_of(dev, chn)) + ".signal", 1) != 0;
}

// 32767·10^(-12/20) ≈ 8231.
const double kAmplitude = 32767.0 * std::pow(10.0, -12.0 / 20.0);  // -12 dBFS

// A slot holds u32PtNumPerFrm samples of 4 bytes, whatever the width.
uint32_t slot_bytes(const AIO_ATTR_S& a) { return a.u32PtNumPerFrm * 4; }


}  // namespace

// Pools are left as they are. Waiters in get_frame wake, find their device disabled and return
// kNoObject.
void ai_node::reset_state() {
    std::lock_guard<std::mutex> lk(mutex_);
    for (int d = 0; d < AI_DEV_NUM; ++d) {
        devs_[d] = device();
        for (auto& c : chns_[d]) c = channel();
    }
    wake_.notify_all();
}

// Uses the device's own rate and frame size. For example, at 16000 Hz with 160 samples per frame
// (10 ms), 35000 µs gives 3.
int64_t ai_node::due_index(const device& d) const {
    const int64_t since = mono_us() - d.epoch_us;
    return since < 0 ? -1 : since * d.attr.enSamplerate / (int64_t(d.attr.u32PtNumPerFrm) * 1000000);
}

// Unlike the encoder side, the silent case never moves next backwards, because of the max.
bool ai_node::settle(int dev, int chn) {
    device& d = devs_[dev];
    channel& c = chns_[dev][chn];
    const int64_t due = due_index(d);
    if (!delivering(dev, chn)) {
        c.next = std::max(c.next, due + 1);  // nothing captured meanwhile
        return false;
    }
    const int64_t waiting = due - c.next + 1;
    // Only the newest u32FrmNum frames stay queued. For example, with 5 frames, due 20 and next
    // 10, 6 are counted dropped and next becomes 16.
    if (waiting > int64_t(d.attr.u32FrmNum)) {
        c.dropped += static_cast<uint64_t>(waiting - d.attr.u32FrmNum);
        c.next = due - d.attr.u32FrmNum + 1;
    }
    return c.next <= due;
}

// Writes frame `next` into the block at phys: one plane per sound channel, each plane in its own
// slot. The block holds two slots, so mono leaves the second slot unused.
void ai_node::fill(int dev, int chn, uint32_t phys, AUDIO_FRAME_S* fr, bool echo) {
    const device& d = devs_[dev];
    const AIO_ATTR_S& a = d.attr;
    const int64_t index = chns_[dev][chn].next;
    const uint32_t n = a.u32PtNumPerFrm;
    // Every width other than 8 or 16 bits takes 4 bytes.
    const uint32_t bytes = a.enBitwidth == AUDIO_BIT_WIDTH_8 ? 1 : a.enBitwidth == AUDIO_BIT_WIDTH_16 ? 2 : 4;
    const int planes = a.enSoundmode == AUDIO_SOUND_MODE_STEREO ? 2 : 1;
    auto* base = static_cast<uint8_t*>(arena_ptr(phys, 2 * slot_bytes(a)));
    for (int p = 0; p < planes; ++p) {
        // In stereo the second plane carries channel chn+1's tone.
        const uint64_t hz = audio_tone_hz(dev, chn + p);
        uint8_t* plane = base + p * slot_bytes(a);
        const uint64_t first = static_cast<uint64_t>(index) * n;
        for (uint32_t i = 0; i < n; ++i) {
            int16_t s;
            if (echo) {
                s = audio_echo_sample(dev, chn + p, first + i, a.enSamplerate);
            } else {
                // Phase from the sample count, exact over any run length.
                const uint64_t phase = ((first + i) * hz) % a.enSamplerate;
                s = static_cast<int16_t>(std::lround(kAmplitude * std::sin(2 * M_PI * phase / a.enSamplerate)));
            }
            if (bytes == 1) {
                // For example, 0x1234 becomes 0x12 and -1 becomes 0xFF.
                plane[i] = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);  // the high byte
            } else if (bytes == 2) {
                std::memcpy(plane + 2 * i, &s, 2);
            } else {
                // The 16-bit value is scaled into the upper bits, so 1000 becomes 256000.
                const int32_t w = s * 256;
                std::memcpy(plane + 4 * i, &w, 4);
            }
        }
        fr->u32PhyAddr[p] = phys + p * slot_bytes(a);
        fr->u32PoolId[p] = static_cast<VX_U32>(d.pool);
    }
    fr->enBitwidth = a.enBitwidth;
    fr->enSoundmode = a.enSoundmode;
    // For example, at 16000 Hz with 160 samples per frame, index 4 is stamped epoch + 40000 µs +
    // pts offset.
    fr->u64TimeStamp = static_cast<uint64_t>(d.epoch_us + index * int64_t(n) * 1000000 / a.enSamplerate +
                                             sys().pts_offset());
    fr->u32Seq = static_cast<VX_U32>(index);
    // This is the length of one plane, not of both.
    fr->u32Len = n * bytes;
}

// A timeout of 0 polls, a negative timeout waits without limit, and a positive one waits that many
// ms. Enablement is checked again after each wake because disable and reset notify wake_.
int ai_node::get_frame(int dev, int chn, AI_FRAME_REQ_S* rec, std::unique_lock<std::mutex>& lk) {
    const int64_t start = mono_us();
    const int ms = rec->s32MilliSec;
    for (;;) {
        device& d = devs_[dev];
        if (!d.enabled || !chns_[dev][chn].enabled) return err(kNoObject);
        if (settle(dev, chn)) break;
        const int64_t now = mono_us();
        if (ms == 0 || (ms > 0 && now - start >= int64_t(ms) * 1000)) return err(kNothingReady);
        // The due time of the frame being waited for.
        int64_t wake = d.epoch_us + (chns_[dev][chn].next) * int64_t(d.attr.u32PtNumPerFrm) * 1000000 /
                                        d.attr.enSamplerate;
        // The one-millisecond floor keeps the loop from spinning when that time has already
        // passed.
        wake = std::max(wake, now + 1000);  // no signal: look again shortly
        if (ms > 0) wake = std::min(wake, start + int64_t(ms) * 1000);
        // wait_for releases lk, so other requests can run meanwhile.
        wake_.wait_for(lk, std::chrono::microseconds(std::max<int64_t>(wake - now, 1)));
    }
    const auto pool = static_cast<uint32_t>(devs_[dev].pool);
    const uint32_t phys = vb().take_block(pool);
    // next is unchanged on failure, so a later call returns the same frame.
    if (phys == 0) return err(kNoRoom);
    // A withheld reference (bValid 0) takes no block: no caller would give it back.
    const audio_echo_setting echo = audio_echo();
    uint32_t ref = 0;
    if (echo.on && echo.valid && (ref = vb().take_block(pool)) == 0) {
        // The main block is returned so a failed reference leaves nothing taken.
        vb().release_block(phys);
        return err(kNoRoom);
    }
    AUDIO_FRAME_S fr;
    std::memset(&fr, 0, sizeof fr);
    fill(dev, chn, phys, &fr, false);
    rec->stFrame = fr;
    // Zeroed so that with echo off, bValid is 0 and no reference address is given.
    std::memset(&rec->stAecFrm, 0, sizeof rec->stAecFrm);
    if (echo.on) {
        if (ref) {
            AUDIO_FRAME_S& rf = rec->stAecFrm.stRefFrame;
            fill(dev, chn, ref, &rf, true);
            // The reference carries echo samples, stamped delay_us after the main frame.
            rf.u64TimeStamp = static_cast<uint64_t>(static_cast<int64_t>(fr.u64TimeStamp) + echo.delay_us);
        }
        rec->stAecFrm.bValid = echo.valid;
        rec->stAecFrm.bSysBind = echo.sys_bind;
    }
    // Advances only after both blocks are filled.
    ++chns_[dev][chn].next;
    return 0;
}

// If the main block is unknown, the reference is left alone. The reference is released only when
// bValid is set and its address is nonzero, which matches how get_frame takes it.
int ai_node::release_frame(const AI_FRAME_REL_S& rel) {
    if (!vb().release_block(rel.stFrame.u32PhyAddr[0])) return err(kNoObject);
    const uint32_t ref = rel.stAecFrm.stRefFrame.u32PhyAddr[0];
    if (rel.stAecFrm.bValid && ref != 0 && !vb().release_block(ref)) return err(kNoObject);
    return 0;
}

// Returns 1 for requests that are not device requests, so handle passes them to channel_request.
int ai_node::device_request(int dev, unsigned long request, void* arg) {
    device& d = devs_[dev];
    switch (request) {
        case AI_SET_PUB_ATTR: {
            const auto* a = static_cast<const AIO_ATTR_S*>(arg);
            // u32FrmNum and u32PtNumPerFrm must be nonzero because they are the queue bound and
            // the frame divisor.
            if (!rate_supported(a->enSamplerate) || a->enBitwidth > AUDIO_BIT_WIDTH_24 ||
                a->enSoundmode > AUDIO_SOUND_MODE_STEREO || a->u32FrmNum == 0 || a->u32PtNumPerFrm == 0 ||
                a->u32ChnCnt > AI_CHN_PER_DEV)
                return err(AUDIO_ERR_ILLEGAL_PARAM);
            d.attr = *a;
            d.attr_set = true;
            return 0;
        }
        case AI_GET_PUB_ATTR:
            if (!d.attr_set) return err(AUDIO_ERR_NOT_CONFIG);
            *static_cast<AIO_ATTR_S*>(arg) = d.attr;
            return 0;
        case AI_CLR_PUB_ATTR:
            if (d.enabled) return err(AUDIO_ERR_BUSY);
            d.attr_set = false;
            d.attr = AIO_ATTR_S();
            return 0;
        case AI_ENABLE: {
            if (d.enabled) return 0;
            if (!d.attr_set) return err(AUDIO_ERR_NOT_CONFIG);
            // Each block holds two slots. For example, 160 samples per frame gives 640-byte slots
            // and 1280-byte blocks, u32FrmNum of them.
            const uint32_t pool = vb().create_pool(2 * slot_bytes(d.attr), d.attr.u32FrmNum, false);
            if (pool == VB_INVALID_POOLID) return err(kNoRoom);
            d.pool = static_cast<int>(pool);
            d.enabled = true;
            // Frame 0 is due at enable time.
            d.epoch_us = mono_us();
            // Encoder channels bound to this device fetch its frames (A2) in this pool.
            aenc().set_frame_source(dev, pool, d.attr.enSamplerate);
            return 0;
        }
        case AI_DISABLE:
            if (!d.enabled) return 0;
            // While any block is held, the device stays enabled and the encoder keeps its source.
            if (vb().destroy_pool(static_cast<uint32_t>(d.pool)) != 0) return err(kInUse);  // blocks held
            aenc().clear_frame_source(dev);
            d.enabled = false;
            d.pool = -1;
            // Channel disable and wake follow, so waiters in get_frame return kNoObject.
            for (auto& c : chns_[dev]) c.enabled = false;
            wake_.notify_all();
            return 0;
        case AI_GET_POOL:
            if (!d.enabled) return err(kNoObject);
            *static_cast<VX_S32*>(arg) = d.pool;
            return 0;
        case AI_SET_TRACK_MODE:
            // Stored and returned only.
            d.track_mode = *static_cast<VX_U32*>(arg);
            return 0;
        case AI_GET_TRACK_MODE:
            *static_cast<VX_U32*>(arg) = d.track_mode;
            return 0;
        default:
            return 1;  // not a device request
    }
}

int ai_node::channel_request(int dev, int chn, unsigned long request, void* arg, std::unique_lock<std::mutex>& lk) {
    device& d = devs_[dev];
    channel& c = chns_[dev][chn];
    switch (request) {
        case AI_ENABLE_CHN:
        case AI_DISABLE_CHN:
            // Both requests need configured attributes and a channel below u32ChnCnt.
            if (!d.attr_set || chn >= int(d.attr.u32ChnCnt)) return err(AUDIO_ERR_INVALID_CHNID);
            if (request == AI_ENABLE_CHN && !c.enabled) {
                if (!d.enabled) return err(kNoObject);
                c.enabled = true;
                // Starts at the first frame not yet due. Enabling an already enabled channel keeps
                // its position.
                c.next = due_index(d) + 1;
            } else if (request == AI_DISABLE_CHN) {
                c.enabled = false;
                // Wakes get_frame waiters so they see the channel disabled.
                wake_.notify_all();
            }
            return 0;
        case AI_GET_FRAME:
            return get_frame(dev, chn, static_cast<AI_FRAME_REQ_S*>(arg), lk);
        case AI_RELEASE_FRAME:
            return release_frame(*static_cast<AI_FRAME_REL_S*>(arg));
        case AI_GET_CHN_PARAM:
            *static_cast<AI_CHN_PARAM_S*>(arg) = c.param;
            return 0;
        case AI_SET_CHN_PARAM:
            c.param = *static_cast<AI_CHN_PARAM_S*>(arg);
            return 0;
        case AI_ENABLE_VQE:
            c.vqe_ref = *static_cast<AI_AO_CHN_S*>(arg);
            c.vqe_on = true;
            return 0;
        case AI_DISABLE_VQE:
            c.vqe_on = false;
            return 0;
        case AI_SET_RESMP_DBG:
            c.resmp_dbg = *static_cast<AI_RESMP_DBG_S*>(arg);
            return 0;
        case AI_SET_VQE_DBG:
            c.vqe_dbg = *static_cast<AI_VQE_DBG_S*>(arg);
            return 0;
        case AI_SET_VQE_VOLUME:
            c.volume = *static_cast<VX_S32*>(arg);
            return 0;
        case AI_SAVE_FILE:
            c.dump = *static_cast<AUDIO_SAVE_FILE_INFO_S*>(arg);
            return 0;
        case AI_QUERY_FILE:
            *static_cast<AUDIO_SAVE_FILE_INFO_S*>(arg) = c.dump;
            return 0;
        case AI_ENABLE_AEC_REF:
            c.aec_ref = *static_cast<AI_AO_CHN_S*>(arg);
            c.aec_ref_on = true;
            return 0;
        case AI_DISABLE_AEC_REF:
            c.aec_ref_on = false;
            return 0;
        default:
            return unknown_request();
    }
}

// Each request runs under one lock, which get_frame may release while it waits. Device requests
// are tried first and act on the device of whatever index the descriptor is bound to.
int ai_node::handle(device_file& f, unsigned long request, void* arg) {
    std::unique_lock<std::mutex> lk(mutex_);
    if (request == AI_BIND_CHN) return bind(f, arg, AI_DEV_NUM * AI_CHN_PER_DEV, err(kBadValue));
    const int index = bound(f);
    if (index < 0) return err(AUDIO_ERR_SYS_NOTREADY);
    // The flat index is dev·AI_CHN_PER_DEV + chn; for example, 2·AI_CHN_PER_DEV + 3 gives dev 2,
    // chn 3.
    const int dev = index / AI_CHN_PER_DEV, chn = index % AI_CHN_PER_DEV;
    const int ret = device_request(dev, request, arg);
    return ret != 1 ? ret : channel_request(dev, chn, request, arg, lk);
}

// A locked wrapper around bound().
int ai_node::bound_index(device_file& f) {
    std::lock_guard<std::mutex> lk(mutex_);
    return bound(f);
}

// Out-of-range devices give false.
bool ai_node::device_enabled(int dev) {
    std::lock_guard<std::mutex> lk(mutex_);
    return dev >= 0 && dev < AI_DEV_NUM && devs_[dev].enabled;
}

bool ai_node::channel_enabled(int dev, int chn) {
    std::lock_guard<std::mutex> lk(mutex_);
    return dev >= 0 && dev < AI_DEV_NUM && chn >= 0 && chn < AI_CHN_PER_DEV && chns_[dev][chn].enabled;
}

int ai_node::device_pool(int dev) {
    std::lock_guard<std::mutex> lk(mutex_);
    // Out-of-range devices give -1.
    return dev >= 0 && dev < AI_DEV_NUM ? devs_[dev].pool : -1;
}

// Overflow frames skipped by settle; only reset_state clears them.
uint64_t ai_node::dropped(int dev, int chn) {
    std::lock_guard<std::mutex> lk(mutex_);
    return chns_[dev][chn].dropped;
}

// Counts each enabled device and each enabled channel once.
size_t ai_node::enabled_objects() {
    std::lock_guard<std::mutex> lk(mutex_);
    size_t n = 0;
    for (int d = 0; d < AI_DEV_NUM; ++d) {
        n += devs_[d].enabled;
        for (const auto& c : chns_[d]) n += c.enabled;
    }
    return n;
}

void ai_node::set_dump_request(int dev, int chn, const AUDIO_SAVE_FILE_INFO_S& rec) {
    std::lock_guard<std::mutex> lk(mutex_);
    // Same effect as AI_SAVE_FILE; AI_QUERY_FILE returns it.
    chns_[dev][chn].dump = rec;
}

}  // namespace media
}  // namespace vboard
