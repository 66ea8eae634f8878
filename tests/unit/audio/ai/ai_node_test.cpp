// The board's "/dev/ai" through raw requests: attributes, enable state, the
// frame pool, channels, frames at the device's rate, width and mode, waits,
// held blocks and the stored words.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mkp_ai.h"
#include "platform/platform.h"
#include "vboard/board.h"
#include "vboard/media.h"

namespace {

namespace media = vboard::media;

// Reads CLOCK_MONOTONIC and returns it in microseconds, so time measured with it does not move
// when the wall clock is changed. For example, 3 s plus 250000000 ns gives 3250000.
int64_t mono_us() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Level of frequency hz in x (Goertzel), relative to full scale.
double level_at(const std::vector<double>& x, double hz, double rate) {
    // Runs the Goertzel recurrence, with c = 2·cos(2π·hz/rate). For example, at a rate of 16000
    // and 4000 Hz, c = 2·cos(π/2) = 0. Each step needs only the last two states, s1 and s2.
    double s1 = 0, s2 = 0, c = 2 * std::cos(2 * M_PI * hz / rate);
    for (double v : x) {
        double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // p is the squared magnitude of the DFT bin at hz. Its root divided by the sample count is
    // half the amplitude of a matching sine: a sine of amplitude 0.25 (about -12 dBFS) gives about
    // 0.125. This is why the caller doubles the result before taking decibels.
    double p = s1 * s1 + s2 * s2 - c * s1 * s2;
    return std::sqrt(p) / x.size();
}

// Every test starts from a reset board with the signal on for input groups 0 to 3. Descriptors
// made through fd() are collected so TearDown can close them.
class ai_node : public ::testing::Test {
protected:
    void SetUp() override {
        media::reset();
        // WaitsHeldBlocksAndTheSignalRule switches one group's signal off. Setting all four to 1
        // here and in TearDown keeps a failed test from leaving a group without signal for the
        // next one.
        for (int g = 0; g < 4; ++g) vboard::set_setting("input" + std::to_string(g) + ".signal", "1");
    }
    void TearDown() override {
        // The descriptors are closed first, then the signals are restored and the board reset, so
        // the next test meets the same state that SetUp builds.
        for (int fd : fds_) plat_close(fd);
        for (int g = 0; g < 4; ++g) vboard::set_setting("input" + std::to_string(g) + ".signal", "1");
        media::reset();
    }
    // Binds a fresh descriptor to index dev·20 + chn; for example, device 1 channel 2 is index 22.
    // It uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    int fd(int dev, int chn) {
        int f = plat_open("/dev/ai", O_RDWR);
        EXPECT_GE(f, 0);
        VX_U32 index = dev * 20 + chn;
        EXPECT_EQ(plat_ioctl(f, AI_BIND_CHN, &index), 0);
        fds_.push_back(f);
        return f;
    }
    // Only rate, width, mode, frame count and points per frame vary. The remaining fields are
    // fixed at 1, 1, 2, 2, 0 for every test in this file.
    static AIO_ATTR_S attr(VX_U32 rate, VX_U32 width, VX_U32 mode, VX_U32 frames, VX_U32 points) {
        return AIO_ATTR_S{rate, width, 1, mode, 1, frames, points, 2, 2, 0};
    }
    // Sets attributes, enables the device and its channel 0.
    int start(int dev, const AIO_ATTR_S& a) {
        // The order matters: attributes, then device enable, then channel enable.
        // AttributesEnableStateAndPool shows that AI_ENABLE is refused while no attributes are
        // set.
        int d = fd(dev, 0);
        AIO_ATTR_S copy = a;
        EXPECT_EQ(plat_ioctl(d, AI_SET_PUB_ATTR, &copy), 0);
        EXPECT_EQ(plat_ioctl(d, AI_ENABLE, nullptr), 0);
        EXPECT_EQ(plat_ioctl(d, AI_ENABLE_CHN, nullptr), 0);
        return d;
    }
    // The request is zeroed first so no frame from an earlier call survives in it. ms is the wait:
    // 0 polls, 5 waits five milliseconds, and -1 is used where a frame is expected to come.
    static int get(int d, AI_FRAME_REQ_S* req, int ms) {
        memset(req, 0, sizeof *req);
        req->s32MilliSec = ms;
        return plat_ioctl(d, AI_GET_FRAME, req);
    }
    // Only the frame descriptor from the request is handed back; the rest of the release record
    // stays zero.
    static int release(int d, const AI_FRAME_REQ_S& req) {
        AI_FRAME_REL_S rel;
        memset(&rel, 0, sizeof rel);
        rel.stFrame = req.stFrame;
        return plat_ioctl(d, AI_RELEASE_FRAME, &rel);
    }
    // Each descriptor opened by fd() is kept here. WaitsHeldBlocksAndTheSignalRule empties this
    // after its mid-test reset.
    std::vector<int> fds_;
};

}  // namespace

TEST_F(ai_node, AttributesEnableStateAndPool) {
    int d = fd(1, 0);
    AIO_ATTR_S a{};
    // With no attributes set yet, both the query and the enable return 0xA0158007.
    EXPECT_EQ(plat_ioctl(d, AI_GET_PUB_ATTR, &a), (int)0xA0158007);  // nothing set yet
    EXPECT_EQ(plat_ioctl(d, AI_ENABLE, nullptr), (int)0xA0158007);
    // Each accepted set replaces the previous one, so after eleven good rates and five refused
    // ones the query returns 96000.
    for (VX_U32 rate : {8000u, 11025u, 12000u, 16000u, 22050u, 24000u, 32000u, 44100u, 48000u, 64000u, 96000u}) {
        a = attr(rate, 1, 0, 30, 1024);
        EXPECT_EQ(plat_ioctl(d, AI_SET_PUB_ATTR, &a), 0) << rate;
    }
    // Zero, near misses such as 7999 and 44000, and 192000 are all refused with 0xA0158003, and
    // they leave the stored rate unchanged.
    for (VX_U32 rate : {0u, 7999u, 12345u, 44000u, 192000u}) {
        a = attr(rate, 1, 0, 30, 1024);
        EXPECT_EQ(plat_ioctl(d, AI_SET_PUB_ATTR, &a), (int)0xA0158003) << rate;
    }
    AIO_ATTR_S back{};
    ASSERT_EQ(plat_ioctl(d, AI_GET_PUB_ATTR, &back), 0);
    EXPECT_EQ(back.enSamplerate, 96000u);  // the last accepted
    // Before the device is enabled, the pool query returns 0xA0158005.
    EXPECT_EQ(plat_ioctl(d, AI_GET_POOL, &back), (int)0xA0158005);
    ASSERT_EQ(plat_ioctl(d, AI_ENABLE, nullptr), 0);
    EXPECT_EQ(plat_ioctl(d, AI_ENABLE, nullptr), 0);
    VX_S32 pool = -1;
    ASSERT_EQ(plat_ioctl(d, AI_GET_POOL, &pool), 0);
    EXPECT_EQ(pool, media::ai_device_pool(1));
    EXPECT_GE(pool, 0);
    EXPECT_TRUE(media::ai_device_enabled(1));
    // Channels below u32ChnCnt only; repeats answer 0.
    int c1 = fd(1, 1), c2 = fd(1, 2);
    // With attr's fixed fields, channel 2 lies past the channel limit and is refused with
    // 0xA0158002, while channel 1 is accepted.
    EXPECT_EQ(plat_ioctl(c2, AI_ENABLE_CHN, nullptr), (int)0xA0158002);
    EXPECT_EQ(plat_ioctl(c1, AI_ENABLE_CHN, nullptr), 0);
    EXPECT_EQ(plat_ioctl(c1, AI_ENABLE_CHN, nullptr), 0);
    EXPECT_TRUE(media::ai_channel_enabled(1, 1));
    // The two enabled objects are device 1 and its channel 1.
    EXPECT_EQ(media::ai_enabled_objects(), 2u);
    EXPECT_EQ(plat_ioctl(c1, AI_DISABLE_CHN, nullptr), 0);
    EXPECT_EQ(plat_ioctl(c1, AI_DISABLE_CHN, nullptr), 0);
    EXPECT_EQ(plat_ioctl(d, AI_DISABLE, nullptr), 0);
    EXPECT_EQ(plat_ioctl(d, AI_DISABLE, nullptr), 0);
    // Disabling the device gives up its pool: the board reports -1 and no enabled objects.
    EXPECT_EQ(media::ai_device_pool(1), -1);
    EXPECT_EQ(media::ai_enabled_objects(), 0u);
    // An unbound descriptor and a bad index.
    int raw = plat_open("/dev/ai", O_RDWR);
    fds_.push_back(raw);
    // A descriptor never bound returns 0xA0158010. Index 60 is refused with the same 0xA0158003
    // given to bad rates.
    EXPECT_EQ(plat_ioctl(raw, AI_ENABLE, nullptr), (int)0xA0158010);
    VX_U32 index = 60;
    EXPECT_EQ(plat_ioctl(raw, AI_BIND_CHN, &index), (int)0xA0158003);
}

TEST_F(ai_node, FramesFollowTheDeviceRateWidthAndMode) {
    struct Case {
        VX_U32 rate, width, mode, points;
    } const cases[] = {{16000, 1, 0, 320}, {8000, 0, 0, 160}, {48000, 2, 0, 1024}, {44100, 1, 1, 1024}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.rate) + " width " + std::to_string(k.width) + " mode " + std::to_string(k.mode));
        // Each case resets the board, so the pool, the sequence numbers and the tone start afresh.
        media::reset();
        // 200 frames queue: a stalled test loses none, so the tone runs on unbroken.
        int d = start(2, attr(k.rate, k.width, k.mode, 200, k.points));
        // Sample size is width 0 → 1 byte, 1 → 2 bytes, 2 → 4 bytes. For example, 48000 Hz at
        // width 2 with 1024 points gives 4096 bytes per plane.
        const VX_U32 bytes = k.width == 0 ? 1 : k.width == 1 ? 2 : 4;
        std::vector<double> plane[2];
        uint64_t prev_stamp = 0;
        VX_U32 prev_seq = 0;
        for (int i = 0; i < 8; ++i) {
            AI_FRAME_REQ_S req;
            ASSERT_EQ(get(d, &req, -1), 0);
            const AUDIO_FRAME_S& fr = req.stFrame;
            EXPECT_EQ(fr.enBitwidth, k.width);
            EXPECT_EQ(fr.enSoundmode, k.mode);
            ASSERT_EQ(fr.u32Len, k.points * bytes);
            EXPECT_EQ(fr.u32PoolId[0], (VX_U32)media::ai_device_pool(2));
            if (i > 0) {
                // Sequence numbers rise by one per frame. Timestamps are spaced by points·1e6/rate
                // µs; for example, 1024 points at 44100 Hz is 23219.95 µs, with 1 µs allowed
                // either side.
                EXPECT_EQ(fr.u32Seq, prev_seq + 1);
                const double period = double(k.points) * 1e6 / k.rate;
                EXPECT_NEAR(double(fr.u64TimeStamp - prev_stamp), period, 1.0);
            }
            prev_stamp = fr.u64TimeStamp;
            prev_seq = fr.u32Seq;
            // Mode 1 gives two planes, each u32Len bytes at its own physical address, and
            // arena_ptr maps each one for reading.
            for (VX_U32 p = 0; p < (k.mode ? 2u : 1u); ++p) {
                const auto* src = static_cast<const uint8_t*>(media::arena_ptr(fr.u32PhyAddr[p], fr.u32Len));
                ASSERT_NE(src, nullptr);
                for (VX_U32 s = 0; s < k.points; ++s) {
                    double v;
                    if (bytes == 1) {
                        // Each sample is put on the 16-bit scale. An 8-bit value times 256 becomes
                        // the high byte. A 32-bit word must have a zero low byte, and dividing it
                        // by 256 brings it back, so 0x00100000 becomes 4096.
                        v = static_cast<int8_t>(src[s]) * 256.0;  // the high byte
                    } else if (bytes == 2) {
                        int16_t w;
                        memcpy(&w, src + 2 * s, 2);
                        v = w;
                    } else {
                        int32_t w;
                        memcpy(&w, src + 4 * s, 4);
                        EXPECT_EQ(w % 256, 0);
                        v = w / 256.0;
                    }
                    // Dividing by 32768 gives full scale 1.0, so level_at's result compares
                    // directly with dBFS.
                    plane[p].push_back(v / 32768.0);
                }
            }
            ASSERT_EQ(release(d, req), 0);
        }
        for (VX_U32 p = 0; p < (k.mode ? 2u : 1u); ++p) {
            const double hz = media::audio_tone_hz(2, p);
            const double at = level_at(plane[p], hz, k.rate);
            // 2·at is the tone's amplitude; 0.25 gives 20·log10(0.25) ≈ -12.04. The level 150 Hz
            // away must be under a tenth of the tone level.
            EXPECT_NEAR(20 * std::log10(2 * at), -12.0, 0.5);  // the capture's -12 dBFS tone
            EXPECT_LT(level_at(plane[p], hz + 150, k.rate), at / 10);
        }
        // All eight frames were released, so the device pool has no block in use.
        EXPECT_EQ(media::vb_blocks_in_use(media::ai_device_pool(2)), 0u);
    }
}

TEST_F(ai_node, WaitsHeldBlocksAndTheSignalRule) {
    // 4096 points at 8000 Hz: a frame every 512 ms, the first one 512 ms after enable.
    const int64_t t0 = mono_us();
    int d = start(0, attr(8000, 1, 0, 2, 4096));
    AI_FRAME_REQ_S req;
    // A zero wait returns either a frame that was already due on a slow machine, or 0xA015800E.
    int ret = get(d, &req, 0);
    if (ret == 0) {
        EXPECT_GE(mono_us() - t0, 512000);  // a busy machine: only once it was due
        ASSERT_EQ(release(d, req), 0);
    } else {
        EXPECT_EQ(ret, (int)0xA015800E);
    }
    const int64_t t1 = mono_us();
    // A 5 ms wait either catches a frame or returns 0xA015800E after at least 5000 µs.
    ret = get(d, &req, 5);
    if (ret == 0) {
        ASSERT_EQ(release(d, req), 0);
    } else {
        EXPECT_EQ(ret, (int)0xA015800E);
        EXPECT_GE(mono_us() - t1, 5000);  // it waited its 5 ms
    }
    // fds_ is emptied so that TearDown does not close the descriptor opened before this reset.
    media::reset();
    fds_.clear();
    // Two blocks, one frame every 10 ms: both held, the third frame finds no block.
    d = start(0, attr(8000, 1, 0, 2, 80));
    AI_FRAME_REQ_S a, b, c;
    ASSERT_EQ(get(d, &a, -1), 0);
    ASSERT_EQ(get(d, &b, -1), 0);
    const int pool = media::ai_device_pool(0);
    EXPECT_EQ(media::vb_blocks_in_use(pool), 2u);
    // With both blocks held, the -1 request returns 0xA015800C instead of waiting.
    EXPECT_EQ(get(d, &c, -1), (int)0xA015800C);
    // Disabling while blocks are held is refused with 0xA0158012, and the device stays enabled.
    EXPECT_EQ(plat_ioctl(d, AI_DISABLE, nullptr), (int)0xA0158012);  // blocks held
    EXPECT_TRUE(media::ai_device_enabled(0));
    ASSERT_EQ(release(d, a), 0);
    // A frame released once cannot be released again, and after that one release the next get
    // succeeds.
    EXPECT_NE(release(d, a), 0);  // not held twice
    ASSERT_EQ(get(d, &c, -1), 0);
    ASSERT_EQ(release(d, b), 0);
    ASSERT_EQ(release(d, c), 0);
    // No signal on the device's group: nothing comes.
    vboard::set_setting("input" + std::to_string(media::audio_group_of(0, 0)) + ".signal", "0");
    EXPECT_EQ(get(d, &c, 60), (int)0xA015800E);
    vboard::set_setting("input" + std::to_string(media::audio_group_of(0, 0)) + ".signal", "1");
    ASSERT_EQ(get(d, &c, -1), 0);
    ASSERT_EQ(release(d, c), 0);
    // Every block has been released, so both disables now succeed.
    EXPECT_EQ(plat_ioctl(d, AI_DISABLE_CHN, nullptr), 0);
    EXPECT_EQ(plat_ioctl(d, AI_DISABLE, nullptr), 0);
}

TEST_F(ai_node, StoredWords) {
    int d = start(2, attr(48000, 1, 0, 30, 1024));
    AI_CHN_PARAM_S p{7}, q{};
    // The channel parameter and the track mode are stored and read back unchanged.
    EXPECT_EQ(plat_ioctl(d, AI_SET_CHN_PARAM, &p), 0);
    EXPECT_EQ(plat_ioctl(d, AI_GET_CHN_PARAM, &q), 0);
    EXPECT_EQ(q.u32Param, 7u);
    VX_U32 mode = 5, back = 0;
    EXPECT_EQ(plat_ioctl(d, AI_SET_TRACK_MODE, &mode), 0);
    EXPECT_EQ(plat_ioctl(d, AI_GET_TRACK_MODE, &back), 0);
    EXPECT_EQ(back, 5u);
    AUDIO_SAVE_FILE_INFO_S dump{}, got{};
    dump.bCfg = 1;
    strcpy(dump.aFilePath, "/tmp/");
    dump.u32FileSize = 1;
    EXPECT_EQ(plat_ioctl(d, AI_SAVE_FILE, &dump), 0);
    EXPECT_EQ(plat_ioctl(d, AI_QUERY_FILE, &got), 0);
    // The query returns the save request byte for byte as it was set.
    EXPECT_EQ(memcmp(&got, &dump, sizeof dump), 0);
    dump.bCfg = 0;
    // Changing the stored request on the board side shows up in the next query.
    media::ai_set_dump_request(2, 0, &dump);
    EXPECT_EQ(plat_ioctl(d, AI_QUERY_FILE, &got), 0);
    EXPECT_EQ(got.bCfg, 0u);
    // The log keeps the records the library sends.
    VX_S32 vol = -6;
    EXPECT_EQ(plat_ioctl(d, AI_SET_VQE_VOLUME, &vol), 0);
    // requests_of lists the logged 'Z' 20 records. There is exactly one here, and its first four
    // bytes carry the -6 sent.
    auto log = media::requests_of("/dev/ai", 'Z', 20);
    ASSERT_EQ(log.size(), 1u);
    VX_S32 logged;
    memcpy(&logged, log[0].in.data(), 4);
    EXPECT_EQ(logged, -6);
}
