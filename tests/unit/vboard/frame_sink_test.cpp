// The board's frame sink: an encoder channel's frames land in "venc<chn>.<ext>"
// exactly as its ring holds them (a full ring's drops left out), the file goes on
// across a restart of the channel and decodes; nothing is written without the
// folder; the per-file limit ends a file cleanly. Pictures go straight to the
// encoder channel (below the board's public interface), so no capture timing is
// involved: video_settle() returns once the channel wrote its files.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/command_output.h"
#include "vboard/board.h"
#include "vboard/media.h"
#include "venc_dev.h"
#include "video_picture.h"

namespace {

namespace fs = std::filesystem;
namespace vm = vboard::media;

std::string sink_dir() { return vboard::root() + "/tmp/frame_sink"; }
std::string sink_file(const std::string& name) { return sink_dir() + "/" + name; }

std::vector<uint8_t> slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// What the ring took: its NAL units (or JPEG pictures) one after the other.
std::vector<uint8_t> ring_bytes(int chn) {
    std::vector<uint8_t> all;
    for (const auto& nal : vm::venc_written(chn)) all.insert(all.end(), nal.begin(), nal.end());
    return all;
}

struct codec_case {
    uint32_t payload;
    uint32_t rc_mode;
    const char* file;    // the sink's name for encoder channel 5
    const char* format;  // ffprobe's demuxer
};

// One encoder channel of the board, created and started through "/dev/venc".
class encoder {
public:
    encoder(int chn, const codec_case& c, int width, int height, uint32_t kbps) : chn_(chn) {
        fd_ = plat_open("/dev/venc", O_RDWR);
        EXPECT_GE(fd_, 0);
        int32_t bind = chn;
        EXPECT_EQ(plat_ioctl(fd_, VENC_BIND_FD, &bind), 0);
        VENC_CHN_ATTR_S a{};
        a.enType = c.payload;
        a.u32Width = width;
        a.u32Height = height;
        a.u32BufSize = width * height * 2;
        a.enRcMode = c.rc_mode;
        uint32_t* w = a.au32Rc;
        if (c.payload == PT_MJPEG)
            w[0] = 1, w[1] = 30, w[2] = 30, w[3] = kbps, w[4] = 1;
        else
            w[0] = 3, w[1] = 1, w[2] = 30, w[3] = 30, w[4] = kbps, w[5] = 1;  // GOP 3
        EXPECT_EQ(plat_ioctl(fd_, VENC_CREATE_CHN, &a), 0);
        EXPECT_EQ(plat_ioctl(fd_, VENC_START_RECV, nullptr), 0);
        width_ = width;
        height_ = height;
    }
    ~encoder() {
        plat_ioctl(fd_, VENC_DESTROY_CHN, nullptr);
        plat_close(fd_);
    }
    // n test pictures; returns once the channel encoded and wrote them all.
    void feed(int n) {
        for (int i = 0; i < n; ++i) {
            auto p = std::make_shared<vm::picture>(width_, height_);
            vm::draw_test_picture(*p, next_++, 0);
            vm::venc().take(chn_, p);
        }
        vm::video_settle();
    }

private:
    int chn_;
    int fd_ = -1;
    int width_ = 0, height_ = 0;
    uint32_t next_ = 0;
};

class frame_sink_test : public ::testing::Test {
protected:
    void SetUp() override {
        vm::reset();
        fs::remove_all(sink_dir());
        vm::frame_sink_close();  // forget the last look at the folder
    }
    void TearDown() override {
        vm::frame_sink_close();
        vm::frame_sink_set_limit(0);
        vm::venc_set_ring_bytes(0);
        fs::remove_all(sink_dir());
    }
    static void make_folder() {
        fs::create_directories(sink_dir());
        vm::frame_sink_close();
    }
};

const codec_case kCodecs[] = {
    {PT_H264, VENC_RC_MODE_H264CBR, "venc5.h264", "h264"},
    {PT_H265, VENC_RC_MODE_H265CBR, "venc5.h265", "hevc"},
    {PT_MJPEG, VENC_RC_MODE_MJPEGCBR, "venc5.mjpeg", "mjpeg"},
};

TEST_F(frame_sink_test, channel_frames_land_whole_and_go_on_across_a_restart) {
    make_folder();
    for (const codec_case& c : kCodecs) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> want;
        {
            encoder e(5, c, 128, 96, 500);
            e.feed(4);
            want = ring_bytes(5);
        }
        {
            encoder again(5, c, 128, 96, 500);  // the channel's ring and counters start anew
            again.feed(3);
            std::vector<uint8_t> more = ring_bytes(5);
            want.insert(want.end(), more.begin(), more.end());
        }
        vm::frame_sink_close();
        ASSERT_FALSE(want.empty());
        EXPECT_TRUE(slurp(sink_file(c.file)) == want);
        EXPECT_EQ(command_output("ffprobe -v error -f " + std::string(c.format) +
                      " -count_frames -show_entries stream=nb_read_frames -of csv=p=0 " + sink_file(c.file)),
                  "7\n");
    }
}

TEST_F(frame_sink_test, frames_a_full_ring_drops_stay_out) {
    make_folder();
    vm::venc_set_ring_bytes(16 * 1024);
    encoder e(5, kCodecs[0], 320, 240, 3000);
    e.feed(40);  // nobody fetches
    EXPECT_GT(vm::venc_dropped(5), 0u);
    vm::frame_sink_close();
    EXPECT_TRUE(slurp(sink_file("venc5.h264")) == ring_bytes(5));
}

TEST_F(frame_sink_test, nothing_without_the_folder) {
    {
        encoder e(5, kCodecs[0], 128, 96, 500);
        e.feed(3);
        EXPECT_FALSE(ring_bytes(5).empty());
    }
    const std::vector<uint8_t> b = bytes_of("abc");
    vm::frame_sink_write("own.bin", b.data(), b.size());
    EXPECT_FALSE(fs::exists(sink_dir()));
}

TEST_F(frame_sink_test, fresh_per_process_then_appended_and_plain_names_only) {
    make_folder();
    {
        std::ofstream old(sink_file("own.bin"), std::ios::binary);
        old << "left over from an earlier run";
    }
    const std::vector<uint8_t> a = bytes_of("first"), b = bytes_of("+more");
    vm::frame_sink_write("own.bin", a.data(), a.size());
    vm::frame_sink_close();
    vm::frame_sink_write("own.bin", b.data(), b.size());
    vm::frame_sink_close();
    EXPECT_TRUE(slurp(sink_file("own.bin")) == bytes_of("first+more"));
    for (const char* name : {"", ".", "..", "../escape.bin", "sub/x.bin"}) {
        vm::frame_sink_write(name, a.data(), a.size());
        EXPECT_FALSE(fs::exists(vboard::root() + "/tmp/escape.bin")) << name;
    }
    vm::frame_sink_close();
    EXPECT_EQ(std::distance(fs::directory_iterator(sink_dir()), fs::directory_iterator()), 1);
}

TEST_F(frame_sink_test, limit_ends_the_file_without_a_gap) {
    make_folder();
    vm::frame_sink_set_limit(10);
    const std::vector<uint8_t> six = bytes_of("123456"), four = bytes_of("7890"), one = bytes_of("x");
    vm::frame_sink_write("cap.bin", six.data(), six.size());
    vm::frame_sink_write("cap.bin", six.data(), six.size());  // 12 > 10: refused, and so is all after
    vm::frame_sink_write("cap.bin", four.data(), four.size());
    vm::frame_sink_close();
    vm::frame_sink_write("cap.bin", one.data(), one.size());
    vm::frame_sink_write("other.bin", four.data(), four.size());  // the limit is per file
    vm::frame_sink_close();
    EXPECT_TRUE(slurp(sink_file("cap.bin")) == bytes_of("123456"));
    EXPECT_TRUE(slurp(sink_file("other.bin")) == bytes_of("7890"));
}

}  // namespace
