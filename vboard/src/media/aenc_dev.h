// The board's audio capture and the interim "/dev/aenc" node: every capture
// device d and channel c plays a continuous tone; a descriptor bound to an
// encoder channel (A9) reads the frames of the capture channel bound to it.
#pragma once

#include <linux/ioctl.h>

#include <cstdint>
#include <condition_variable>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "media_internal.h"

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

protected:
    int handle(device_file& f, unsigned long request, void* arg) override;

private:
    struct reader {
        int chn = 0;
        device_file* file = nullptr;
        int64_t next = 0;  // index of the next frame it reads
    };
    // Frames due by now are those with index <= due_index().
    int64_t due_index() const;
    uint64_t stamp_of(int64_t index) const;
    // Brings the reader up to date: skips frames the source did not deliver,
    // drops beyond the queue; true when a frame waits.
    bool settle(reader& r);
    void ticker();

    std::map<device_file*, std::shared_ptr<reader>> readers_;
    std::map<int, uint64_t> dropped_;                      // by encoder channel
    std::set<std::tuple<int, int, int64_t>> drops_;  // (dev, chn, frame index) not delivered
    uint64_t epoch_us_ = 0;
    bool ticker_running_ = false;
    bool stopping_ = false;
    std::condition_variable ticker_wake_;  // the last reader left, the node goes, or the ticker ended
};

aenc_node& aenc();

}  // namespace media
}  // namespace vboard
