// "/dev/ao": the board's audio playback driver. Devices keep their attributes
// and enable state; an enabled channel queues the frames of X5 (u32FrmNum device
// frames) and plays them at the device's rate, or by steps in step mode.
#pragma once

#include <condition_variable>
#include <deque>
#include <vector>

#include "media_internal.h"
#include "mkp_ao.h"

namespace vboard {
namespace media {

class ao_node : public media_node {
public:
    ao_node() : media_node("/dev/ao") { reset_state(); }
    void reset_state() override;

    void set_step_mode(bool on);
    void step(int dev, int chn, int n);
    void set_stall(int dev, int chn, bool on);
    void set_ready(int dev, int chn, bool ready);
    void set_dump_request(int dev, int chn, const AUDIO_SAVE_FILE_INFO_S& rec);
    std::vector<ao_played> tap(int dev, int chn);
    size_t queued(int dev, int chn);
    bool device_enabled(int dev);
    bool channel_enabled(int dev, int chn);
    bool debug_record(int dev, int chn, unsigned nr, std::vector<uint8_t>& out);

protected:
    int handle(device_file& f, unsigned long request, void* arg) override;
    int bound_index(device_file& f) override;

private:
    struct channel {
        bool enabled = false;
        bool paused = false;
        bool stalled = false;
        bool ready = true;
        std::deque<ao_played> queue;
        int64_t next_us = 0; // end of the frame playing now; 0 while idle
        uint64_t played = 0;
        std::vector<ao_played> tap;
        std::vector<uint8_t> resmp_dbg, vqe_dbg;
        AUDIO_SAVE_FILE_INFO_S dump{};
    };
    struct device {
        bool attr_set = false;
        AIO_ATTR_S attr{};
        bool enabled = false;
        VX_U32 track_mode = 0;
        VX_S32 volume = 0;
        AO_MUTE_S mute{};
    };
    int device_request(int dev, unsigned long request, void* arg);
    int channel_request(int dev, int chn, unsigned long request, void* arg, std::unique_lock<std::mutex>& lk);
    int send_frame(int dev, int chn, AO_FRAME_REQ_S* rec, std::unique_lock<std::mutex>& lk);
    void settle(int dev, int chn);
    void play_one(int dev, int chn);

    device devs_[AO_DEV_NUM];
    channel chns_[AO_DEV_NUM][AO_CHN_PER_DEV];
    bool step_mode_ = false;
    std::condition_variable wake_;
};

ao_node& ao();

}  // namespace media
}  // namespace vboard
