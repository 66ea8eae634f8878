/*
 * Helpers shared by the overlay tests: mapping board paths to host files, building 24-bit BMP
 * images, decoding the board's /dev/rgn request log into fields, and the osd_test fixture that
 * installs a font and clears overlay and board state around each test.
 */
#include "osd_fixture.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "osd/osd_regions.h"
#include "config/settings.h"
#include "vboard/board.h"

std::string board_path(const std::string& device_path) {
    std::string host;
    EXPECT_TRUE(vboard::map_path(device_path, host, true)) << device_path;
    return host;
}

void write_board_file(const std::string& device_path, const std::vector<uint8_t>& bytes) {
    const std::string host = board_path(device_path);
    // Creates each parent directory in turn; mkdir results are not checked, so directories that
    // already exist pass through.
    for (size_t p = host.find('/', 1); p != std::string::npos; p = host.find('/', p + 1))
        mkdir(host.substr(0, p).c_str(), 0755);
    std::ofstream(host, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<uint8_t> make_bmp(int32_t w, int32_t h, uint32_t (*pixel)(int, int), uint16_t bits, uint32_t offset) {
    // Rows pad to a multiple of four bytes: width 3 gives 9 pixel bytes and (9 + 3) & ~3 = 12.
    const uint32_t stride = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
    // Filling with 0xEE keeps padding and any gap before the pixel offset recognisable, as the
    // tests check at f[54 + 9].
    std::vector<uint8_t> f(offset + stride * static_cast<uint32_t>(h), 0xEE);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, static_cast<uint32_t>(f.size()));
    put32(6, 0);
    put32(10, offset);
    // A 40-byte header when pixels follow at 54, otherwise 124 bytes, as for the V5 header with
    // offset 138.
    put32(14, offset == 54 ? 40 : 124);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    f[26] = 1;
    f[27] = 0;
    f[28] = static_cast<uint8_t>(bits);
    f[29] = static_cast<uint8_t>(bits >> 8);
    put32(30, 0);
    // Rows are stored bottom-up, so file row fy holds picture row h - 1 - fy, with each pixel
    // written blue, green, red from the low byte up.
    for (int fy = 0; fy < h; ++fy) {
        uint8_t* row = &f[offset + stride * static_cast<uint32_t>(fy)];
        for (int x = 0; x < w; ++x) {
            const uint32_t c = pixel(x, h - 1 - fy);
            row[3 * x] = static_cast<uint8_t>(c);
            row[3 * x + 1] = static_cast<uint8_t>(c >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(c >> 16);
        }
    }
    return f;
}

std::vector<rgn_call> rgn_calls() {
    std::vector<rgn_call> out;
    for (const auto& r : vboard::media::requests("/dev/rgn")) {
        rgn_call c;
        c.nr = r.nr;
        c.result = r.result;
        const std::vector<uint8_t>& in = r.in;
        // Every request's first four bytes are read as the region handle; the other fields are
        // filled only for request numbers 0, 9, 10 and 5, and only when the input holds the whole
        // request structure.
        if (in.size() >= 4) memcpy(&c.handle, in.data(), 4);
        if (r.nr == 0 && in.size() >= sizeof(RGN_ATTR_REQ_S)) {
            RGN_ATTR_REQ_S q;
            memcpy(&q, in.data(), sizeof q);
            c.attr = q.stAttr;
        } else if (r.nr == 9 && in.size() >= sizeof(RGN_CHN_REQ_S)) {
            RGN_CHN_REQ_S q;
            memcpy(&q, in.data(), sizeof q);
            c.chn = q.stChn;
            c.chn_attr = q.stChnAttr;
        } else if (r.nr == 10 && in.size() >= sizeof(RGN_DETACH_REQ_S)) {
            RGN_DETACH_REQ_S q;
            memcpy(&q, in.data(), sizeof q);
            c.chn = q.stChn;
        } else if (r.nr == 5 && in.size() >= sizeof(RGN_BITMAP_REQ_S)) {
            RGN_BITMAP_REQ_S q;
            memcpy(&q, in.data(), sizeof q);
            c.bm_width = q.stBitmap.u32Width;
            c.bm_height = q.stBitmap.u32Height;
        }
        out.push_back(c);
    }
    return out;
}

void osd_test::set_all_streams(uint32_t w, uint32_t h) {
    for (auto& g : g_settings.groups)
        for (auto& s : g.streams) {
            s.venc_width = w;
            s.venc_height = h;
            for (auto& o : s.osd) o = osd_settings();
        }
}

// Overlays are dropped before the board's media reset, so that the request log starts empty for
// each test.
void osd_test::SetUp() {
    std::ifstream font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    ASSERT_TRUE(font.good()) << "fonts-dejavu-core";
    write_board_file("/tmp/font.ttf", std::vector<uint8_t>(std::istreambuf_iterator<char>(font), {}));
    set_all_streams(0, 0);
    osd_destroy_all();
    vboard::media::reset();
}

void osd_test::TearDown() {
    osd_destroy_all();
    vboard::media::reset();
    // Returns the board clock to running, since tests hold it at fixed times.
    vboard::run_clock();
}
