// The no-signal picture on the board's video buffers: the block against the
// interleave an independent Python script makes of the same file, the record
// handed to the capture channels, and every way a load can fail (nothing held,
// nothing released twice, the next start loads again).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "capture/nosig_picture.h"
#include "capture/vx88xxx_comm.h"
#include "platform/platform.h"
#include "vboard/media.h"

namespace {

// 1382400 = 1280 × 720 × 1.5. That is a 921600-byte Y plane followed by two 230400-byte chroma
// planes, at 921600 and at 1152000. The offsets the tests check come from these sizes.
constexpr uint32_t kBlock = 1382400;

// Maps a device-side path to its place on the host. A failed mapping fails the running test
// through EXPECT, but the buffer is still returned.
std::string host_path(const char* device_path) {
    char buf[4096];
    EXPECT_EQ(plat_map_path(device_path, buf, sizeof buf), 0);
    return buf;
}

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before the loader opens it. An existing file is overwritten.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Reads the whole file. A missing or unreadable file gives an empty vector, so a comparison
// against it fails rather than crashing.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// What the block must hold, worked out by Python from the file alone: a short
// file finished in black, then the Y plane and (V, U) pairs.
std::vector<uint8_t> python_block(const std::string& file) {
    // The script and its output sit beside the input file, so every test works in the one mapped
    // directory.
    const std::string script = file + ".py", out = file + ".expected";
    // For a 1000000-byte file, Y keeps all 921600 file bytes. The file's second plane gets 78400
    // file bytes and 152000 bytes of 0x80, and the third plane is all 0x80. The two chroma planes
    // are then written as (third, second) byte pairs after Y.
    std::ofstream(script) << "import sys\n"
                             "d = open(sys.argv[1], 'rb').read()[:1382400]\n"
                             "y = 1280 * 720\n"
                             "if len(d) < y: d += b'\\x10' * (y - len(d))\n"
                             "d += b'\\x80' * (1382400 - len(d))\n"
                             "u, v = d[y:y + 230400], d[y + 230400:]\n"
                             "c = bytearray(460800)\n"
                             "c[0::2], c[1::2] = v, u\n"
                             "open(sys.argv[2], 'wb').write(d[:y] + bytes(c))\n";
    // A non-zero exit status fails the test. The expected file may then be missing, and the block
    // comparison sees an empty vector.
    const std::string cmd = "/usr/bin/python3 " + script + " " + file + " " + out;
    EXPECT_EQ(system(cmd.c_str()), 0);
    return read_file(out);
}

// Uses a fixed-seed linear congruential sequence and keeps bits 16 to 23 of each state. The same n
// gives the same bytes on every run, and the data is not constant, so a swapped or shifted plane
// changes the block.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> b(n);
    uint32_t x = 12345;
    for (uint8_t& v : b) {
        x = x * 1103515245u + 12345u;
        v = static_cast<uint8_t>(x >> 16);
    }
    return b;
}

class nosig_picture : public ::testing::Test {
protected:
    // Builds one common pool of two 2 MiB blocks. 2 << 20 = 2097152, which is at least kBlock, so
    // one block holds the picture. The file is removed so each test starts with no picture on
    // disk.
    void SetUp() override {
        vboard::media::reset();
        VB_POOL_CONF_S c;
        memset(&c, 0, sizeof c);
        c.u32MaxPoolCnt = 16;
        c.astCommPool[0].u32BlkSize = 2 << 20;
        c.astCommPool[0].u32BlkCnt = 2;
        ASSERT_EQ(VX88XXX_COMM_SYS_Init(&c), 0);
        file_ = host_path("/tmp/nosig.yuv");
        remove(file_.c_str());
    }
    // The picture is released before the system exits, so its block goes back to pool 0 while that
    // pool still exists.
    void TearDown() override {
        nosig_picture_release();
        VX88XXX_COMM_SYS_Exit();
        vboard::media::reset();
        remove(file_.c_str());
    }
    // The bytes of the block the record points at.
    std::vector<uint8_t> block() const {
        // Reads through plane 0's physical address. An address the arena cannot map gives an empty
        // vector instead of a bad pointer.
        const uint32_t phys = nosig_frame().stVFrame.u32PhyAddr[0];
        auto* p = static_cast<const uint8_t*>(vboard::media::arena_ptr(phys, kBlock));
        if (!p) return {};
        return std::vector<uint8_t>(p, p + kBlock);
    }
    static size_t blocks_held() { return vboard::media::vb_blocks_in_use(0); }
    std::string file_;
};

TEST_F(nosig_picture, block_matches_python_interleave_and_record_describes_it) {
    write_file(file_, pattern(kBlock));
    ASSERT_EQ(nosig_picture_load(), 0);
    // The load takes exactly one block from pool 0.
    EXPECT_EQ(blocks_held(), 1u);
    EXPECT_EQ(block(), python_block(file_));

    const VIDEO_FRAME_INFO_S& f = nosig_frame();
    EXPECT_EQ(f.stVFrame.u32Width, 1280u);
    EXPECT_EQ(f.stVFrame.u32Height, 720u);
    EXPECT_EQ(f.stVFrame.enField, 4u);
    EXPECT_EQ(f.stVFrame.enPixelFormat, 23u);
    const uint32_t base = f.stVFrame.u32PhyAddr[0];
    // Plane 1 follows the 921600-byte Y plane, and plane 2 lies another 230400 bytes on, at
    // 1152000.
    EXPECT_EQ(f.stVFrame.u32PhyAddr[1], base + 921600);
    EXPECT_EQ(f.stVFrame.u32PhyAddr[2], base + 1152000);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.stVFrame.u32Stride[i], 1280u) << i;
    EXPECT_EQ(f.u32PoolId, 0u);

    // A second load in the same run takes nothing more.
    vboard::media::clear_requests();
    // A second load sends no request number 3 to /dev/vb, the request the fault table arms as
    // "GetBlock fails". The block already held is kept.
    EXPECT_EQ(nosig_picture_load(), 0);
    EXPECT_TRUE(vboard::media::requests_of("/dev/vb", 'B', 3).empty());

    // The capture channel of group 1 (channel 16) gets the record after {1, 0}.
    ASSERT_EQ(nosig_set_user_pic(1), 0);
    // Exactly one request 22 on /dev/vi. Its payload is the whole VI_USERPIC_ATTR_S, and it
    // carries the same plane addresses as the record.
    auto set = vboard::media::requests_of("/dev/vi", 'I', 22);
    ASSERT_EQ(set.size(), 1u);
    VI_USERPIC_ATTR_S sent;
    ASSERT_EQ(set[0].in.size(), sizeof sent);
    memcpy(&sent, set[0].in.data(), sizeof sent);
    EXPECT_EQ(sent.u32Word0, 1u);
    EXPECT_EQ(sent.u32Word1, 0u);
    EXPECT_EQ(sent.stFrame.stVFrame.u32PhyAddr[1], base + 921600);
    EXPECT_EQ(nosig_enable_user_pic(1), 0);
    EXPECT_EQ(nosig_disable_user_pic(1), 0);

    // After release, a zero plane-0 address marks the record as empty.
    nosig_picture_release();
    EXPECT_EQ(blocks_held(), 0u);
    EXPECT_EQ(nosig_frame().stVFrame.u32PhyAddr[0], 0u);
}

TEST_F(nosig_picture, constant_planes_give_v_u_pairs) {
    // Y is 0x50, the file's second plane is 0x10 and the third is 0xF0. The block must therefore
    // start its chroma at 921600 with F0 10 and end on F0 10.
    std::vector<uint8_t> file(kBlock, 0x50);
    std::fill(file.begin() + 921600, file.begin() + 1152000, 0x10);  // U
    std::fill(file.begin() + 1152000, file.end(), 0xF0);             // V
    write_file(file_, file);
    ASSERT_EQ(nosig_picture_load(), 0);
    const std::vector<uint8_t> b = block();
    ASSERT_EQ(b.size(), kBlock);
    const std::vector<uint8_t> head(b.begin() + 921600, b.begin() + 921606);
    EXPECT_EQ(head, (std::vector<uint8_t>{0xF0, 0x10, 0xF0, 0x10, 0xF0, 0x10}));
    EXPECT_EQ(b[kBlock - 2], 0xF0);
    EXPECT_EQ(b[kBlock - 1], 0x10);
}

TEST_F(nosig_picture, short_file_loads_and_the_rest_is_black) {
    // 1000000 bytes is less than kBlock. The load still succeeds, reports the short read and fills
    // the rest.
    write_file(file_, pattern(1000000));
    testing::internal::CaptureStdout();
    ASSERT_EQ(nosig_picture_load(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("short read, 1000000 of 1382400 bytes"), std::string::npos) << out;
    const std::vector<uint8_t> b = block();
    EXPECT_EQ(b, python_block(file_));
    // The tail pairs are all black chroma.
    ASSERT_EQ(b.size(), kBlock);
    // Both chroma planes ran out of file data before their last byte, so the last pair is 0x80
    // 0x80.
    EXPECT_EQ(b[kBlock - 1], 0x80);
    EXPECT_EQ(b[kBlock - 2], 0x80);
}

TEST_F(nosig_picture, failed_loads_hold_nothing_and_the_next_start_loads) {
    // Encodes the value as a 4-byte little-endian reply payload.
    const auto phys_word = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    struct fault {
        const char* name;
        bool file;
        std::function<void()> arm;
    };
    // Each row arms one failure for the next matching request. The two scripted replies to request
    // 5 give an address of 0 and an address of 0x1000, which the arena cannot map.
    const std::vector<fault> faults = {
        {"missing file", false, [] {}},
        {"GetBlock fails", true, [] { vboard::media::fail_next("/dev/vb", 'B', 3, -1); }},
        {"address 0", true, [&] { vboard::media::script_next("/dev/vb", 'B', 5, phys_word(0)); }},
        {"unmappable address", true, [&] { vboard::media::script_next("/dev/vb", 'B', 5, phys_word(0x1000)); }},
        {"pool id fails", true, [] { vboard::media::fail_next("/dev/vb", 'B', 6, -1); }},
    };
    // Each row starts with the file removed or rewritten and an empty request log. Rows therefore
    // do not see one another's requests.
    for (const fault& f : faults) {
        SCOPED_TRACE(f.name);
        remove(file_.c_str());
        if (f.file) write_file(file_, pattern(kBlock));
        vboard::media::clear_requests();
        f.arm();
        testing::internal::CaptureStdout();
        EXPECT_EQ(nosig_picture_load(), -1);
        const std::string out = testing::internal::GetCapturedStdout();
        if (!f.file) {
            EXPECT_NE(out.find("open file -> nosig.yuv fail\n"), std::string::npos) << out;
        }
        EXPECT_EQ(blocks_held(), 0u);
        // Any release request (number 4) must carry a real handle. A load that failed before
        // getting a block must not release handle 0xFFFFFFFF.
        for (const vboard::media::request& r : vboard::media::requests_of("/dev/vb", 'B', 4)) {
            uint32_t handle = 0;
            memcpy(&handle, r.in.data(), sizeof handle);
            EXPECT_NE(handle, 0xFFFFFFFFu) << "released handle -1";
        }
        EXPECT_EQ(nosig_frame().stVFrame.u32PhyAddr[0], 0u);
        // Nothing loaded: neither declaring nor switching on reaches the library.
        vboard::media::clear_requests();
        // With nothing loaded, both calls return -1 before sending anything: no request 22 or 23
        // reaches /dev/vi.
        EXPECT_EQ(nosig_set_user_pic(0), -1);
        EXPECT_EQ(nosig_enable_user_pic(0), -1);
        EXPECT_TRUE(vboard::media::requests_of("/dev/vi", 'I', 22).empty());
        EXPECT_TRUE(vboard::media::requests_of("/dev/vi", 'I', 23).empty());

        // The next start, with the file in place, loads.
        write_file(file_, pattern(kBlock));
        EXPECT_EQ(nosig_picture_load(), 0);
        EXPECT_EQ(blocks_held(), 1u);
        nosig_picture_release();
        EXPECT_EQ(blocks_held(), 0u);
    }
}

}  // namespace
