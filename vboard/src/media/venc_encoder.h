// One encoder channel's codec: libx264 (H.264), libx265 (H.265) or the built-in
// MJPEG encoder (MJPEG and JPEG), set up from the channel attributes.
#pragma once

#include <cstdint>
#include <vector>

#include "mkp_venc.h"
#include "video_picture.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace vboard {
namespace media {

// What the channel attributes say, by rate-control kind.
struct venc_config {
    uint32_t payload = 0;
    uint32_t kind = 0;
    int width = 0, height = 0;
    uint32_t gop = 0;
    uint32_t src_fps = 0, dst_fps = 0;  // S and D
    uint32_t kbps = 0;                  // R
    uint32_t i_qp = 0, p_qp = 0;
    uint32_t quality = 0;               // fixed-quality MJPEG and JPEG
};
bool parse_config(const VENC_CHN_ATTR_S& attr, venc_config& out);

class venc_codec {
public:
    ~venc_codec();
    bool open(const venc_config& cfg);
    void close();
    bool is_open() const { return ctx_ != nullptr; }
    const venc_config& config() const { return cfg_; }
    // A new frame rate and bitrate for a running encoder; libx264 and the MJPEG
    // encoder take them at once, libx265 is reopened at its next scheduled IDR.
    void retune(uint32_t dst_fps, uint32_t kbps);
    // Encodes one picture (already at the channel's size); out gets its bytes.
    bool encode(const picture& pic, bool force_idr, std::vector<uint8_t>& out);

private:
    venc_config cfg_;
    venc_config pending_;
    bool reopen_at_idr_ = false;
    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* pkt_ = nullptr;
    int64_t index_ = 0;       // frames encoded since open
    uint32_t since_idr_ = 0;  // frames since the last scheduled IDR
};

}  // namespace media
}  // namespace vboard
