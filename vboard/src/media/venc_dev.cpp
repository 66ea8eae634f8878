// "/dev/venc": channels, stream rings and the frame hand-out.
#include "venc_dev.h"

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>

#include <algorithm>

#include "frame_sink.h"
#include "vboard/board.h"
#include "vboard/media.h"
#include "video_counters.h"
#include "video_route.h"

namespace vboard {
namespace media {
namespace {

int err(int code) { return board_err(VX_ID_VENC, code); }

// Bytes before each NAL within a pack; GET_STREAM and RELEASE_STREAM count them in each pack's
// length.
constexpr uint32_t kHead = VENC_STREAM_OFFSET;
constexpr uint32_t kKernelShift = 0x30000000u;  // fake kernel view of the arena
// How many NAL units and ready times each channel's histories keep; the oldest entries are dropped
// first.
constexpr size_t kWrittenKept = 512;

// The ring's pack header.
struct nalu_head {
    // Padded pack length, a multiple of 64, header included.
    uint32_t u32Len;
    // Zero bytes after the NAL up to that length.
    uint32_t u32Padding;
    uint8_t u8Type;
    uint8_t u8Res;
    uint8_t u8Mark;
    uint8_t bLastSlice;
    int32_t s32ChnID;
    uint64_t u64PTS;
    uint8_t au8Zero[40];
};
static_assert(sizeof(nalu_head) == 64, "pack header is 64 bytes");

struct venc_ctx {
    // -1 means no channel; BIND_FD only stores numbers from 0 to VENC_MAX_CHN_NUM - 1.
    int chn = -1;
};

// Set request -> its get request; indexed ones keep one record per word-0 index.
struct param_pair {
    unsigned set, get;
    bool indexed;
};
// Each pair is checked in order; a request number that is neither a set nor a get here is answered
// with 0 and no data.
const param_pair kParams[] = {
    {2, 3, false},    {18, 19, false},  {22, 21, true},   {24, 23, true},   {25, 26, false},  {27, 28, false},
    {29, 30, false},  {31, 32, false},  {33, 34, false},  {35, 36, false},  {37, 38, false},  {39, 40, false},
    {41, 42, false},  {43, 44, false},  {48, 49, false},  {51, 52, false},  {53, 54, false},  {57, 58, false},
    {61, 62, false},  {63, 64, false},  {65, 66, false},  {69, 70, false},  {71, 72, false},  {73, 74, false},
    {75, 76, false},  {77, 78, false},  {79, 80, false},  {81, 82, false},  {83, 84, false},  {96, 97, false},
    {99, 100, false}, {107, 108, false}, {134, 133, true}, {142, 143, false}, {144, 145, false},
};

// Annex B into NAL units, each with its start code.
std::vector<std::pair<size_t, size_t>> split_nals(const std::vector<uint8_t>& b) {
    // Each start code 00 00 01 opens a NAL. A zero byte just before it joins it as a four-byte
    // code, unless that zero already began the previous NAL. Bytes before the first start code
    // belong to no NAL. For example, 00 00 00 01 67 00 00 01 68 gives (0, 5) and (5, 4).
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < b.size(); ++i)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
            starts.push_back(i > 0 && b[i - 1] == 0 && (starts.empty() || starts.back() < i - 1) ? i - 1 : i);
            // Skipping past the code keeps its bytes from matching again.
            i += 2;
        }
    std::vector<std::pair<size_t, size_t>> out;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] : b.size();
        out.push_back({starts[k], end - starts[k]});
    }
    return out;
}

uint32_t nal_type(uint32_t payload, const uint8_t* nal, size_t len) {
    // A four-byte code is assumed when the third byte is zero. H.265 keeps the type in bits 1 to 6
    // of the first header byte and H.264 in its low five bits, so 0x67 gives 7 for H.264 and 0x40
    // gives 32 for H.265.
    size_t sc = (len > 3 && nal[2] == 0) ? 4 : 3;
    // A NAL holding only a start code gets type 0.
    if (len <= sc) return 0;
    return payload == PT_H265 ? (nal[sc] >> 1) & 63 : nal[sc] & 31;
}

}  // namespace

// Existing channels are destroyed first, which joins their workers. Each slot is then rebuilt in
// place with its list of bound files carried over. Rings waiting on a mapping are freed without
// waiting.
void venc_node::reset_state() {
    std::unique_lock<std::mutex> lk(mutex_);
    for (int c = 0; c < VENC_MAX_CHN_NUM; ++c) {
        if (chns_[c].exists) destroy(lk, c);
        std::vector<device_file*> files = std::move(chns_[c].files);
        chns_[c].~chn_state();
        new (&chns_[c]) chn_state();
        chns_[c].files = std::move(files);  // open descriptors stay bound
    }
    for (uint32_t p : pending_free_) arena_free(p);
    pending_free_.clear();
    mod_params_.clear();
    ring_bytes_ = 0;
    stat_a_ = stat_b_ = 0;
}

void venc_node::close(device_file& f) {
    std::lock_guard<std::mutex> lk(mutex_);
    auto ctx = std::static_pointer_cast<venc_ctx>(f.context);
    // Unbinding the closed file keeps update_ready from touching it.
    if (!ctx || ctx->chn < 0) return;
    auto& files = chns_[ctx->chn].files;
    files.erase(std::remove(files.begin(), files.end(), &f), files.end());
}

void* venc_node::mmap(device_file& f, void* addr, size_t len, int prot, int flags, off_t offset) {
    uint64_t phys = static_cast<uint64_t>(offset);
    size_t half = len / 2;
    // offset is the ring's physical address. The length must be a nonzero multiple of two pages,
    // its first half must lie in the arena, and only a file without a channel binding may map. A
    // bound file gets EINVAL and the other failures ENXIO.
    if (f.context || len == 0 || len % (2 * 4096) != 0 || !in_arena(phys, half)) {
        fprintf(stderr, "vboard: /dev/venc: no ring mapping at 0x%llx (+%zu bytes)\n",
                static_cast<unsigned long long>(phys), len);
        errno = f.context ? EINVAL : ENXIO;
        return MAP_FAILED;
    }
    // The ring twice in a row, so that a pack wrapping at its end reads on.
    void* base = ::mmap(addr, len, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return MAP_FAILED;
    auto* b = static_cast<uint8_t*>(base);
    // Both halves of the reserved range become the same ring pages, so a 64 KiB ring mapped with
    // length 128 KiB shows its first byte again at offset 65536.
    if (arena_map(b, half, prot, flags | MAP_FIXED, phys) == MAP_FAILED ||
        arena_map(b + half, half, prot, flags | MAP_FIXED, phys) == MAP_FAILED) {
        ::munmap(base, len);
        errno = ENOMEM;
        return MAP_FAILED;
    }
    log_mapping(path(), phys, len);
    std::lock_guard<std::mutex> lk(mutex_);
    // The record holds the ring address and the whole length; later checks treat the first half as
    // the mapped ring.
    maps_[reinterpret_cast<uintptr_t>(base)] = {static_cast<uint32_t>(phys), len};
    return base;
}

int venc_node::munmap(void* addr, size_t len) {
    // The record is keyed by the address mmap returned. After the unmapping, each pending ring no
    // longer inside any remaining mapping goes back to the arena.
    int r = ::munmap(addr, len);
    std::lock_guard<std::mutex> lk(mutex_);
    maps_.erase(reinterpret_cast<uintptr_t>(addr));
    for (auto it = pending_free_.begin(); it != pending_free_.end();) {
        bool mapped = false;
        for (const auto& m : maps_)
            if (*it >= m.second.first && *it < m.second.first + m.second.second / 2) mapped = true;
        if (mapped) {
            ++it;
        } else {
            arena_free(*it);
            it = pending_free_.erase(it);
        }
    }
    return r;
}

// A freed ring's pages go back once no process maps them any more.
void venc_node::free_ring(uint32_t phys) {
    // phys is in use while it lies in some mapping's range, from that mapping's address up to half
    // its length.
    for (const auto& m : maps_)
        if (phys >= m.second.first && phys < m.second.first + m.second.second / 2) {
            pending_free_.push_back(phys);
            return;
        }
    arena_free(phys);
}

void venc_node::update_ready(chn_state& c) {
    // Each bound file is ready exactly when some frame has not been handed out; the notify also
    // wakes the workers and GET_STREAM waiters.
    bool ready = std::any_of(c.frames.begin(), c.frames.end(), [](const frame& f) { return !f.handed; });
    for (device_file* f : c.files) {
        f->clear_ready();
        if (ready) f->signal_ready();
    }
    cv_.notify_all();
}

int venc_node::create(int chn, const VENC_CHN_ATTR_S& attr) {
    chn_state& c = chns_[chn];
    if (c.exists) return err(kDuplicate);
    venc_config cfg;
    uint32_t p = attr.enType;
    if (p != PT_H264 && p != PT_H265 && p != PT_JPEG && p != PT_MJPEG) return err(kBadValue);
    if (!parse_config(attr, cfg) || attr.u32BufSize == 0) return err(kBadValue);
    // set_ring_bytes overrides the attribute's size, and either is rounded up to 4096, so 5000
    // becomes 8192.
    uint32_t len = ring_bytes_ ? ring_bytes_ : attr.u32BufSize;
    len = (len + 4095) & ~4095u;
    uint32_t phys = arena_alloc(len);
    if (!phys) return err(kNoRoom);
    c.exists = c.ever = true;
    c.attr = attr;
    c.attr_changed = false;
    c.phys = phys;
    // The kernel address is the physical one shifted by kKernelShift; GET_STREAM hands out pack
    // addresses in this view.
    c.kbase = phys + kKernelShift;
    c.len = len;
    c.started = false;
    c.frames.clear();
    c.wh = c.used = 0;
    c.drops = 0;
    c.queue.clear();
    c.rate_acc = 0;
    c.idr = false;
    c.stop = false;
    c.written.clear();
    c.ready.clear();
    for (const char* name : {"encoded", "dropped"}) count_video("venc", chn, name, 0);
    // The worker starts last, after the state it reads is set, and cannot run a loop step until
    // the caller releases the lock.
    c.worker = std::thread([this, chn] { run(chn); });
    return 0;
}

// stop is set and the lock dropped during the join, because the worker needs the lock to see stop
// and to finish a picture it is writing. The ring then goes through free_ring, so a mapped ring
// stays until unmapped. Bound files stay bound and see not-ready.
void venc_node::destroy(std::unique_lock<std::mutex>& lk, int chn) {
    chn_state& c = chns_[chn];
    c.stop = true;
    cv_.notify_all();
    std::thread t = std::move(c.worker);
    lk.unlock();
    if (t.joinable()) t.join();
    lk.lock();
    c.stop = false;
    c.exists = false;
    c.started = false;
    c.queue.clear();
    c.frames.clear();
    free_ring(c.phys);
    c.phys = c.kbase = c.len = 0;
    update_ready(c);
}

// Pictures are queued only while the channel exists and receives. When the output rate is lower,
// an accumulator adds dst_fps per picture and keeps one whenever it reaches src_fps: with 30 in
// and 10 out it reads 10, 20, then 30, keeping every third picture. A full queue of 64 drops its
// oldest picture and counts a drop.
void venc_node::take(int chn, const picture_ptr& pic) {
    if (chn < 0 || chn >= VENC_MAX_CHN_NUM) return;
    std::lock_guard<std::mutex> lk(mutex_);
    chn_state& c = chns_[chn];
    if (!c.exists || !c.started) return;
    venc_config cfg;
    if (!parse_config(c.attr, cfg)) return;
    // D pictures out of every S in; D >= S keeps them all.
    if (cfg.dst_fps < cfg.src_fps) {
        c.rate_acc += cfg.dst_fps;
        if (c.rate_acc < cfg.src_fps) return;
        c.rate_acc -= cfg.src_fps;
    }
    if (c.queue.size() >= 64) {
        c.queue.pop_front();
        ++c.drops;
        count_video("venc", chn, "dropped");
    }
    c.queue.push_back(pic);
    cv_.notify_all();
}

// busy also covers a picture being encoded or written to the file sink, not only queued ones.
bool venc_node::busy() {
    std::lock_guard<std::mutex> lk(mutex_);
    for (const auto& c : chns_)
        if (c.exists && (c.encoding || !c.queue.empty())) return true;
    return false;
}

namespace {

// Replay mode: one loop of whole GOPs (at least a second of pictures, starting
// with an IDR), encoded once per channel configuration from the test picture.
struct replay_loop {
    venc_config cfg;
    std::vector<std::vector<uint8_t>> frames;
    size_t next = 0;
};

bool same_config(const venc_config& a, const venc_config& b) {
    return a.payload == b.payload && a.kind == b.kind && a.width == b.width && a.height == b.height &&
           a.gop == b.gop && a.dst_fps == b.dst_fps && a.kbps == b.kbps && a.i_qp == b.i_qp && a.p_qp == b.p_qp &&
           a.quality == b.quality;
}

// The loop holds ceil(dst_fps / gop) GOPs, at least one: 30 fps with a GOP of 25 gives 2 GOPs, 50
// pictures drawn at even dimensions. Any failed or empty encode fails the whole loop.
bool build_loop(const venc_config& cfg, replay_loop& loop) {
    venc_codec codec;
    if (!codec.open(cfg)) return false;
    uint32_t gops = std::max<uint32_t>(1, (cfg.dst_fps + cfg.gop - 1) / cfg.gop);
    loop.cfg = cfg;
    loop.frames.clear();
    loop.next = 0;
    picture p(cfg.width & ~1, cfg.height & ~1);
    for (uint32_t i = 0; i < gops * cfg.gop; ++i) {
        draw_test_picture(p, i, 0);
        std::vector<uint8_t> bytes;
        if (!codec.encode(p, false, bytes) || bytes.empty()) return false;
        loop.frames.push_back(std::move(bytes));
    }
    return true;
}

}  // namespace

// Each worker takes one picture, its channel's attribute, and the IDR and change flags under the
// lock, then encodes unlocked, so requests and new pictures are served meanwhile.
void venc_node::run(int chn) {
    char name[16];
    snprintf(name, sizeof name, "vb-venc-%d", chn);
    pthread_setname_np(pthread_self(), name);
    venc_codec codec;
    replay_loop loop;
    // A frame the full ring dropped is a reference the frames after it miss:
    // the next one is a key frame, so the reader's stream decodes again from there.
    bool resync = false;
    std::unique_lock<std::mutex> lk(mutex_);
    chn_state& c = chns_[chn];
    for (;;) {
        cv_.wait(lk, [&] { return c.stop || !c.queue.empty(); });
        // stop ends the worker even with pictures queued; destroy clears them.
        if (c.stop) return;
        picture_ptr pic = c.queue.front();
        c.queue.pop_front();
        c.encoding = true;
        VENC_CHN_ATTR_S attr = c.attr;
        bool changed = c.attr_changed;
        c.attr_changed = false;
        bool idr = c.idr;
        c.idr = false;
        lk.unlock();

        venc_config cfg;
        std::vector<uint8_t> bytes;
        bool ok = parse_config(attr, cfg);
        // In replay mode, pictures come from the pre-encoded loop and the live encoder is closed,
        // so a return to live mode opens it with the current configuration.
        if (ok && setting_int("video_replay", 0) != 0) {
            // A new configuration takes over at the loop's start, an IDR.
            if (loop.frames.empty() || (loop.next % loop.frames.size() == 0 && !same_config(loop.cfg, cfg)))
                ok = build_loop(cfg, loop);
            // After a drop, the loop restarts at its first picture, an IDR.
            if (ok && resync) loop.next = 0;  // the loop starts with an IDR
            if (ok) bytes = loop.frames[loop.next++ % loop.frames.size()];
            codec.close();
        } else if (ok) {
            loop.frames.clear();
            // Only a changed attribute is checked. A new size, payload or kind needs a new
            // encoder, opened below; a new frame rate or bitrate alone is retuned in place.
            if (codec.is_open() && changed) {
                const venc_config& cur = codec.config();
                if (cur.width != cfg.width || cur.height != cfg.height || cur.payload != cfg.payload ||
                    cur.kind != cfg.kind)
                    codec.close();
                else if (cur.dst_fps != cfg.dst_fps || cur.kbps != cfg.kbps)
                    codec.retune(cfg.dst_fps, cfg.kbps);
            }
            // A zero-width picture cannot feed the live encoder and is skipped.
            if (pic->width == 0) ok = false;  // a replay picture reaching a live encoder
            if (ok && !codec.is_open() && !codec.open(cfg)) ok = false;
            if (ok) {
                int w = codec.config().width & ~1, h = codec.config().height & ~1;
                // A picture of another size is scaled to the encoder's even dimensions. Either way
                // a copy is used, so rgn_composite never writes into the shared picture.
                picture p = (pic->width == w && pic->height == h) ? *pic : scale(*pic, 0, 0, 0, 0, w, h);
                rgn_composite(MPP_CHN_S{VX_ID_VENC, 0, chn}, p.y.data(), w, p.u.data(), p.v.data(), w / 2, w, h);
                // A key frame is forced when one was requested or after the ring dropped a frame.
                ok = codec.encode(p, idr || resync, bytes);
            }
        }
        lk.lock();
        size_t from = bytes.size();
        // resync becomes true when the ring had no room and false once a frame fits. Nothing is
        // written when the channel was destroyed or stopped meanwhile.
        if (ok && !bytes.empty() && c.exists && !c.stop) resync = !write_frame(chn, bytes, pic->pts, from);
        // from stays at bytes.size() unless write_frame stored the frame, so the file sink only
        // gets frames that reached the ring, starting at their first NAL.
        if (from < bytes.size()) {
            // Outside the node's lock; the channel still counts as busy, so
            // video_settle also waits for the file.
            lk.unlock();
            frame_sink_venc(chn, attr.enType, bytes.data() + from, bytes.size() - from);
            lk.lock();
        }
        // Clearing encoding only here means busy() sees the channel idle only after the file
        // write.
        c.encoding = false;
        cv_.notify_all();
    }
}

// Caller holds the lock.
bool venc_node::write_frame(int chn, const std::vector<uint8_t>& bytes, uint64_t pts, size_t& ring_from) {
    // Each NAL becomes a pack: a header at the write position, then the NAL, padded to a multiple
    // of 64 bytes. A JPEG picture is one pack.
    chn_state& c = chns_[chn];
    uint32_t payload = c.attr.enType;
    std::vector<std::pair<size_t, size_t>> nals;
    if (payload == PT_JPEG || payload == PT_MJPEG)
        nals.push_back({0, bytes.size()});
    else
        nals = split_nals(bytes);
    // Output without a start code writes nothing and is not a drop.
    if (nals.empty()) return true;
    frame fr;
    uint32_t total = 0;
    for (const auto& n : nals) total += (kHead + static_cast<uint32_t>(n.second) + 63) & ~63u;
    // The gap of one header keeps the write position from reaching the read tail.
    if (total + kHead > c.len - c.used) {
        ++c.drops;
        count_video("venc", chn, "dropped");
        return false;
    }
    auto* ring = static_cast<uint8_t*>(arena_ptr(c.phys, c.len));
    for (size_t i = 0; i < nals.size(); ++i) {
        const uint8_t* nal = bytes.data() + nals[i].first;
        uint32_t nlen = static_cast<uint32_t>(nals[i].second);
        uint32_t plen = (kHead + nlen + 63) & ~63u;
        nalu_head h;
        memset(&h, 0, sizeof h);
        h.u32Len = plen;
        h.u32Padding = plen - kHead - nlen;
        uint32_t type = (payload == PT_JPEG || payload == PT_MJPEG) ? 0 : nal_type(payload, nal, nlen);
        h.u8Type = static_cast<uint8_t>(type);
        h.bLastSlice = i + 1 == nals.size() ? 1 : 0;
        h.s32ChnID = chn;
        h.u64PTS = pts;
        // The header is copied without wrapping: wh stays a multiple of 64 and len a multiple of
        // 4096, so 64 bytes always fit before the ring's end. The NAL itself may wrap, and its
        // second copy covers the rest.
        memcpy(ring + c.wh, &h, sizeof h);
        uint32_t at = (c.wh + kHead) % c.len;
        uint32_t first = std::min(nlen, c.len - at);
        memcpy(ring + at, nal, first);
        memcpy(ring, nal + first, nlen - first);
        // Each pack keeps its offset, padded length, NAL length, type and PTS.
        fr.packs.push_back({c.wh, plen, nlen, type, pts});
        c.wh = (c.wh + plen) % c.len;
        c.used += plen;
        fr.bytes += plen;
        c.written.emplace_back(nal, nal + nlen);
        if (c.written.size() > kWrittenKept) c.written.pop_front();
    }
    c.frames.push_back(std::move(fr));
    // Bytes before the first NAL never reach the ring; ring_from tells run where the file sink's
    // copy begins.
    ring_from = nals.front().first;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Records the PTS with the monotonic time, in microseconds, at which the frame became
    // available.
    c.ready.emplace_back(pts, int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000);
    if (c.ready.size() > kWrittenKept) c.ready.pop_front();
    count_video("venc", chn, "encoded");
    update_ready(c);
    return true;
}

int venc_node::chn_request(int chn, unsigned long request, void* arg) {
    chn_state& c = chns_[chn];
    unsigned nr = _IOC_NR(request);
    // CREATE is handled before the existence check; every other request needs a created channel.
    if (request == VENC_CREATE_CHN) return create(chn, *static_cast<VENC_CHN_ATTR_S*>(arg));
    if (!c.exists) return err(kNoObject);
    switch (request) {
        case VENC_START_RECV:
            c.started = true;
            return 0;
        case VENC_STOP_RECV:
            c.started = false;
            return 0;
        case VENC_RESET_CHN:
            c.queue.clear();
            // Frames not yet handed out are removed from the newest back, winding the write
            // position back by their padded bytes. With len 8192, wh 128 and a last frame of 256
            // bytes, wh becomes 8064. Handed frames stay, since the reader still holds their
            // packs.
            while (!c.frames.empty() && !c.frames.back().handed) {
                c.wh = (c.wh + c.len - c.frames.back().bytes) % c.len;
                c.used -= c.frames.back().bytes;
                c.frames.pop_back();
            }
            update_ready(c);
            return 0;
        case VENC_REQUEST_IDR:
            c.idr = true;
            return 0;
        // Counts queued pictures and frames not handed out, with their padded bytes; u32CurPacks
        // comes from the oldest such frame.
        case VENC_QUERY: {
            auto* s = static_cast<VencChnStatus*>(arg);
            memset(s, 0, sizeof *s);
            s->u32LeftPics = static_cast<uint32_t>(c.queue.size());
            for (const frame& f : c.frames) {
                if (f.handed) continue;
                if (s->u32LeftStreamFrames++ == 0) s->u32CurPacks = static_cast<uint32_t>(f.packs.size());
                s->u32LeftStreamBytes += f.bytes;
            }
            return 0;
        }
        case VENC_GET_BUF_INFO: {
            auto* d = static_cast<VENC_BUF_DESC_S*>(arg);
            d->u32PhyAddr = c.phys;
            d->u32KerVirAddr = c.kbase;
            d->u32BufSize = c.len;
            d->enType = c.attr.enType;
            return 0;
        }
        case VENC_GET_CHN_ATTR:
            *static_cast<VENC_CHN_ATTR_S*>(arg) = c.attr;
            return 0;
        case VENC_SET_CHN_ATTR: {
            const auto* a = static_cast<VENC_CHN_ATTR_S*>(arg);
            venc_config cfg;
            // The payload type cannot change; the worker applies a new attribute at its next
            // picture through attr_changed.
            if (a->enType != c.attr.enType || !parse_config(*a, cfg)) return err(kBadValue);
            c.attr = *a;
            c.attr_changed = true;
            return 0;
        }
        case VENC_INSERT_USERDATA: {
            auto* u = static_cast<VENC_USER_DATA_REQ_S*>(arg);
            // User data is only checked, for 1 to VENC_USER_DATA_MAX bytes and a non-null pointer;
            // nothing is stored.
            return (u->u32Len >= 1 && u->u32Len <= VENC_USER_DATA_MAX && u->pu8Data) ? 0 : err(kBadValue);
        }
        default:
            break;
    }
    // A set stores the whole argument, as long as the request code gives, under its get number and
    // index. A get zero-fills its argument, copies at most its size of the stored bytes, and
    // writes the index back into word 0 of an indexed record.
    size_t size = _IOC_SIZE(request);
    for (const param_pair& p : kParams) {
        uint32_t idx = p.indexed && size >= 4 ? *static_cast<uint32_t*>(arg) : 0;
        if (nr == p.set) {
            c.params[{p.get, idx}] = std::vector<uint8_t>(static_cast<uint8_t*>(arg), static_cast<uint8_t*>(arg) + size);
            return 0;
        }
        if (nr == p.get) {
            auto it = c.params.find({p.get, idx});
            memset(arg, 0, size);
            if (it != c.params.end()) memcpy(arg, it->second.data(), std::min(size, it->second.size()));
            if (p.indexed) *static_cast<uint32_t*>(arg) = idx;
            return 0;
        }
    }
    return 0;  // no caller in the system: logged, answered from a script
}

int venc_node::handle(device_file& f, unsigned long request, void* arg) {
    std::unique_lock<std::mutex> lk(mutex_);
    auto ctx = std::static_pointer_cast<venc_ctx>(f.context);
    // Binding moves the file from any earlier channel's list to the new one and sets its ready
    // flag from that channel's frames; the channel need not exist.
    if (request == VENC_BIND_FD) {
        int32_t chn = *static_cast<int32_t*>(arg);
        if (chn < 0 || chn >= VENC_MAX_CHN_NUM) return err(kBadValue);
        if (ctx) {
            auto& files = chns_[ctx->chn].files;
            files.erase(std::remove(files.begin(), files.end(), &f), files.end());
        }
        auto c = std::make_shared<venc_ctx>();
        c->chn = chn;
        f.context = c;
        chns_[chn].files.push_back(&f);
        update_ready(chns_[chn]);
        return 0;
    }
    // An unbound file can only set and get the module parameters, kept as sizeof(VENC_PARAM_MOD_S)
    // bytes and read back zero-filled when never set; anything else is refused as not ready.
    if (!ctx) {
        unsigned nr = _IOC_NR(request);
        if (request == VENC_SET_MOD_PARAM) {
            mod_params_[126] = std::vector<uint8_t>(static_cast<uint8_t*>(arg), static_cast<uint8_t*>(arg) + sizeof(VENC_PARAM_MOD_S));
            return 0;
        }
        if (request == VENC_GET_MOD_PARAM) {
            memset(arg, 0, sizeof(VENC_PARAM_MOD_S));
            auto it = mod_params_.find(126);
            if (it != mod_params_.end()) memcpy(arg, it->second.data(), it->second.size());
            return 0;
        }
        (void)nr;
        return err(kNotReady);
    }
    int chn = ctx->chn;
    chn_state& c = chns_[chn];
    if (request == VENC_DESTROY_CHN) {
        if (!c.exists) return err(kNoObject);
        destroy(lk, chn);
        // flush_video_counters runs after the lock is released.
        lk.unlock();
        flush_video_counters();
        return 0;
    }
    // A negative time-out waits without limit, zero not at all, and a positive one up to that many
    // milliseconds; a destroy also ends the wait. The oldest frame not yet handed out is given,
    // and the caller's pack array must hold all its packs.
    if (request == VENC_GET_STREAM) {
        auto* req = static_cast<VENC_GET_STREAM_REQ_S*>(arg);
        auto ready = [&]() -> frame* {
            if (!c.exists) return nullptr;
            for (frame& fr : c.frames)
                if (!fr.handed) return &fr;
            return nullptr;
        };
        int32_t ms = req->s32MilliSec;
        if (!c.exists) return err(kNoObject);
        if (ms < 0)
            cv_.wait(lk, [&] { return ready() != nullptr || !c.exists; });
        else if (ms > 0)
            cv_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return ready() != nullptr || !c.exists; });
        frame* fr = ready();
        if (!fr) return err(kNothingReady);
        VENC_STREAM_S& s = req->stStream;
        if (fr->packs.size() > s.u32PackCount || !s.pstPack) return err(kBadValue);
        for (size_t i = 0; i < fr->packs.size(); ++i) {
            const pack& p = fr->packs[i];
            VENC_PACK_S& out = s.pstPack[i];
            // Pack addresses are in the kernel view, kbase plus offset, and lengths count the
            // header and NAL but not the padding.
            out.pu8Addr = reinterpret_cast<VX_U8*>(static_cast<uintptr_t>(c.kbase + p.off));
            out.u32Len = kHead + p.nal_len;
            out.u64PTS = p.pts;
            out.u32DataType = p.type;
            out.u32Offset = 0;
        }
        s.u32PackCount = static_cast<uint32_t>(fr->packs.size());
        s.u32StatA = stat_a_;
        s.u32StatB = stat_b_;
        fr->handed = true;
        update_ready(c);
        return 0;
    }
    if (request == VENC_RELEASE_STREAM) {
        auto* s = static_cast<VENC_STREAM_S*>(arg);
        // Only the oldest frame can be released, and only after it was handed out. The caller's
        // pack count, addresses and lengths must match what GET_STREAM gave, and releasing returns
        // the frame's padded bytes to the ring.
        if (!c.exists || c.frames.empty() || !c.frames.front().handed) return err(kDuplicate);
        frame& fr = c.frames.front();
        if (s->u32PackCount != fr.packs.size() || (!s->pstPack && !fr.packs.empty())) return err(kDuplicate);
        for (size_t i = 0; i < fr.packs.size(); ++i)
            if (reinterpret_cast<uintptr_t>(s->pstPack[i].pu8Addr) != c.kbase + fr.packs[i].off ||
                s->pstPack[i].u32Len != kHead + fr.packs[i].nal_len)
                return err(kDuplicate);
        c.used -= fr.bytes;
        c.frames.pop_front();
        update_ready(c);
        return 0;
    }
    return chn_request(chn, request, arg);
}

// Applies to channels created afterwards; 0 returns to each attribute's own size.
void venc_node::set_ring_bytes(uint32_t bytes) {
    std::lock_guard<std::mutex> lk(mutex_);
    ring_bytes_ = bytes;
}

// These two values are copied into every stream handed out.
void venc_node::set_stats(uint32_t a, uint32_t b) {
    std::lock_guard<std::mutex> lk(mutex_);
    stat_a_ = a;
    stat_b_ = b;
}

std::vector<std::vector<uint8_t>> venc_node::written(int chn) {
    std::lock_guard<std::mutex> lk(mutex_);
    if (chn < 0 || chn >= VENC_MAX_CHN_NUM) return {};
    return std::vector<std::vector<uint8_t>>(chns_[chn].written.begin(), chns_[chn].written.end());
}

std::vector<std::pair<uint64_t, int64_t>> venc_node::ready_times(int chn) {
    std::lock_guard<std::mutex> lk(mutex_);
    if (chn < 0 || chn >= VENC_MAX_CHN_NUM) return {};
    return std::vector<std::pair<uint64_t, int64_t>>(chns_[chn].ready.begin(), chns_[chn].ready.end());
}

// Counts frames the full ring refused and pictures pushed out of a full queue; a channel number
// out of range gives 0.
uint32_t venc_node::dropped(int chn) {
    std::lock_guard<std::mutex> lk(mutex_);
    return (chn < 0 || chn >= VENC_MAX_CHN_NUM) ? 0 : chns_[chn].drops;
}

}  // namespace media
}  // namespace vboard
