// The board's audio capture as the library's encoder channels read it (LPCM
// packets of the capture's frames): tones per group, equal stamps across a
// device's channels, the signal rule and the board keys, a dropped frame and
// the 30-packet stream buffer. Waits end on frames of another group, never on
// a fixed sleep.
#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <vector>

#include "audio_oracle.h"
#include "capture/vx88xxx_comm.h"
#include "audio/vx88xxx_comm_audio.h"
#include "pipeline_fixture.h"
#include "vboard/board.h"
#include "vboard/media.h"

namespace {

struct frame {
    uint64_t stamp;
    std::vector<int16_t> samples;
};

class board_audio : public ::testing::Test {
protected:
    void SetUp() override {
        vboard::media::reset();
        ASSERT_EQ(start_small_sys(2), 0);
        for (const char* k : {"audio", "audio2.5", "input0.signal", "input1.signal"}) vboard::set_setting(k, "1");
        AIO_ATTR_S capture = {48000, 1, 1, 0, 1, 30, 1024, 8, 8, 0};
        ASSERT_EQ(VX88XXX_COMM_AUDIO_StartAi(2, 8, &capture, 0, 0, nullptr), 0);
        // Group 0: device 2 channels 4, 5 -> encoder channels 0, 1; group 1:
        // device 2 channels 6, 7 -> 2, 3.
        for (int c = 0; c < 4; ++c) {
            ASSERT_EQ(VX88XXX_COMM_AUDIO_AencBindAi(2, 4 + c, c), 0);
            ASSERT_EQ(VX_MPI_AENC_CreateChn(c, &attr_), 0);
        }
    }
    void TearDown() override {
        for (int c = 0; c < 4; ++c) {
            VX_MPI_AENC_DestroyChn(c);
            VX88XXX_COMM_AUDIO_AencUnbindAi(2, 4 + c, c);
        }
        EXPECT_EQ(VX88XXX_COMM_AUDIO_StopAi(2, 8, 0, 0), 0);
        for (const char* k : {"audio", "audio2.5", "input0.signal", "input1.signal"}) vboard::set_setting(k, "1");
        VX88XXX_COMM_SYS_Exit();
        vboard::media::reset();
    }

    // Waits for and reads the next frame of encoder channel `chn`.
    frame next(int chn) {
        const int fd = VX_MPI_AENC_GetFd(chn);
        for (int i = 0; i < 200; ++i) {
            struct pollfd p = {fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            AUDIO_STREAM_S s{};
            if (VX_MPI_AENC_GetStream(chn, &s, 0) != 0) continue;
            frame f{s.u64TimeStamp, std::vector<int16_t>(s.u32Len / 2)};
            memcpy(f.samples.data(), s.pStream, s.u32Len);
            VX_MPI_AENC_ReleaseStream(chn, &s);
            return f;
        }
        ADD_FAILURE() << "no frame on channel " << chn;
        return {};
    }
    // Whether a frame can be read from `chn` right now (it is read, and its
    // stamp kept in *stamp).
    bool readable(int chn, uint64_t* stamp = nullptr) {
        AUDIO_STREAM_S s{};
        if (VX_MPI_AENC_GetStream(chn, &s, 0) != 0) return false;
        if (stamp) *stamp = s.u64TimeStamp;
        EXPECT_EQ(VX_MPI_AENC_ReleaseStream(chn, &s), 0);
        return true;
    }
    // Lets n frames of group 1's left channel pass: the board's clock.
    void pass(int n) {
        for (int i = 0; i < n; ++i) next(2);
    }

    uint32_t word_ = 0;
    AENC_CHN_ATTR_S attr_ = {23, 1024, 30, &word_};
};

TEST_F(board_audio, each_channel_has_its_tone_and_a_device_one_stamp) {
    // The channels were created one after the other: start both from now.
    while (readable(0) || readable(1)) {
    }
    std::vector<frame> left, right;
    for (int i = 0; i < 8; ++i) left.push_back(next(0));
    while (right.size() < left.size()) right.push_back(next(1));
    // The right channel may have started a frame later or earlier; match by stamp.
    size_t matched = 0;
    for (const frame& l : left)
        for (const frame& r : right)
            if (l.stamp == r.stamp) ++matched;
    EXPECT_GE(matched, 6u);
    for (size_t i = 1; i < left.size(); ++i) {
        const uint64_t step = left[i].stamp - left[i - 1].stamp;
        EXPECT_TRUE(step == 21333 || step == 21334) << step;
    }
    // -12 dBFS, continuous across frames: the joined frames hold one clean tone.
    std::vector<int16_t> l, r;
    for (const frame& f : left) l.insert(l.end(), f.samples.begin(), f.samples.end());
    for (const frame& f : right) r.insert(r.end(), f.samples.begin(), f.samples.end());
    EXPECT_EQ(l.size(), 8u * 1024);
    int peak = 0;
    for (int16_t s : l) peak = std::max(peak, std::abs(int(s)));
    EXPECT_NEAR(peak, 8231, 1);
    EXPECT_GT(tone_db(l, 440, 48000) - tone_db(l, 1000, 48000), 40);
    EXPECT_GT(tone_db(r, 1000, 48000) - tone_db(r, 440, 48000), 40);
    std::vector<int16_t> g1;
    for (int i = 0; i < 8; ++i) {
        const frame f = next(2);
        g1.insert(g1.end(), f.samples.begin(), f.samples.end());
    }
    EXPECT_GT(tone_db(g1, 550, 48000) - tone_db(g1, 440, 48000), 30);
    const uint32_t tones[][3] = {{2, 4, 440}, {2, 5, 1000}, {2, 6, 550}, {2, 7, 1250}, {1, 0, 660},
                                 {1, 1, 1500}, {0, 0, 770}, {0, 1, 1750}, {0, 3, 260}};
    for (const auto& t : tones) EXPECT_EQ(vboard::media::audio_tone_hz(t[0], t[1]), t[2]);
}

TEST_F(board_audio, signal_and_keys_stop_delivery_a_dropped_frame_leaves_a_gap) {
    struct row {
        const char* key;
        bool left, right;  // group 0 delivers on that side
    };
    const row rows[] = {
        {"input0.signal", false, false},
        {"audio2.5", true, false},
    };
    // Each channel's packets come from its own fetch thread, a little apart:
    // a side delivers when, over the next four frames of group 1, it hands
    // out a frame captured after the key changed.
    auto delivers_since = [this](int chn, uint64_t since) {
        bool seen = false;
        for (int i = 0; i < 4 && !seen; ++i) {
            next(2);
            uint64_t stamp = 0;
            while (readable(chn, &stamp)) seen = seen || stamp >= since;
        }
        return seen;
    };
    for (const row& r : rows) {
        vboard::set_setting(r.key, "0");
        const uint64_t off = vboard::media::pts_now_us();
        EXPECT_EQ(delivers_since(0, off), r.left) << r.key;
        EXPECT_EQ(delivers_since(1, off), r.right) << r.key;
        vboard::set_setting(r.key, "1");
    }
    // The whole board's audio off for at least three frame times of the board's
    // clock: nothing captured meanwhile is delivered, then or afterwards (what
    // waits was captured before).
    vboard::set_setting("audio", "0");
    const uint64_t off = vboard::media::pts_now_us();
    while (vboard::media::pts_now_us() < off + 3 * 21334) {
    }
    for (int c = 0; c < 4; ++c) {
        uint64_t stamp = 0;
        while (readable(c, &stamp)) EXPECT_LT(stamp, off) << c;
    }
    vboard::set_setting("audio", "1");
    EXPECT_GT(next(2).stamp, off + 2 * 21333);

    // A dropped frame (one not yet due when marked) leaves exactly one gap of
    // two frame times in the channel's stamps; every other step is one frame.
    uint64_t last = next(0).stamp;
    const uint64_t marked = vboard::media::pts_now_us();
    vboard::media::audio_drop_next(2, 4);
    int gaps = 0;
    while (last < marked + 4 * 21334) {
        const uint64_t stamp = next(0).stamp;
        const uint64_t step = stamp - last;
        if (step == 42666 || step == 42667)
            ++gaps;
        else
            EXPECT_TRUE(step == 21333 || step == 21334) << step;
        last = stamp;
    }
    EXPECT_EQ(gaps, 1);
}

// Statistics word of encoder channel 0 the library last reported.
uint32_t aenc_stat_word(int word) {
    std::vector<uint32_t> st;
    return vboard::media::aenc_stat(0, st) ? st[static_cast<size_t>(word)] : 0;
}

TEST_F(board_audio, beyond_the_stream_buffer_new_packets_are_dropped_and_counted) {
    next(0);
    while (readable(0) || readable(2)) {  // both start empty
    }
    const uint32_t before = aenc_stat_word(3);  // packets the full buffer refused
    pass(40);
    int waiting = 0;
    while (readable(0)) ++waiting;
    EXPECT_GE(waiting, 29);  // a buffer of 30 holds 29
    EXPECT_LE(waiting, 31);
    // Channel 0 captured what channel 2 did, give or take the frame or two its
    // own fetch thread may lag: what did not fit was refused and counted.
    const uint32_t refused = aenc_stat_word(3) - before;
    EXPECT_GE(refused, 5u);
    EXPECT_GE(waiting + static_cast<int>(refused), 38);
    EXPECT_EQ(vboard::media::aenc_dropped(0), 0u) << "the library kept up with the capture";
}

}  // namespace
