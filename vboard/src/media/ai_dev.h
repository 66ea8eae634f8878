// "/dev/ai": the board's audio capture driver. Devices keep their attributes
// and a frame pool of u32FrmNum blocks; enabled channels deliver the capture's
// tone at the device's rate, width, mode and frame length through Z8, with
// the echo reference the board's knob attaches.
#pragma once

#include <condition_variable>
#include <vector>

#include "media_internal.h"
#include "mkp_ai.h"

namespace vboard {
namespace media {

class ai_node : public media_node {
public:
    ai_node() : media_node("/dev/ai") { reset_state(); }
    void reset_state() override;

    bool device_enabled(int dev);
    bool channel_enabled(int dev, int chn);
    int device_pool(int dev);
    uint64_t dropped(int dev, int chn);
    size_t enabled_objects();
    void set_dump_request(int dev, int chn, const AUDIO_SAVE_FILE_INFO_S& rec);

protected:
    int handle(device_file& f, unsigned long request, void* arg) override;
    int bound_index(device_file& f) override;

private:
    struct channel {
        bool enabled = false;
        int64_t next = 0; // index of the next frame due to the caller
        uint64_t dropped = 0;
        AI_CHN_PARAM_S param{};
        AI_AO_CHN_S vqe_ref{-1, -1};
        bool vqe_on = false;
        AI_AO_CHN_S aec_ref{-1, -1};
        bool aec_ref_on = false;
        VX_S32 volume = 0;
        AI_RESMP_DBG_S resmp_dbg{};
        AI_VQE_DBG_S vqe_dbg{};
        AUDIO_SAVE_FILE_INFO_S dump{};
    };
    struct device {
        bool attr_set = false;
        AIO_ATTR_S attr{};
        bool enabled = false;
        int pool = -1;
        int64_t epoch_us = 0;
        VX_U32 track_mode = 0;
    };
    int device_request(int dev, unsigned long request, void* arg);
    int channel_request(int dev, int chn, unsigned long request, void* arg, std::unique_lock<std::mutex>& lk);
    int get_frame(int dev, int chn, AI_FRAME_REQ_S* rec, std::unique_lock<std::mutex>& lk);
    int64_t due_index(const device& d) const;
    bool settle(int dev, int chn);
    // The channel's next frame, or its echo reference, into block `phys`.
    void fill(int dev, int chn, uint32_t phys, AUDIO_FRAME_S* frame, bool echo);
    // The frame's block and, when its record is valid, the reference's.
    int release_frame(const AI_FRAME_REL_S& rel);

    device devs_[AI_DEV_NUM];
    channel chns_[AI_DEV_NUM][AI_CHN_PER_DEV];
    std::condition_variable wake_;
};

ai_node& ai();

}  // namespace media
}  // namespace vboard
