// The JPEG and MJPEG pictures of an encoder channel are what the engine writes
// and what RTP carries (RFC 2435): baseline, 4:2:0, two 8-bit quantisation
// tables (luminance, chrominance) and the standard Huffman tables of the JPEG
// standard (ITU-T T.81, Annex K.3). FFmpeg's RTP packetizer, an oracle nobody
// here wrote, takes every picture.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "video_pipeline.h"
#include "vboard/board.h"
#include "vboard/media.h"

namespace {

struct huffman_table {
    std::vector<uint8_t> counts;  // codes of each length 1..16
    std::vector<uint8_t> values;  // symbols in code order
};

bool operator==(const huffman_table& a, const huffman_table& b) { return a.counts == b.counts && a.values == b.values; }

// Tables K.5 and K.6 give the AC codes by length; `shorter` lists the symbols
// of the codes up to 15 bits in code order. The 16-bit codes go to the
// remaining run/size symbols in ascending order (the tables' rows, code values
// rising).
huffman_table ac_table(std::vector<uint8_t> counts, std::vector<uint8_t> shorter) {
    std::vector<uint8_t> symbols{0x00, 0xF0};  // EOB, ZRL
    for (int run = 0; run < 16; ++run)
        for (int size = 1; size <= 10; ++size) symbols.push_back(static_cast<uint8_t>(run << 4 | size));
    std::sort(symbols.begin(), symbols.end());
    huffman_table t{counts, shorter};
    for (uint8_t s : symbols)
        if (std::find(shorter.begin(), shorter.end(), s) == shorter.end()) t.values.push_back(s);
    return t;
}

const std::vector<uint8_t> kDcValues{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// Key: table class << 4 | destination (0 luminance, 1 chrominance), as DHT names them.
std::map<int, huffman_table> standard_tables() {
    return {
        {0x00, {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, kDcValues}},  // Table K.3
        {0x01, {{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, kDcValues}},  // Table K.4
        {0x10, ac_table({0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 125},     // Table K.5
                        {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13,
                         0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42,
                         0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72, 0x82})},
        {0x11, ac_table({0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 119},     // Table K.6
                        {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
                         0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33,
                         0x52, 0xF0, 0x15, 0x62, 0x72, 0xD1, 0x0A, 0x16, 0x24, 0x34, 0xE1, 0x25, 0xF1})},
    };
}

// The header segments of a picture up to its scan.
struct jpeg_header {
    std::map<int, huffman_table> huffman;
    std::map<int, int> quant_precisions;  // Tq -> Pq of each quantisation table
    int frame_marker = 0;               // SOFn
    std::vector<uint8_t> frame;         // the SOF segment's body
    bool scan = false;
};

jpeg_header parse(const std::vector<uint8_t>& p) {
    jpeg_header h;
    if (p.size() < 4 || p[0] != 0xFF || p[1] != 0xD8) return h;
    size_t i = 2;
    while (i + 4 <= p.size() && p[i] == 0xFF) {
        const int marker = p[i + 1];
        const size_t len = static_cast<size_t>(p[i + 2] << 8 | p[i + 3]);
        if (len < 2 || i + 2 + len > p.size()) break;
        const uint8_t* body = &p[i + 4];
        const size_t n = len - 2;
        if (marker == 0xDA) {
            h.scan = true;
            break;
        }
        if (marker == 0xC4) {
            for (size_t k = 0; k + 17 <= n;) {
                huffman_table t;
                t.counts.assign(body + k + 1, body + k + 17);
                size_t total = 0;
                for (uint8_t c : t.counts) total += c;
                if (k + 17 + total > n) break;
                t.values.assign(body + k + 17, body + k + 17 + total);
                h.huffman[body[k]] = t;
                k += 17 + total;
            }
        } else if (marker == 0xDB) {
            for (size_t k = 0; k < n;) {
                const int pq = body[k] >> 4;
                h.quant_precisions[body[k] & 15] = pq;
                k += 1 + (pq ? 128 : 64);
            }
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            h.frame_marker = marker;
            h.frame.assign(body, body + n);
        }
        i += 2 + len;
    }
    return h;
}

class jpeg_syntax_test : public ::testing::Test {
protected:
    void SetUp() override { vboard::media::reset(); }
    void TearDown() override {
        stop_chain();
        vboard::clear_settings();
    }
};

TEST_F(jpeg_syntax_test, pictures_are_baseline_420_with_the_standard_tables_and_packetize_for_rtp) {
    struct kind_case {
        const char* name;
        uint32_t payload, kind;
    };
    const kind_case cases[] = {
        {"mjpeg cbr", PT_MJPEG, VENC_RC_MODE_MJPEGCBR},
        {"mjpeg vbr", PT_MJPEG, VENC_RC_MODE_MJPEGVBR},
        {"mjpeg fixqp", PT_MJPEG, VENC_RC_MODE_MJPEGFIXQP},
        {"jpeg", PT_JPEG, VENC_RC_MODE_JPEG},
    };
    const std::map<int, huffman_table> standard = standard_tables();
    for (const kind_case& tc : cases) {
        SCOPED_TRACE(tc.name);
        vboard::media::reset();
        chain_config cfg;
        cfg.payload = tc.payload;
        cfg.kind = tc.kind;
        ASSERT_EQ(start_chain(cfg), 0);
        const int pictures = 3;
        vboard::media::video_step(pictures);
        std::vector<uint8_t> all;
        for (int i = 0; i < pictures; ++i) {
            SCOPED_TRACE(i);
            fetched_frame f;
            ASSERT_TRUE(fetch_frame(12, f, 2000));
            all.insert(all.end(), f.bytes.begin(), f.bytes.end());
            const jpeg_header h = parse(f.bytes);
            ASSERT_TRUE(h.scan);
            EXPECT_EQ(h.frame_marker, 0xC0);  // baseline DCT
            // P = 8, 240 lines, 320 samples, 3 components: Y sampled 2x2 on
            // quantisation table 0, Cb and Cr 1x1 on table 1. An RTP receiver
            // rebuilds the header of such a picture from two 8-bit tables.
            ASSERT_EQ(h.frame.size(), 15u);
            EXPECT_EQ(std::vector<uint8_t>(h.frame.begin(), h.frame.begin() + 6),
                      (std::vector<uint8_t>{8, 0, 240, 1, 64, 3}));
            EXPECT_EQ((std::vector<uint8_t>{h.frame[7], h.frame[8], h.frame[10], h.frame[11], h.frame[13], h.frame[14]}),
                      (std::vector<uint8_t>{0x22, 0, 0x11, 1, 0x11, 1}));
            EXPECT_EQ(h.quant_precisions, (std::map<int, int>{{0, 0}, {1, 0}}));
            EXPECT_EQ(h.huffman.size(), standard.size());
            for (const auto& [key, table] : standard) {
                auto it = h.huffman.find(key);
                ASSERT_NE(it, h.huffman.end()) << "no table " << std::hex << key;
                EXPECT_TRUE(it->second == table) << "table " << std::hex << key << " is not the standard one";
            }
        }
        // The RTP muxer reports a picture it cannot carry and sends nothing of it.
        std::string in = temp_path("rtp_in.mjpeg"), out = temp_path("rtp_out.rtp");
        write_file(in, all);
        std::string errors = run("ffmpeg -nostdin -v error -f mjpeg -i " + in + " -c copy -f rtp -y file:" + out +
                                 " 2>&1 >/dev/null");
        EXPECT_EQ(errors, "");
        struct stat st {};
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_GT(static_cast<size_t>(st.st_size), all.size() / 2) << "of " << all.size() << " bytes of pictures";
        unlink(in.c_str());
        unlink(out.c_str());
        stop_chain();
    }
}

}  // namespace
