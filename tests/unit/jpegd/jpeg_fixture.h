// JPEG pictures made at test time through libjpeg-turbo's compress API and
// ffmpeg's MJPEG encoder, and the stock library's decode as the reference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jpeg_fixture {

enum class kind { ycc, grey, cmyk, ycck };

struct spec {
    int width = 64;
    int height = 48;
    kind type = kind::ycc;
    int h0 = 2, v0 = 2;  // luma sampling; chroma components sample 1x1
    int h1 = 1, v1 = 1;  // component 1 (component 2 stays 1x1)
    bool progressive = false;
    int restart_rows = 0;
    bool optimize = false;
    int quality = 85;
};

// A picture of w x h with luma sampled h0 x v0 (chroma 1 x 1).
spec picture_spec(int w, int h, int h0, int v0, kind k = kind::ycc);
std::vector<uint8_t> make(const spec& s);
// The same picture with every DHT segment removed (decoders fall back on the
// standard tables).
std::vector<uint8_t> without_dht(const std::vector<uint8_t>& jpeg);
// One picture of ffmpeg's testsrc2 through its MJPEG encoder.
std::vector<uint8_t> ffmpeg_mjpeg(int width, int height, const char* pix_fmt);

// ffmpeg's decode of `jpeg` as raw planes in `pix_fmt`.
std::vector<uint8_t> ffmpeg_raw(const std::vector<uint8_t>& jpeg, const char* pix_fmt);

// The stock library's decode with default settings (islow, fancy upsampling).
struct picture {
    int width = 0, height = 0, components = 0;
    std::vector<uint8_t> rows;  // width * components bytes a row
    const uint8_t* at(int y, int x) const { return &rows[(static_cast<size_t>(y) * width + x) * components]; }
};
picture reference(const std::vector<uint8_t>& jpeg, bool grey);

std::string temp_path(const std::string& name);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace jpeg_fixture
