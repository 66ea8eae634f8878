// The board's H.264/H.265 decoding for "/dev/vdec": libavcodec's parser and
// decoder; pictures come out as semi-planar 4:2:0 (Y, then V,U pairs) and the
// unregistered SEI payloads as user data.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vboard {
namespace media {

struct decoded_picture {
    int width = 0, height = 0;
    std::vector<uint8_t> y, vu;  // width-byte rows; vu: (width + 1) / 2 pairs a row
    uint64_t pts = 0;
};

class video_decoder {
public:
    explicit video_decoder(bool hevc);
    ~video_decoder();
    bool ok() const;
    // Bytes of the stream in any pieces; `flush` drains the decoder.
    void feed(const uint8_t* data, size_t len, uint64_t pts, bool flush, std::vector<decoded_picture>& pictures,
              std::vector<std::vector<uint8_t>>& user_data);

private:
    struct impl;
    std::unique_ptr<impl> p_;
};

}  // namespace media
}  // namespace vboard
