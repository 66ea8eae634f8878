// The board's "/dev/ao" through raw requests: attributes and states, the
// stored words, the sink queue that plays at the device's rate or by steps,
// waits on a full queue, the stall and readiness knobs, the tap and the files.
#include <fcntl.h>
#include <time.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mkp_ao.h"
#include "platform/platform.h"
#include "vboard/board.h"
#include "vboard/media.h"

namespace {

namespace media = vboard::media;

// Microseconds on the monotonic clock, used to bound how long a send blocked; for example, 3 s and
// 250000 ns give 3000250.
int64_t mono_us() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Every descriptor from fd() is kept in fds_ so that TearDown closes them all before resetting the
// board, and SetUp's reset gives each test a fresh board.
class ao_node : public ::testing::Test {
protected:
    void SetUp() override { media::reset(); }
    void TearDown() override {
        for (int fd : fds_) plat_close(fd);
        media::reset();
    }
    // Binds the descriptor to a single index, dev * 20 + chn, so device 1 channel 7 is index 27.
    // Device-level requests go through a descriptor bound to channel 0.
    int fd(int dev, int chn) {
        int f = plat_open("/dev/ao", O_RDWR);
        EXPECT_GE(f, 0);
        VX_U32 index = dev * 20 + chn;
        EXPECT_EQ(plat_ioctl(f, AO_BIND_CHN, &index), 0);
        fds_.push_back(f);
        return f;
    }
    // Only the rate, width, sound mode, queue depth in frames and points per frame vary; the other
    // fields stay fixed.
    static AIO_ATTR_S attr(VX_U32 rate, VX_U32 width, VX_U32 mode, VX_U32 frames, VX_U32 points) {
        return AIO_ATTR_S{rate, width, 1, mode, 1, frames, points, 2, 2, 0};
    }
    // Attributes, device and channel on; the channel's descriptor.
    int start(int dev, int chn, const AIO_ATTR_S& a) {
        // The attributes and the device enable go through the channel-0 descriptor, so they are
        // set before the device is turned on. Channel 0 reuses that descriptor, and any other
        // channel gets a second one.
        int d = fd(dev, 0);
        AIO_ATTR_S copy = a;
        EXPECT_EQ(plat_ioctl(d, AO_SET_PUB_ATTR, &copy), 0);
        EXPECT_EQ(plat_ioctl(d, AO_ENABLE, nullptr), 0);
        int c = chn == 0 ? d : fd(dev, chn);
        EXPECT_EQ(plat_ioctl(c, AO_ENABLE_CHN, nullptr), 0);
        return c;
    }
    // One frame of `len` bytes per sound channel, filled from `seq`.
    int send(int c, uint32_t seq, uint32_t len, int ms, int planes = 1) {
        // The buffers live in bufs_ until the fixture is destroyed, so the addresses placed in the
        // request stay valid for the rest of the test.
        bufs_.emplace_back(std::vector<uint8_t>(len), std::vector<uint8_t>(len));
        auto& b = bufs_.back();
        for (uint32_t i = 0; i < len; ++i) {
            // The byte patterns depend on seq so that played frames can be told apart: for seq 2,
            // byte 3 is 17 on the first plane and 26 on the second, and values wrap at 256.
            b.first[i] = static_cast<uint8_t>(seq * 7 + i);
            b.second[i] = static_cast<uint8_t>(seq * 11 + i + 1);
        }
        AO_FRAME_REQ_S rec;
        memset(&rec, 0, sizeof rec);
        rec.stFrame.enBitwidth = AUDIO_BIT_WIDTH_16;
        rec.stFrame.enSoundmode = planes == 2 ? AUDIO_SOUND_MODE_STEREO : AUDIO_SOUND_MODE_MONO;
        rec.stFrame.pVirAddr[0] = b.first.data();
        rec.stFrame.pVirAddr[1] = planes == 2 ? b.second.data() : nullptr;
        rec.stFrame.u64TimeStamp = 1000ull * seq + 5;
        rec.stFrame.u32Seq = seq;
        rec.stFrame.u32Len = len;
        // ms is the wait on a full queue: 0 answers at once, a positive count waits that long, and
        // -1 waits until a slot frees.
        rec.s32MilliSec = ms;
        return plat_ioctl(c, AO_SEND_FRAME, &rec);
    }
    std::vector<int> fds_;
    std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> bufs_;
};

// Reads the whole file under the board root; a missing file yields an empty vector, which then
// fails the comparison.
std::vector<uint8_t> file_bytes(const std::string& name) {
    std::ifstream f(vboard::root() + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

TEST_F(ao_node, AttributesStatesAndStoredWords) {
    int d = fd(1, 0);
    AIO_ATTR_S a{};
    // Before any attributes are set, both reading them and enabling the device fail with the same
    // code.
    EXPECT_EQ(plat_ioctl(d, AO_GET_PUB_ATTR, &a), (int)0xA0168007);
    EXPECT_EQ(plat_ioctl(d, AO_ENABLE, nullptr), (int)0xA0168007);
    AIO_ATTR_S set = attr(48000, AUDIO_BIT_WIDTH_16, AUDIO_SOUND_MODE_STEREO, 30, 1024);
    ASSERT_EQ(plat_ioctl(d, AO_SET_PUB_ATTR, &set), 0);
    ASSERT_EQ(plat_ioctl(d, AO_GET_PUB_ATTR, &a), 0);
    EXPECT_EQ(memcmp(&a, &set, sizeof a), 0);
    // Enabling twice succeeds both times, and disabling twice below does too.
    EXPECT_EQ(plat_ioctl(d, AO_ENABLE, nullptr), 0);
    EXPECT_EQ(plat_ioctl(d, AO_ENABLE, nullptr), 0);
    EXPECT_TRUE(media::ao_device_enabled(1));
    EXPECT_EQ(plat_ioctl(d, AO_CLR_PUB_ATTR, nullptr), (int)0xA0168012); // busy while enabled
    EXPECT_EQ(plat_ioctl(d, AO_DISABLE, nullptr), 0);
    EXPECT_EQ(plat_ioctl(d, AO_DISABLE, nullptr), 0);
    EXPECT_EQ(plat_ioctl(d, AO_CLR_PUB_ATTR, nullptr), 0);
    // Clearing the attributes returns the device to its starting point, so reading them fails
    // again.
    EXPECT_EQ(plat_ioctl(d, AO_GET_PUB_ATTR, &a), (int)0xA0168007);

    VX_U32 index = 60;
    int spare = plat_open("/dev/ao", O_RDWR);
    // The node refuses index 60, so spare stays unbound.
    EXPECT_NE(plat_ioctl(spare, AO_BIND_CHN, &index), 0);
    EXPECT_NE(plat_ioctl(spare, AO_ENABLE_CHN, nullptr), 0); // unbound
    plat_close(spare);

    // Volume, track mode and mute are stored as given and read back unchanged, the negative volume
    // included.
    VX_S32 vol = -17, vol_back = 0;
    VX_U32 track = 3, track_back = 0;
    AO_MUTE_S mute = {1, {1, 2, 3}}, mute_back{};
    EXPECT_EQ(plat_ioctl(d, AO_SET_VOLUME, &vol), 0);
    EXPECT_EQ(plat_ioctl(d, AO_GET_VOLUME, &vol_back), 0);
    EXPECT_EQ(vol_back, -17);
    EXPECT_EQ(plat_ioctl(d, AO_SET_TRACK_MODE, &track), 0);
    EXPECT_EQ(plat_ioctl(d, AO_GET_TRACK_MODE, &track_back), 0);
    EXPECT_EQ(track_back, 3u);
    EXPECT_EQ(plat_ioctl(d, AO_SET_MUTE, &mute), 0);
    EXPECT_EQ(plat_ioctl(d, AO_GET_MUTE, &mute_back), 0);
    EXPECT_EQ(memcmp(&mute, &mute_back, sizeof mute), 0);

    int c = fd(1, 7);
    AUDIO_SAVE_FILE_INFO_S dump{}, dump_back{};
    dump.bCfg = 1;
    strcpy(dump.aFilePath, "/tmp");
    dump.u32FileSize = 9;
    EXPECT_EQ(plat_ioctl(c, AO_SAVE_FILE, &dump), 0);
    EXPECT_EQ(plat_ioctl(c, AO_QUERY_FILE, &dump_back), 0);
    EXPECT_EQ(memcmp(&dump, &dump_back, sizeof dump), 0);
    dump.u32FileSize = 44;
    // The board side overwrites the stored request, and the next query returns its 44 rather than
    // the 9 written through the node.
    media::ao_set_dump_request(1, 7, &dump);
    EXPECT_EQ(plat_ioctl(c, AO_QUERY_FILE, &dump_back), 0);
    EXPECT_EQ(dump_back.u32FileSize, 44u);

    // Record 14 holds the first 16 bytes of the resampling block and record 15 the whole
    // enhancement block; the work rate of 64001 marks that block.
    AO_RESMP_DBG_S resmp = {1, 1024, 8000, 16000};
    AO_VQE_DBG_S vqe{};
    vqe.stConfig.s32WorkSampleRate = 64001;
    EXPECT_EQ(plat_ioctl(c, AO_SET_RESMP_DBG, &resmp), 0);
    EXPECT_EQ(plat_ioctl(c, AO_SET_VQE_DBG, &vqe), 0);
    std::vector<uint8_t> rec;
    ASSERT_TRUE(media::ao_debug_record(1, 7, 14, rec));
    EXPECT_EQ(memcmp(rec.data(), &resmp, 16), 0);
    ASSERT_TRUE(media::ao_debug_record(1, 7, 15, rec));
    ASSERT_EQ(rec.size(), 1088u);
    EXPECT_EQ(memcmp(rec.data(), &vqe, 1088), 0);

    // Starting from 7 shows that the request writes the flag. Readiness reads 1 until ao_set_ready
    // clears it.
    VX_U32 ready = 7;
    EXPECT_EQ(plat_ioctl(c, AO_SEND_READY, &ready), 0);
    EXPECT_EQ(ready, 1u);
    media::ao_set_ready(1, 7, false);
    EXPECT_EQ(plat_ioctl(c, AO_SEND_READY, &ready), 0);
    EXPECT_EQ(ready, 0u);
}

// Step mode: the queue takes u32FrmNum frames; then X5 waits as told and
// answers 0xA016800F, or goes through once a step has played a frame.
TEST_F(ao_node, StepModeQueueWaitsAndTap) {
    // In step mode the sink plays only when ao_step is called, so the queue fills
    // deterministically.
    media::ao_step_mode(true);
    const uint32_t len = 160 * 2;
    int c = start(0, 3, attr(8000, AUDIO_BIT_WIDTH_16, AUDIO_SOUND_MODE_STEREO, 4, 160));
    // The queue depth is 4, so four 320-byte stereo sends (160 16-bit points each) fill it.
    for (uint32_t s = 0; s < 4; ++s) ASSERT_EQ(send(c, s, len, 0, 2), 0);
    EXPECT_EQ(send(c, 99, len, 0, 2), (int)0xA016800F);
    const int64_t t0 = mono_us();
    // A 60 ms wait must really block for at least 60000 µs before it gives up.
    EXPECT_EQ(send(c, 99, len, 60, 2), (int)0xA016800F);
    EXPECT_GE(mono_us() - t0, 60000);
    AO_CHN_STATE_S st{};
    ASSERT_EQ(plat_ioctl(c, AO_QUERY_CHN_STAT, &st), 0);
    // Word 0 counts frames held and word 1 frames played, as the query after playback confirms.
    EXPECT_EQ(st.au32Word[0], 4u);
    EXPECT_EQ(st.au32Word[1], 0u);

    int result = -1;
    // With -1 the send blocks until a slot frees. The loop plays one frame at a time until the tap
    // shows one, and result is read only after join.
    std::thread waiter([&] { result = send(c, 4, len, -1, 2); });
    while (media::ao_tap(0, 3).empty()) media::ao_step(0, 3, 1);
    waiter.join();
    EXPECT_EQ(result, 0);
    media::ao_step(0, 3, 100);
    auto tap = media::ao_tap(0, 3);
    // There are five frames: seq 0 to 3 plus the waiter's seq 4. The refused seq 99 sends never
    // reach the tap.
    ASSERT_EQ(tap.size(), 5u);
    std::vector<uint8_t> left, right;
    for (uint32_t s = 0; s < 5; ++s) {
        EXPECT_EQ(tap[s].seq, s);
        EXPECT_EQ(tap[s].pts, 1000ull * s + 5);
        ASSERT_EQ(tap[s].data[0].size(), len);
        // Byte 3 of seq s is s * 7 + 3 on the left plane and s * 11 + 4 on the right.
        EXPECT_EQ(tap[s].data[0][3], static_cast<uint8_t>(s * 7 + 3));
        EXPECT_EQ(tap[s].data[1][3], static_cast<uint8_t>(s * 11 + 4));
        left.insert(left.end(), tap[s].data[0].begin(), tap[s].data[0].end());
        right.insert(right.end(), tap[s].data[1].begin(), tap[s].data[1].end());
    }
    // Each played frame's left plane is appended to ao0_3.pcm and its right plane to ao0_3_r.pcm,
    // in play order.
    EXPECT_EQ(file_bytes("ao0_3.pcm"), left);
    EXPECT_EQ(file_bytes("ao0_3_r.pcm"), right);
    ASSERT_EQ(plat_ioctl(c, AO_QUERY_CHN_STAT, &st), 0);
    EXPECT_EQ(st.au32Word[0], 0u);
    EXPECT_EQ(st.au32Word[1], 5u);
}

// In real time the sink cannot play faster than the device rate: 24 frames of
// 10 ms through a queue of 4 take at least 20 frames' time. A stall stops it.
TEST_F(ao_node, RealTimeDrainAndStall) {
    // 80 points at 8000 Hz make 10 ms per frame, and 160 bytes are 80 16-bit samples.
    int c = start(2, 0, attr(8000, AUDIO_BIT_WIDTH_16, AUDIO_SOUND_MODE_MONO, 4, 80));
    const int64_t t0 = mono_us();
    for (uint32_t s = 0; s < 24; ++s) ASSERT_EQ(send(c, s, 160, -1), 0);
    // The queue takes 4 of the 24 frames at once, and each of the other 20 waits for a frame to
    // play: at least 20 × 10 ms = 200000 µs.
    EXPECT_GE(mono_us() - t0, 20 * 10000);
    while (media::ao_tap(2, 0).size() < 24) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto tap = media::ao_tap(2, 0);
    for (uint32_t s = 0; s < 24; ++s) EXPECT_EQ(tap[s].seq, s);
    EXPECT_TRUE(tap[0].data[1].empty()); // mono: one sound channel

    // With the sink stalled nothing drains: four frames fill the queue, and a fifth with a 30 ms
    // wait times out.
    media::ao_set_stall(2, 0, true);
    for (uint32_t s = 24; s < 28; ++s) ASSERT_EQ(send(c, s, 160, -1), 0);
    EXPECT_EQ(send(c, 28, 160, 30), (int)0xA016800F);
    EXPECT_EQ(media::ao_queued(2, 0), 4u);
    media::ao_set_stall(2, 0, false);
    EXPECT_EQ(send(c, 28, 160, -1), 0);
    // Disabling the channel drops what it still holds; X5 is then refused.
    ASSERT_EQ(plat_ioctl(c, AO_DISABLE_CHN, nullptr), 0);
    EXPECT_EQ(media::ao_queued(2, 0), 0u);
    EXPECT_FALSE(media::ao_channel_enabled(2, 0));
    // A disabled channel refuses at once with its own code rather than waiting.
    EXPECT_EQ(send(c, 29, 160, 0), (int)0xA0168005);
}
