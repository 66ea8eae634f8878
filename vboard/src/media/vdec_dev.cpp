/*
 * Serves the decoder device's requests under one mutex over a fixed array of channels, with one
 * condition variable that wakes every blocked send, frame get and user-data get. A JPEG or
 * motion-JPEG channel collects a picture's pieces and copies the whole picture, plus a zero
 * trailer, into its arena ring as a packet. The decoder module then takes and gives back packets,
 * borrows picture blocks and reports finished pictures, which become ready frames. An H.264 or
 * H.265 channel feeds its bytes to a video_decoder and copies each picture into an arena block.
 * Callers get frames and user data and return them by address; returned picture blocks go to a
 * short spare list.
 */
#include "vdec_dev.h"

#include <errno.h>
#include <string.h>

#include <chrono>

namespace vboard {
namespace media {
namespace {

// Ring size when the channel attribute asks for zero bytes; like a given size, it is then rounded
// up to whole 4096-byte pages.
constexpr uint32_t kDefaultRing = 1u << 20;
// Zero bytes the driver stores after every picture.
constexpr uint32_t kTrailer = 15;
// Picture blocks a channel keeps for reuse.
constexpr size_t kSpareBlocks = 3;

int vdec_err(int code) { return board_err(VX_ID_VDEC, code); }
bool is_jpeg(uint32_t t) { return t == PT_JPEG || t == PT_MJPEG; }
// Rounds up to a multiple of a: round_up(100, 64) is 128, and round_up(128, 64) stays 128.
uint32_t round_up(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// Waits on cv until ready() or the caller's time-out (-1: for ever, 0: no wait).
template <typename Pred>
bool wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, int32_t ms, Pred ready) {
    // A negative time-out waits until ready() holds and always reports success; zero passes a zero
    // duration, so ready() is checked once and its value returned.
    if (ms < 0) {
        cv.wait(lk, ready);
        return true;
    }
    return cv.wait_for(lk, std::chrono::milliseconds(ms), ready);
}

}  // namespace

// Every block a channel owns goes back to the arena before the channel is replaced by a default
// one. Waiters are then woken, and their predicates, which compare created or ring with the values
// they saw, end their waits.
void vdec_node::reset_state() {
    std::lock_guard<std::mutex> lk(mutex_);
    for (channel& c : ch_) {
        release_all(c);
        c = channel{};
    }
    mod_param_ = VDEC_MOD_PARAM_S{};
    luma_only_ = false;
    trailer_ = kTrailer;
    set_device_regular(path(), false);
    cv_.notify_all();
}

void vdec_node::set_luma_only(bool on) {
    std::lock_guard<std::mutex> lk(mutex_);
    luma_only_ = on;
}

void vdec_node::set_trailer(uint32_t bytes) {
    std::lock_guard<std::mutex> lk(mutex_);
    trailer_ = bytes;
}

// Each of these accessors uses at(), so a channel number outside the array throws
// std::out_of_range instead of reading past it.
std::vector<VDEC_JPEG_RESULT_S> vdec_node::results(int chn) {
    std::lock_guard<std::mutex> lk(mutex_);
    return ch_.at(chn).results;
}

size_t vdec_node::lent(int chn) {
    std::lock_guard<std::mutex> lk(mutex_);
    return ch_.at(chn).lent.size();
}

bool vdec_node::channel_exists(int chn) {
    std::lock_guard<std::mutex> lk(mutex_);
    return ch_.at(chn).created;
}

// Frees lent buffers, ready and handed-out frames, both user-data lists, spare blocks and the
// ring. The channel's fields are left as they are, so every caller assigns a default channel
// afterwards.
void vdec_node::release_all(channel& c) {
    for (const auto& b : c.lent) arena_free(b.first);
    for (const frame& fr : c.ready) arena_free(fr.block);
    for (const frame& fr : c.out) arena_free(fr.block);
    for (const auto& u : c.user_ready) arena_free(u.first);
    for (uint32_t u : c.user_out) arena_free(u);
    for (uint32_t b : c.spare) arena_free(b);
    if (c.ring != 0) arena_free(c.ring);
}

// Spares match by length rounded up to 4096, so a 5000-byte request reuses a spare whose
// arena_block_len is 8192. The first match leaves the spare list; with none a new block is
// allocated, where 0 means no room.
uint32_t vdec_node::take_block(channel& c, uint64_t len) {
    const uint64_t pages = (len + 4095) / 4096 * 4096;
    for (auto it = c.spare.begin(); it != c.spare.end(); ++it) {
        if (arena_block_len(*it) != pages) continue;
        const uint32_t phys = *it;
        c.spare.erase(it);
        return phys;
    }
    return arena_alloc(len);
}

// At most kSpareBlocks blocks are kept; a block returned while three are held goes straight back
// to the arena.
void vdec_node::keep_block(channel& c, uint32_t phys) {
    if (c.spare.size() < kSpareBlocks)
        c.spare.push_back(phys);
    else
        arena_free(phys);
}

// Drops the given-back packets at the ring's tail.
void vdec_node::pack(channel& c, int) {
    // Packets finish in any order, but the tail only passes the run of done packets at the front.
    // A done packet behind a still-taken one keeps its ring bytes reserved until that one is given
    // back.
    while (!c.packets.empty() && c.packets.front().done) {
        c.tail = c.packets.front().start + c.packets.front().len;
        c.packets.pop_front();
    }
    // With no packet left, the tail jumps to the head and the whole ring is free again.
    if (c.packets.empty()) c.tail = c.head;
}

// Bind and module-parameter requests need no channel; every other request goes to the channel the
// file is bound to. The lock stays held for the whole request and is passed down so the waits in
// send and the gets can release it.
int vdec_node::handle(device_file& f, unsigned long request, void* arg) {
    std::unique_lock<std::mutex> lk(mutex_);
    const unsigned nr = _IOC_NR(request);
    if (request == VDEC_BIND_CHN) return bind(f, arg, VDEC_MAX_CHN_NUM, vdec_err(kBadValue));
    if (request == VDEC_SET_MOD_PARAM) {
        mod_param_ = *static_cast<VDEC_MOD_PARAM_S*>(arg);
        return 0;
    }
    if (request == VDEC_GET_MOD_PARAM) {
        *static_cast<VDEC_MOD_PARAM_S*>(arg) = mod_param_;
        return 0;
    }
    const int chn = bound(f);
    // Request numbers above 50 are refused before the channel is looked at, whether or not the
    // file is bound.
    if (nr > 50) return unknown_request();
    if (chn < 0) return vdec_err(kNoObject);
    return chn_request(ch_[chn], chn, f, request, arg, lk);
}

int vdec_node::chn_request(channel& c, int chn, device_file& f, unsigned long request, void* arg,
                           std::unique_lock<std::mutex>& lk) {
    // A JPEG channel gets its ring at once, so u32BufSize 10000 becomes 12288. H.264 and H.265 get
    // a decoder. Any other type gets neither, and its sends are accepted without effect.
    if (request == VDEC_CREATE_CHN) {
        if (c.created) return vdec_err(kDuplicate);
        c = channel{};
        c.attr = *static_cast<VDEC_CHN_ATTR_S*>(arg);
        if (is_jpeg(c.attr.enType)) {
            c.ring_len = round_up(c.attr.u32BufSize ? c.attr.u32BufSize : kDefaultRing, 4096);
            c.ring = arena_alloc(c.ring_len);
            if (c.ring == 0) return vdec_err(kNoRoom);
        } else if (c.attr.enType == PT_H264 || c.attr.enType == PT_H265) {
            c.video = std::make_shared<video_decoder>(c.attr.enType == PT_H265);
        }
        c.created = true;
        return 0;
    }
    if (!c.created) return vdec_err(kNoObject);
    switch (request) {
        // Waiters wake to a changed created flag or ring address and return, so no wait goes on
        // using the freed blocks.
        case VDEC_DESTROY_CHN:
            release_all(c);
            c = channel{};
            cv_.notify_all();
            return 0;
        case VDEC_GET_CHN_ATTR:
            *static_cast<VDEC_CHN_ATTR_S*>(arg) = c.attr;
            return 0;
        case VDEC_SEND_STREAM:
            return send(c, f, *static_cast<VDEC_SEND_S*>(arg), lk);
        case VDEC_START_RECV:
        case VDEC_STOP_RECV:
            c.recv = request == VDEC_START_RECV;
            return 0;
        // Untaken packets are marked done so pack can reclaim them. Packets the decoder holds,
        // frames handed to the caller and lent buffers stay owned until given back. Ready frames,
        // waiting user data and a half-sent picture are dropped.
        case VDEC_RESET_CHN:
            for (packet& p : c.packets)
                if (!p.taken) p.done = true;
            for (const frame& fr : c.ready) arena_free(fr.block);
            c.ready.clear();
            for (const auto& u : c.user_ready) arena_free(u.first);
            c.user_ready.clear();
            c.partial.clear();
            c.in_picture = false;
            f.clear_ready();
            pack(c, chn);
            cv_.notify_all();
            return 0;
        case VDEC_GET_FRAME:
            return get_frame(c, f, *static_cast<VDEC_FRAME_REQ_S*>(arg), lk);
        case VDEC_RELEASE_FRAME: {
            // A frame is found by its luma address, which is the block's start for both reported
            // JPEG frames and decoded video frames; the block then goes to the spare list.
            const uint32_t y = static_cast<VIDEO_FRAME_INFO_S*>(arg)->stVFrame.u32PhyAddr[0];
            for (auto it = c.out.begin(); it != c.out.end(); ++it) {
                if (it->info.stVFrame.u32PhyAddr[0] != y) continue;
                keep_block(c, it->block);
                c.out.erase(it);
                return 0;
            }
            return vdec_err(kBadValue);
        }
        case VDEC_GET_USERDATA:
            return get_user_data(c, *static_cast<VDEC_USERDATA_REQ_S*>(arg), lk);
        case VDEC_RELEASE_USERDATA: {
            const uint32_t phys = static_cast<VDEC_USERDATA_S*>(arg)->u32PhyAddr;
            for (auto it = c.user_out.begin(); it != c.user_out.end(); ++it) {
                if (*it != phys) continue;
                arena_free(phys);
                c.user_out.erase(it);
                return 0;
            }
            return vdec_err(kBadValue);
        }
        case VDEC_JPEG_STREAMBUF: {
            if (!is_jpeg(c.attr.enType)) return vdec_err(kNoObject);
            auto* b = static_cast<VDEC_JPEG_STREAMBUF_S*>(arg);
            *b = VDEC_JPEG_STREAMBUF_S{};
            b->au32Word[3] = c.ring;
            b->au32Word[4] = c.ring_len;
            return 0;
        }
        // Hands out the oldest packet that is neither taken nor done, in two pieces when it wraps.
        // With ring_len 4096, start 8000 and len 500, the first piece is 192 bytes at ring + 3904
        // and the second is 308 bytes at the ring's start.
        case VDEC_JPEG_TAKE_PACKET: {
            auto* out = static_cast<VDEC_JPEG_PACKET_S*>(arg);
            *out = VDEC_JPEG_PACKET_S{};
            if (!c.recv) return vdec_err(kNothingReady);
            for (packet& p : c.packets) {
                if (p.taken || p.done) continue;
                p.taken = true;
                const uint32_t at = static_cast<uint32_t>(p.start % c.ring_len);
                const uint32_t first = std::min(p.len, c.ring_len - at);
                out->au32PhyAddr[0] = c.ring + at;
                out->au32Len[0] = first;
                if (first < p.len) {
                    out->au32PhyAddr[1] = c.ring;
                    out->au32Len[1] = p.len - first;
                }
                out->u64PTS = p.pts;
                return 0;
            }
            return vdec_err(kNothingReady);
        }
        case VDEC_JPEG_GIVE_PACKET: {
            // The packet is identified by the address of its first piece, exactly as TAKE_PACKET
            // gave it out.
            const uint32_t phys = static_cast<VDEC_JPEG_PACKET_S*>(arg)->au32PhyAddr[0];
            for (packet& p : c.packets) {
                if (!p.taken || p.done || c.ring + p.start % c.ring_len != phys) continue;
                p.done = true;
                pack(c, chn);
                cv_.notify_all();
                return 0;
            }
            return vdec_err(kBadValue);
        }
        case VDEC_JPEG_LEND_PICBUF: {
            auto* b = static_cast<VDEC_JPEG_PICBUF_S*>(arg);
            // Luma is width rounded to 64 times height rounded to 16, plus half again for 4:2:0
            // chroma unless luma_only_ is set. A 100x50 picture gives 128*64 = 8192 luma bytes and
            // a 12288-byte block. A zero width or height yields no block and kNoRoom.
            const uint64_t luma = static_cast<uint64_t>(round_up(b->u32Width, 64)) * round_up(b->u32Height, 16);
            const uint64_t len = luma_only_ ? luma : luma * 3 / 2;
            const uint32_t phys = len != 0 ? take_block(c, len) : 0;
            if (phys == 0) return vdec_err(kNoRoom);
            b->u32PhyAddr = phys;
            b->u32Len = static_cast<uint32_t>(len);
            // The tag grows with every loan and is kept under the block address, which report uses
            // to find the loan.
            b->u32Tag = next_tag_++;
            c.lent[phys] = b->u32Tag;
            return 0;
        }
        case VDEC_JPEG_REPORT_PIC:
            return report(c, f, *static_cast<VDEC_JPEG_REPORT_S*>(arg));
        case VDEC_JPEG_RESULT:
            // Results accumulate until the channel is created again, destroyed, or reset_state
            // runs; results() returns a copy.
            c.results.push_back(*static_cast<VDEC_JPEG_RESULT_S*>(arg));
            return 0;
        default:
            return setting(c, request, arg);
    }
}

// Each non-empty user payload is copied into its own arena block, and a payload whose allocation
// fails is skipped. Pictures use a stride of width rounded to 16, with chroma after height rounded
// to 2 luma rows. Width 33 and height 17 give stride 48 and 18 rows: a 1296-byte block with 17
// luma rows of 33 bytes and 9 chroma rows of 34 bytes starting 864 bytes in. A picture without a
// block is dropped.
void vdec_node::decode_video(channel& c, device_file& f, const VDEC_STREAM_S& st) {
    std::vector<decoded_picture> pics;
    std::vector<std::vector<uint8_t>> user;
    c.video->feed(st.pu8Addr, st.u32Len, st.u64PTS, st.bEndOfStream != 0, pics, user);
    for (const auto& u : user) {
        const uint32_t phys = u.empty() ? 0 : arena_alloc(u.size());
        if (phys == 0) continue;
        memcpy(arena_ptr(phys, u.size()), u.data(), u.size());
        c.user_ready.emplace_back(phys, static_cast<uint32_t>(u.size()));
    }
    for (const decoded_picture& p : pics) {
        const uint32_t w = static_cast<uint32_t>(p.width), h = static_cast<uint32_t>(p.height);
        const uint32_t stride = round_up(w, 16), rows = round_up(h, 2);
        const uint64_t len = static_cast<uint64_t>(stride) * rows * 3 / 2;
        const uint32_t phys = take_block(c, len);
        if (phys == 0) continue;
        auto* base = static_cast<uint8_t*>(arena_ptr(phys, len));
        for (uint32_t y = 0; y < h; ++y) memcpy(base + static_cast<size_t>(y) * stride, &p.y[static_cast<size_t>(y) * w], w);
        const uint32_t pair_bytes = (w + 1) / 2 * 2;
        uint8_t* vu = base + static_cast<size_t>(stride) * rows;
        for (uint32_t y = 0; y < rows / 2; ++y)
            memcpy(vu + static_cast<size_t>(y) * stride, &p.vu[static_cast<size_t>(y) * pair_bytes], pair_bytes);
        frame fr;
        fr.block = phys;
        VIDEO_FRAME_S& v = fr.info.stVFrame;
        v.u32Width = w;
        v.u32Height = h;
        v.enPixelFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        v.u32PhyAddr[0] = phys;
        v.u32PhyAddr[1] = phys + stride * rows;
        // V and U share one interleaved plane, so the third address repeats the second.
        v.u32PhyAddr[2] = v.u32PhyAddr[1];
        v.u32Stride[0] = v.u32Stride[1] = v.u32Stride[2] = stride;
        v.u64PTS = p.pts;
        c.ready.push_back(fr);
    }
    if (!c.ready.empty()) f.signal_ready();
    // Notifies waiters for frames and for user data alike; the file's ready flag only follows
    // frames.
    if (!pics.empty() || !user.empty()) cv_.notify_all();
}

int vdec_node::get_user_data(channel& c, const VDEC_USERDATA_REQ_S& r, std::unique_lock<std::mutex>& lk) {
    if (r.pstUserData == nullptr) return vdec_err(kBadValue);
    // The wait also ends when the channel is destroyed, seen as the created flag changing; the
    // queue is then empty and the call reports nothing ready. A taken entry stays in user_out
    // until RELEASE_USERDATA frees it.
    const bool created = c.created;
    if (!wait_for(cv_, lk, r.s32MilliSec, [&] { return !c.user_ready.empty() || c.created != created; }) ||
        c.user_ready.empty())
        return vdec_err(kNothingReady);
    const auto u = c.user_ready.front();
    c.user_ready.pop_front();
    c.user_out.push_back(u.first);
    *r.pstUserData = VDEC_USERDATA_S{nullptr, u.first, u.second, 1};
    return 0;
}

int vdec_node::send(channel& c, device_file& f, const VDEC_SEND_S& s, std::unique_lock<std::mutex>& lk) {
    const VDEC_STREAM_S* st = s.pstStream;
    // A zero-length piece may have a null address and still ends a picture when flagged.
    if (st == nullptr || (st->u32Len != 0 && st->pu8Addr == nullptr)) return vdec_err(kBadValue);
    if (c.video) {
        decode_video(c, f, *st);
        return 0;
    }
    if (!is_jpeg(c.attr.enType)) return 0;
    // The picture so far, this piece and the trailer (a concurrent send may
    // add to the picture while this one waits for room).
    auto need_now = [&] { return static_cast<uint64_t>(c.partial.size()) + st->u32Len + trailer_; };
    // The picture held so far, this piece and the trailer must fit the ring at all. With a
    // 4096-byte ring, 4000 bytes held, a 100-byte piece and the 15-byte trailer need 4115, so the
    // piece is refused while the held bytes stay.
    if (need_now() > c.ring_len) return vdec_err(kBadValue);
    // The first piece of a picture fixes its PTS.
    if (!c.in_picture) c.partial_pts = st->u64PTS;
    if (st->bEndOfFrame == 0 && st->bEndOfStream == 0) {
        // Not the picture's last piece: keep it until the rest arrives.
        c.partial.insert(c.partial.end(), st->pu8Addr, st->pu8Addr + st->u32Len);
        c.in_picture = true;
        return 0;
    }
    // Only an ending piece with nothing held, no bytes and a zero trailer gets here, and nothing
    // is queued.
    if (need_now() == 0) {
        c.in_picture = false;
        return 0;
    }
    const uint32_t ring = c.ring;
    // Without room the last piece is refused and the pieces before it kept.
    if (!wait_for(cv_, lk, s.s32MilliSec, [&] { return c.ring != ring || c.ring_len - (c.head - c.tail) >= need_now(); }))
        return vdec_err(kNoRoom);
    if (c.ring != ring) return vdec_err(kNoObject);  // destroyed meanwhile
    auto* base = static_cast<uint8_t*>(arena_ptr(c.ring, c.ring_len));
    // Computed again after the wait, because another send may have added pieces meanwhile.
    const uint64_t need = need_now();
    std::vector<uint8_t> bytes;
    bytes.swap(c.partial);
    bytes.insert(bytes.end(), st->pu8Addr, st->pu8Addr + st->u32Len);
    // Zero-fills the trailer after the picture.
    bytes.resize(need, 0);
    c.in_picture = false;
    const uint32_t at = static_cast<uint32_t>(c.head % c.ring_len);
    const uint32_t first = static_cast<uint32_t>(std::min<uint64_t>(need, c.ring_len - at));
    memcpy(base + at, bytes.data(), first);
    // This second copy is the part that wraps to the ring's start; it copies zero bytes when the
    // packet fits before the end.
    memcpy(base, bytes.data() + first, need - first);
    packet p;
    p.start = c.head;
    p.len = static_cast<uint32_t>(need);
    p.pts = c.partial_pts;
    c.packets.push_back(p);
    c.head += need;
    return 0;
}

// The lent block is found by the luma address in word 10. A word 1 other than 1 gives the block
// back to the spare list with no frame. Otherwise the size, plane addresses and strides come from
// words 8 to 14, and the PTS from word 4 (low half) and word 5 (high half).
int vdec_node::report(channel& c, device_file& f, const VDEC_JPEG_REPORT_S& r) {
    const uint32_t* w = r.au32Word;
    // Word 10 is the luma plane, the start of the lent buffer.
    auto it = c.lent.find(w[10]);
    if (it == c.lent.end()) return vdec_err(kBadValue);
    if (w[1] != 1) {
        keep_block(c, it->first);
        c.lent.erase(it);
        return 0;
    }
    frame fr;
    fr.block = it->first;
    c.lent.erase(it);
    VIDEO_FRAME_S& v = fr.info.stVFrame;
    v.u32Width = w[8];
    v.u32Height = w[9];
    v.enPixelFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    v.u32PhyAddr[0] = w[10];
    v.u32PhyAddr[1] = w[12];
    v.u32PhyAddr[2] = w[13];
    v.u32Stride[0] = w[11];
    v.u32Stride[1] = w[14];
    v.u32Stride[2] = w[14];
    v.u64PTS = static_cast<uint64_t>(w[4]) | static_cast<uint64_t>(w[5]) << 32;
    c.ready.push_back(fr);
    f.signal_ready();
    cv_.notify_all();
    return 0;
}

// The wait also ends when the ring or the created flag changes, that is, when the channel is
// destroyed; an empty queue then reports nothing ready. Taking the last frame clears the file's
// ready flag, and the frame stays in out until RELEASE_FRAME.
int vdec_node::get_frame(channel& c, device_file& f, const VDEC_FRAME_REQ_S& r, std::unique_lock<std::mutex>& lk) {
    if (r.pstFrame == nullptr) return vdec_err(kBadValue);
    const uint32_t ring = c.ring;
    const bool created = c.created;
    if (!wait_for(cv_, lk, r.s32MilliSec, [&] { return !c.ready.empty() || c.ring != ring || c.created != created; }) ||
        c.ready.empty())
        return vdec_err(kNothingReady);
    frame fr = c.ready.front();
    c.ready.pop_front();
    if (c.ready.empty()) f.clear_ready();
    *r.pstFrame = fr.info;
    c.out.push_back(fr);
    return 0;
}

}  // namespace media
}  // namespace vboard
