// The board's audio capture and "/dev/aenc": every capture device d and channel
// c plays a continuous tone (or a ramp, for byte-exact checks). A descriptor
// bound to an encoder channel (A9) reads the frames of the capture channel bound
// to it until the library creates that channel (A0); from then on the channel
// fetches frames in pool blocks (A2/A3) and hands its packets out through A5/A6.
#pragma once

#include <linux/ioctl.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "media_internal.h"
#include "mkp_aenc.h"

namespace vboard {
namespace media {

constexpr unsigned long AENC_BIND_FD = _IOW('A', 9, int32_t);

constexpr uint32_t kAudioRate = 48000;
constexpr uint32_t kAudioFrameSamples = 1024;
constexpr int kAudioQueueFrames = 30;

// What a read returns.
struct audio_frame_record {
    uint64_t stamp_us;
    int16_t samples[kAudioFrameSamples];
};

// Sample `index` of capture channel (dev, chn) at `rate` Hz: its tone, or the ramp.
int16_t audio_sample(int dev, int chn, uint64_t index, uint32_t rate = kAudioRate);
// Tone of capture device d, channel c, in Hz.
uint32_t audio_tone_hz(int dev, int chn);
// Input group whose signal a capture channel follows.
int audio_group_of(int dev, int chn);

class aenc_node : public media_node {
public:
    aenc_node() : media_node("/dev/aenc") {}
    ~aenc_node() override;
    void reset_state() override;
    void close(device_file& f) override;
    ssize_t read(device_file& f, void* buf, size_t len) override;

    void drop_next(int dev, int chn);
    uint64_t dropped(int aenc_chn);
    uint64_t lost(int aenc_chn);
    void set_frame_pool(int dev, uint32_t pool);
    // The capture device's frame pool and rate while "/dev/ai" has it enabled.
    void set_frame_source(int dev, uint32_t pool, uint32_t rate);
    void clear_frame_source(int dev);
    void set_kernel_encode_type(int32_t type);
    void hold(int aenc_chn, bool on);
    bool channel_stat(int chn, std::vector<uint32_t>& words);
    bool channel_exists(int chn);

protected:
    int handle(device_file& f, unsigned long request, void* arg) override;
    int bound_index(device_file& f) override;

private:
    struct reader {
        int chn = 0;
        device_file* file = nullptr;
        int64_t next = 0;  // index of the next frame it reads
        uint32_t rate = kAudioRate;  // of its source, which `next` counts in
    };
    // Frames of `rate` Hz due by now are those with index <= due_index(rate).
    int64_t due_index(uint32_t rate = kAudioRate) const;
    uint64_t stamp_of(int64_t index, uint32_t rate = kAudioRate) const;
    uint32_t rate_of(int dev) const;
    // Brings the reader up to date: skips frames the source did not deliver,
    // drops beyond the queue; true when a frame waits.
    bool settle(reader& r);
    // The ticker runs while an interim reader or a library channel exists.
    bool ticking() const;
    void start_ticker();
    void ticker();

    // A channel the library created: its capture position, the frames it holds
    // (physical address to block handle) and its packet ring.
    struct channel {
        bool created = false;  // A0 (A7 may come first)
        AENC_CHN_ATTR_S attr{};
        reader capture;
        std::map<uint32_t, uint32_t> held;  // frame block to its reference's block (0: none)
        bool has_stat = false;
        AENC_CHN_STAT_S stat{};
        AUDIO_SAVE_FILE_INFO_S save{};
        bool buf = false;
        AENC_STRM_BUF_S strm{};
        uint32_t published = 0;  // A12
        uint32_t announced = 0;  // published as of the last A13
        uint32_t deliver = 0;    // next packet to hand out
        uint32_t release = 0;    // oldest packet handed out and not released
        uint32_t frame_seq = 0;
    };
    int channel_request(device_file& f, int chn, unsigned long request, void* arg);
    int get_frame(int chn, channel& c, AENC_FETCH_FRAME_S* rec);
    // A block of `pool` with the echo reference of frame `first`; 0 when none is free.
    uint32_t echo_block(uint32_t pool, const MPP_CHN_S& src, uint64_t first, uint32_t rate);
    void release_held(uint32_t frame, uint32_t ref);
    int get_stream(std::unique_lock<std::mutex>& lk, int chn, AENC_GET_STREAM_S* rec);
    void update_ready(int chn);
    void drop_channel(int chn);
    uint32_t next_slot(const channel& c, uint32_t off) const;

    std::map<device_file*, int> bound_;  // every bound descriptor and its channel
    std::map<int, channel> chans_;
    std::map<int, uint32_t> frame_pools_;  // by capture device
    std::map<int, uint32_t> frame_rates_;  // by capture device; none: kAudioRate
    int32_t kernel_encode_type_ = -1;
    std::set<int> held_;  // encoder channels whose A2 finds no frame for now
    std::condition_variable packets_;  // A13, destruction and resets wake getters
    std::map<device_file*, std::shared_ptr<reader>> readers_;
    std::map<int, uint64_t> dropped_;                // by encoder channel
    std::map<int, uint64_t> full_drops_;             // reported by the library (A4), by channel
    std::set<std::tuple<int, int, int64_t>> drops_;  // (dev, chn, frame index) not delivered
    uint64_t epoch_us_ = 0;
    bool ticker_running_ = false;
    bool stopping_ = false;
    std::condition_variable ticker_wake_;  // the last reader or channel left, the node goes, or the ticker ended
};

aenc_node& aenc();

}  // namespace media
}  // namespace vboard
