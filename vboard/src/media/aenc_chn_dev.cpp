// "/dev/aenc" for the audio library's encoder channels: attribute checks,
// statistics and dump requests stored, captured frames handed out in blocks of
// the capture device's frame pool, and the packet ring of the channel's stream
// buffer read through the arena and handed out in ring order.
#include <errno.h>
#include <string.h>

#include <chrono>

#include "aenc_dev.h"
#include "audio_echo.h"
#include "vb_dev.h"
#include "video_counters.h"

namespace vboard {
namespace media {

// Ring offsets are relative to the data area and wrap to 0 once they reach u32DataLen. With slot
// 256 and data 1024, 768 goes to 0. With data 1000, 768 also goes to 0.
uint32_t aenc_node::next_slot(const channel& c, uint32_t off) const {
    const uint32_t n = off + c.strm.u32SlotLen;
    return n >= c.strm.u32DataLen ? 0 : n;
}

// Readable exactly while announced packets wait to be handed out.
void aenc_node::update_ready(int chn) {
    // Callers in this file hold mutex_. Every descriptor bound to the channel is signalled or
    // cleared alike.
    auto it = chans_.find(chn);
    const bool ready = it != chans_.end() && it->second.buf && it->second.deliver != it->second.announced;
    for (auto& b : bound_) {
        if (b.second != chn) continue;
        if (ready)
            b.first->signal_ready();
        else
            b.first->clear_ready();
    }
}

// A ref of 0 means the frame had no echo reference block.
void aenc_node::release_held(uint32_t frame, uint32_t ref) {
    vb().release_block(frame);
    if (ref) vb().release_block(ref);
}

// The echo block comes from the same pool and covers the same sample indices as the captured
// frame. The result is 0 when the pool is empty.
uint32_t aenc_node::echo_block(uint32_t pool, const MPP_CHN_S& src, uint64_t first, uint32_t rate) {
    const uint32_t phys = vb().take_block(pool);
    if (phys == 0) return 0;
    auto* samples = static_cast<int16_t*>(arena_ptr(phys, kAudioFrameSamples * sizeof(int16_t)));
    for (uint32_t i = 0; i < kAudioFrameSamples; ++i)
        samples[i] = audio_echo_sample(src.s32DevId, src.s32ChnId, first + i, rate);
    return phys;
}

// Held blocks go back to their pool. The entry survives while a stream buffer is still registered,
// so the ring offsets remain until unregistration. Waiters are woken so a stream wait re-checks
// the channel.
void aenc_node::drop_channel(int chn) {
    auto it = chans_.find(chn);
    if (it == chans_.end()) return;
    for (auto& h : it->second.held) release_held(h.first, h.second);
    it->second.held.clear();
    it->second.created = false;
    if (!it->second.buf) chans_.erase(it);
    packets_.notify_all();
    update_ready(chn);
}

int aenc_node::get_frame(int chn, channel& c, AENC_FETCH_FRAME_S* rec) {
    const int nothing = board_err(VX_ID_AENC, kNothingReady);
    // A channel paused through hold() reports nothing ready, the same as a capture that settle()
    // rejects.
    if (!settle(c.capture) || held_.count(chn)) return nothing;
    MPP_CHN_S src{};
    bound_source(MPP_CHN_S{VX_ID_AENC, 0, chn}, src);
    auto pool = frame_pools_.find(src.s32DevId);
    if (pool == frame_pools_.end()) return board_err(VX_ID_AENC, kNoObject);
    const uint32_t bytes = kAudioFrameSamples * sizeof(int16_t);
    const uint32_t phys = vb().take_block(pool->second);
    if (phys == 0) return board_err(VX_ID_AENC, kNoRoom);
    auto* samples = static_cast<int16_t*>(arena_ptr(phys, bytes));
    // Frame index next covers samples next*N to next*N + N - 1, where N is kAudioFrameSamples. For
    // example, next 5 starts at 5N.
    const uint64_t first = static_cast<uint64_t>(c.capture.next) * kAudioFrameSamples;
    for (uint32_t i = 0; i < kAudioFrameSamples; ++i)
        samples[i] = audio_sample(src.s32DevId, src.s32ChnId, first + i, c.capture.rate);
    memset(rec, 0, sizeof *rec);
    rec->stFrm.enBitwidth = AUDIO_BIT_WIDTH_16;
    rec->stFrm.enSoundmode = AUDIO_SOUND_MODE_MONO;
    rec->stFrm.u32PhyAddr[0] = phys;
    rec->stFrm.u32PoolId[0] = pool->second;
    rec->stFrm.u64TimeStamp = stamp_of(c.capture.next, c.capture.rate);
    rec->stFrm.u32Seq = c.frame_seq++;
    rec->stFrm.u32Len = bytes;
    uint32_t ref = 0;
    const audio_echo_setting echo = audio_echo();
    if (echo.on) {
        ref = echo_block(pool->second, src, first, c.capture.rate);
        // If no echo block is available, the main block is returned too, so nothing stays held.
        if (ref == 0) {
            vb().release_block(phys);
            return board_err(VX_ID_AENC, kNoRoom);
        }
        AUDIO_FRAME_S& rf = rec->stAecFrm.stRefFrame;
        rf = rec->stFrm;
        rf.u32PhyAddr[0] = ref;
        // The delay is added as a signed value, so a negative delay_us moves the reference
        // earlier.
        rf.u64TimeStamp = static_cast<uint64_t>(static_cast<int64_t>(rec->stFrm.u64TimeStamp) + echo.delay_us);
        rec->stAecFrm.bValid = echo.valid;
        rec->stAecFrm.bSysBind = echo.sys_bind;
    }
    // The block is remembered by its physical address, which AENC_RELEASE_FRAME must quote back.
    c.held[phys] = ref;
    ++c.capture.next;
    count_video("aenc", chn, "delivered");
    return 0;
}

// ms < 0 waits without limit, 0 does not wait, and ms > 0 waits up to ms. The wait also ends if
// the channel or its buffer disappears. Each slot starts with a 16-byte header: an 8-byte
// timestamp, a 4-byte length and a 4-byte sequence number. The payload follows the header. With
// base P, head length 64 and deliver 512, the header is at P+576 and the payload at P+592.
int aenc_node::get_stream(std::unique_lock<std::mutex>& lk, int chn, AENC_GET_STREAM_S* rec) {
    const int ms = rec->s32MilliSec;
    auto waiting = [&] {
        auto it = chans_.find(chn);
        return it == chans_.end() || !it->second.buf || it->second.deliver != it->second.announced;
    };
    if (ms < 0)
        packets_.wait(lk, waiting);
    else if (ms > 0)
        packets_.wait_for(lk, std::chrono::milliseconds(ms), waiting);
    auto it = chans_.find(chn);
    if (it == chans_.end() || !it->second.buf) return board_err(VX_ID_AENC, kNoObject);
    channel& c = it->second;
    if (c.deliver == c.announced) return board_err(VX_ID_AENC, kNothingReady);
    const uint32_t slot_phys = c.strm.u32PhyAddr + c.strm.u32HeadLen + c.deliver;
    const auto* head = static_cast<const uint8_t*>(arena_ptr(slot_phys, 16));
    if (!head) return board_err(VX_ID_AENC, kBadValue);
    memset(&rec->stStream, 0, sizeof rec->stStream);
    memcpy(&rec->stStream.u64TimeStamp, head, 8);
    memcpy(&rec->stStream.u32Len, head + 8, 4);
    memcpy(&rec->stStream.u32Seq, head + 12, 4);
    rec->stStream.u32PhyAddr = slot_phys + 16;
    // Only deliver advances here. The slot stays unreleased until AENC_RELEASE_STREAM.
    c.deliver = next_slot(c, c.deliver);
    update_ready(chn);
    return 0;
}

int aenc_node::channel_request(device_file&, int chn, unsigned long request, void* arg) {
    std::unique_lock<std::mutex> lk(mutex_);
    auto it = chans_.find(chn);
    // c is set only for a created channel. Stream-buffer requests use it regardless, because the
    // buffer is registered before the channel exists.
    channel* c = it == chans_.end() || !it->second.created ? nullptr : &it->second;
    const int no_chn = board_err(VX_ID_AENC, kNoObject);
    switch (request) {
        case AENC_CHECK_ATTR: {
            auto* chk = static_cast<AENC_ATTR_CHECK_S*>(arg);
            chk->bKernelEncode = chk->enType == kernel_encode_type_ ? 1 : 0;
            return 0;
        }
        case AENC_CREATE_CHN: {
            if (c) return board_err(VX_ID_AENC, kDuplicate);
            channel& n = chans_[chn];
            n.created = true;
            n.frame_seq = 0;
            n.has_stat = false;  // a new channel counts from zero
            n.stat = AENC_CHN_STAT_S();
            n.attr = *static_cast<AENC_CHN_ATTR_S*>(arg);
            n.capture.chn = chn;
            n.capture.rate = kAudioRate;
            // Capture starts one frame after the one currently due.
            n.capture.next = due_index() + 1;
            // The channel's descriptors stop reading the interim way.
            for (auto& b : bound_)
                if (b.second == chn) {
                    readers_.erase(b.first);
                    b.first->clear_ready();
                }
            start_ticker();
            return 0;
        }
        case AENC_DESTROY_CHN:
            if (!c) return no_chn;
            drop_channel(chn);
            return 0;
        case AENC_GET_FRAME:
            if (!c) return no_chn;
            return get_frame(chn, *c, static_cast<AENC_FETCH_FRAME_S*>(arg));
        case AENC_RELEASE_FRAME: {
            if (!c) return no_chn;
            auto h = c->held.find(static_cast<AENC_FETCH_FRAME_S*>(arg)->stFrm.u32PhyAddr[0]);
            // The address must be exactly that of a frame this channel still holds.
            if (h == c->held.end()) return board_err(VX_ID_AENC, kBadValue);
            release_held(h->first, h->second);
            c->held.erase(h);
            return 0;
        }
        case AENC_SET_STAT: {
            if (!c) return no_chn;
            const auto* st = static_cast<AENC_CHN_STAT_S*>(arg);
            // Packets the full stream buffer refused are capture frames lost as
            // surely as the board's own drops: the counters tests read add them.
            const uint32_t was = c->has_stat ? c->stat.u32FullDrops : 0;
            // u32FullDrops is cumulative, so only its increase is counted. From 3 to 7 adds 4, and
            // a lower value adds nothing.
            if (st->u32FullDrops > was) {
                count_video("aenc", chn, "dropped", st->u32FullDrops - was);
                full_drops_[chn] += st->u32FullDrops - was;
            }
            c->stat = *st;
            c->has_stat = true;
            return 0;
        }
        case AENC_GET_STREAM:
            return get_stream(lk, chn, static_cast<AENC_GET_STREAM_S*>(arg));
        case AENC_RELEASE_STREAM: {
            if (it == chans_.end() || !it->second.buf) return no_chn;
            c = &it->second;
            const auto* s = static_cast<AUDIO_STREAM_S*>(arg);
            const uint32_t oldest = c->strm.u32PhyAddr + c->strm.u32HeadLen + c->release + 16;
            // Release is strictly in order: only the oldest delivered packet, named by its payload
            // address. release == deliver means no delivered packet is outstanding.
            if (c->release == c->deliver || s->u32PhyAddr != oldest) return board_err(VX_ID_AENC, kBadValue);
            c->release = next_slot(*c, c->release);
            return 0;
        }
        case AENC_REG_STRM_BUF: {
            const auto* b = static_cast<AENC_STRM_BUF_S*>(arg);
            // The slot length must be non-zero and fit the data area, and the head plus the data
            // must lie inside the arena. A successful registration resets all four ring offsets
            // and leaves created as it was.
            if (b->u32SlotLen == 0 || b->u32DataLen < b->u32SlotLen ||
                !in_arena(b->u32PhyAddr, uint64_t(b->u32HeadLen) + b->u32DataLen))
                return board_err(VX_ID_AENC, kBadValue);
            // Registration comes before the channel itself (A0).
            channel& n = chans_[chn];
            n.strm = *b;
            n.buf = true;
            n.published = n.announced = n.deliver = n.release = 0;
            return 0;
        }
        case AENC_UNREG_STRM_BUF:
            if (it != chans_.end()) {
                it->second.buf = false;
                // The entry is kept while the channel itself is still created.
                if (!it->second.created) chans_.erase(it);
                packets_.notify_all();
                update_ready(chn);
            }
            return 0;
        case AENC_ENCODE_FRAME:
            return c ? 0 : no_chn;
        case AENC_SET_WRITE_OFFSET: {
            if (it == chans_.end() || !it->second.buf) return no_chn;
            c = &it->second;
            const uint32_t off = *static_cast<uint32_t*>(arg);
            // The offset must lie inside the data area and on a slot boundary. With slot 256, 512
            // is accepted and 500 is rejected. It becomes visible only when AENC_PACKETS_READY
            // copies it to announced.
            if (off >= c->strm.u32DataLen || off % c->strm.u32SlotLen != 0)
                return board_err(VX_ID_AENC, kBadValue);
            c->published = off;
            return 0;
        }
        case AENC_PACKETS_READY:
            if (it == chans_.end() || !it->second.buf) return no_chn;
            c = &it->second;
            c->announced = c->published;
            packets_.notify_all();
            update_ready(chn);
            return 0;
        case AENC_SET_SAVE_FILE:
            if (!c) return no_chn;
            c->save = *static_cast<AUDIO_SAVE_FILE_INFO_S*>(arg);
            return 0;
        case AENC_GET_SAVE_FILE:
            if (!c) return no_chn;
            *static_cast<AUDIO_SAVE_FILE_INFO_S*>(arg) = c->save;
            return 0;
        default:
            return unknown_request();
    }
}

void aenc_node::set_frame_pool(int dev, uint32_t pool) {
    std::lock_guard<std::mutex> lk(mutex_);
    frame_pools_[dev] = pool;
}

// This sets the pool as set_frame_pool does and also records the rate. After clear_frame_source,
// get_frame on that device fails with kNoObject.
void aenc_node::set_frame_source(int dev, uint32_t pool, uint32_t rate) {
    std::lock_guard<std::mutex> lk(mutex_);
    frame_pools_[dev] = pool;
    frame_rates_[dev] = rate;
}

void aenc_node::clear_frame_source(int dev) {
    std::lock_guard<std::mutex> lk(mutex_);
    frame_pools_.erase(dev);
    frame_rates_.erase(dev);
}

void aenc_node::set_kernel_encode_type(int32_t type) {
    std::lock_guard<std::mutex> lk(mutex_);
    kernel_encode_type_ = type;
}

void aenc_node::hold(int aenc_chn, bool on) {
    std::lock_guard<std::mutex> lk(mutex_);
    if (on)
        held_.insert(aenc_chn);
    else
        held_.erase(aenc_chn);
}

// Unlike the decoder's query, this requires a created channel, so statistics vanish from view once
// it is destroyed.
bool aenc_node::channel_stat(int chn, std::vector<uint32_t>& words) {
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = chans_.find(chn);
    if (it == chans_.end() || !it->second.created || !it->second.has_stat) return false;
    const auto* w = reinterpret_cast<const uint32_t*>(&it->second.stat);
    words.assign(w, w + sizeof(AENC_CHN_STAT_S) / 4);
    return true;
}

bool aenc_node::channel_exists(int chn) {
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = chans_.find(chn);
    return it != chans_.end() && it->second.created;
}

}  // namespace media
}  // namespace vboard
