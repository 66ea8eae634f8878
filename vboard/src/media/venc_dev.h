// "/dev/venc": encoder channels. Each channel has a stream ring in the arena and
// a worker thread that encodes the pictures it receives and writes them into the
// ring as packs, each led by a 64-byte header; the channel's descriptors are
// readable while a frame is ready.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "media_internal.h"
#include "mkp_venc.h"
#include "venc_encoder.h"
#include "video_picture.h"

namespace vboard {
namespace media {

class venc_node : public media_node {
public:
    venc_node() : media_node("/dev/venc") {}
    void reset_state() override;
    void close(device_file& f) override;
    void* mmap(device_file& f, void* addr, size_t len, int prot, int flags, off_t offset) override;
    int munmap(void* addr, size_t len) override;

    void take(int chn, const picture_ptr& pic);
    bool busy();
    void set_ring_bytes(uint32_t bytes);
    void set_stats(uint32_t a, uint32_t b);
    std::vector<std::vector<uint8_t>> written(int chn);
    std::vector<std::pair<uint64_t, int64_t>> ready_times(int chn);
    uint32_t dropped(int chn);

protected:
    int handle(device_file& f, unsigned long request, void* arg) override;

private:
    struct pack {
        uint32_t off;      // header position in the ring
        uint32_t plen;     // header + NAL unit + padding
        uint32_t nal_len;
        uint32_t type;
        uint64_t pts;
    };
    struct frame {
        std::vector<pack> packs;
        uint32_t bytes = 0;
        bool handed = false;
    };
    struct chn_state {
        bool exists = false;
        bool ever = false;
        VENC_CHN_ATTR_S attr{};
        bool attr_changed = false;
        uint32_t phys = 0, kbase = 0, len = 0;
        bool started = false;
        std::deque<frame> frames;
        uint32_t wh = 0, used = 0;
        uint32_t drops = 0;
        std::deque<picture_ptr> queue;
        bool encoding = false;
        uint32_t rate_acc = 0;
        bool idr = false;
        bool stop = false;
        std::thread worker;
        std::vector<device_file*> files;
        std::map<std::pair<unsigned, uint32_t>, std::vector<uint8_t>> params;
        std::deque<std::vector<uint8_t>> written;
        std::deque<std::pair<uint64_t, int64_t>> ready;  // time stamp, monotonic us when readable
    };
    int chn_request(int chn, unsigned long request, void* arg);
    int create(int chn, const VENC_CHN_ATTR_S& attr);
    void destroy(std::unique_lock<std::mutex>& lk, int chn);
    void run(int chn);
    // False when a full ring dropped the frame. ring_from: where the bytes the
    // ring took begin (the first start code); left alone when it took none.
    bool write_frame(int chn, const std::vector<uint8_t>& bytes, uint64_t pts, size_t& ring_from);
    void update_ready(chn_state& c);
    void free_ring(uint32_t phys);

    chn_state chns_[VENC_MAX_CHN_NUM];
    std::condition_variable cv_;
    std::map<uintptr_t, std::pair<uint32_t, size_t>> maps_;  // user mapping -> physical start, length
    std::vector<uint32_t> pending_free_;
    std::map<unsigned, std::vector<uint8_t>> mod_params_;
    uint32_t ring_bytes_ = 0;
    uint32_t stat_a_ = 0, stat_b_ = 0;
};

venc_node& venc();

}  // namespace media
}  // namespace vboard
