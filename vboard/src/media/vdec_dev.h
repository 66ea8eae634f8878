// "/dev/vdec": decoder channels. JPEG and motion-JPEG channels keep their
// pictures in a stream ring in the arena, hand them to the JPEG decoder module
// as packets, lend it picture buffers and queue the pictures it reports as
// frames. H.264 and H.265 channels decode with libavcodec.
#pragma once

#include <array>
#include <condition_variable>
#include <deque>
#include <map>
#include <vector>

#include "media_internal.h"
#include "mkp_vdec.h"
#include "vdec_video.h"

namespace vboard {
namespace media {

class vdec_node : public media_node {
public:
    vdec_node() : media_node("/dev/vdec") {}
    void reset_state() override;
    void set_luma_only(bool on);
    void set_trailer(uint32_t bytes);
    std::vector<VDEC_JPEG_RESULT_S> results(int chn);
    size_t lent(int chn);
    bool channel_exists(int chn);

protected:
    int handle(device_file& f, unsigned long request, void* arg) override;

private:
    struct packet {
        uint64_t start = 0;  // ring position (bytes written before it)
        uint32_t len = 0;    // picture and trailer
        uint64_t pts = 0;
        bool taken = false;
        bool done = false;
    };
    struct frame {
        VIDEO_FRAME_INFO_S info{};
        uint32_t block = 0;
    };
    // What the channel's unnamed requests set; kept across a reset.
    struct settings {
        VDEC_CHN_PARAM_S chn_param{};
        VDEC_PRTCL_PARAM_S prtcl_param{};
        VIDEO_FRAME_INFO_S user_pic{};
        bool user_pic_set = false;
        bool user_pic_on = false;
        int32_t user_pic_instant = 0;
        int32_t display_mode = 0, rotation = 0, depth = 0;
        VDEC_CHN_PAIR_S pair{};
    };
    struct channel {
        bool created = false;
        bool recv = false;
        VDEC_CHN_ATTR_S attr{};
        uint32_t ring = 0, ring_len = 0;
        uint64_t head = 0, tail = 0;
        std::deque<packet> packets;
        // A picture sent in pieces, held until the piece that ends it.
        std::vector<uint8_t> partial;
        uint64_t partial_pts = 0;
        bool in_picture = false;
        std::map<uint32_t, uint32_t> lent;  // buffer -> tag
        // Picture blocks given back, lent again as they are: a fresh block's
        // pages fault in and are cleared again for every picture.
        std::vector<uint32_t> spare;
        std::deque<frame> ready;
        std::vector<frame> out;  // frames handed to the caller
        std::vector<VDEC_JPEG_RESULT_S> results;
        std::shared_ptr<video_decoder> video;  // H.264, H.265
        std::deque<std::pair<uint32_t, uint32_t>> user_ready;  // block, length
        std::vector<uint32_t> user_out;
        settings set;
    };

    int chn_request(channel& c, int chn, device_file& f, unsigned long request, void* arg,
                    std::unique_lock<std::mutex>& lk);
    int send(channel& c, device_file& f, const VDEC_SEND_S& s, std::unique_lock<std::mutex>& lk);
    void decode_video(channel& c, device_file& f, const VDEC_STREAM_S& st);
    int get_user_data(channel& c, const VDEC_USERDATA_REQ_S& r, std::unique_lock<std::mutex>& lk);
    int report(channel& c, device_file& f, const VDEC_JPEG_REPORT_S& r);
    int get_frame(channel& c, device_file& f, const VDEC_FRAME_REQ_S& r, std::unique_lock<std::mutex>& lk);
    int setting(channel& c, unsigned long request, void* arg);
    void release_all(channel& c);
    uint32_t take_block(channel& c, uint64_t len);
    void keep_block(channel& c, uint32_t phys);
    void pack(channel& c, int chn);

    std::array<channel, VDEC_MAX_CHN_NUM> ch_;
    std::condition_variable cv_;
    VDEC_MOD_PARAM_S mod_param_{};
    uint32_t next_tag_ = 1;
    bool luma_only_ = false;
    uint32_t trailer_ = 15;
};

}  // namespace media
}  // namespace vboard
