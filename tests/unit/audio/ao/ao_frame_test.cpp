// The frame path into the board's sink in step mode: sound-mode adaptation,
// device frames gathered from smaller frames, a full driver, widths, and the
// frames the path refuses.
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "ao_test_util.h"

using namespace ao_test;

namespace {

class ao_frame : public module {};

std::vector<int16_t> ramp(size_t n, int start) {
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(start + 3 * int(i));
    return v;
}

std::vector<uint8_t> bytes_of(const std::vector<int16_t>& v) {
    std::vector<uint8_t> b(v.size() * 2);
    memcpy(b.data(), v.data(), b.size());
    return b;
}

}  // namespace

TEST_F(ao_frame, MonoFrameOnAStereoDevicePlaysOnBothSides) {
    start(0, attr(16000, 1, 1, 4, 1024));
    auto pcm = ramp(1024, -500);
    AUDIO_FRAME_S f = frame(1, 0, pcm.data(), nullptr, 2048, 7);
    ASSERT_EQ(VX_MPI_AO_SendFrame(0, 0, &f, 0), 0);
    media::ao_step(0, 0, 10);
    auto tap = media::ao_tap(0, 0);
    ASSERT_EQ(tap.size(), 1u);
    EXPECT_EQ(tap[0].data[0], bytes_of(pcm));
    EXPECT_EQ(tap[0].data[1], bytes_of(pcm));
    EXPECT_EQ(tap[0].seq, 7u);
    EXPECT_EQ(tap[0].pts, 7000u);
}

// The mix saturates and never writes into the caller's (read-only) data.
TEST_F(ao_frame, StereoFrameOnAMonoDeviceMixesIntoItsOwnBuffer) {
    start(1, attr(8000, 1, 0, 4, 4));
    const long page = sysconf(_SC_PAGESIZE);
    void* mem = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    auto* l = static_cast<int16_t*>(mem);
    int16_t* r = l + 64;
    const int16_t left[4] = {20000, -20000, 100, 32767}, right[4] = {20000, -20000, 200, -1};
    memcpy(l, left, sizeof left);
    memcpy(r, right, sizeof right);
    ASSERT_EQ(mprotect(mem, page, PROT_READ), 0);
    AUDIO_FRAME_S f = frame(1, 1, l, r, 8, 1);
    ASSERT_EQ(VX_MPI_AO_SendFrame(1, 0, &f, 0), 0);
    media::ao_step(1, 0, 1);
    auto out = played(1, 0);
    ASSERT_EQ(out.size(), 8u);
    int16_t got[4];
    memcpy(got, out.data(), 8);
    EXPECT_EQ(got[0], 32767);
    EXPECT_EQ(got[1], -32768);
    EXPECT_EQ(got[2], 300);
    EXPECT_EQ(got[3], 32766);
    EXPECT_EQ(memcmp(l, left, sizeof left), 0);
    munmap(mem, page);
}

// Frames smaller than the device frame gather in the buffer; only whole device
// frames go to the driver, in order.
TEST_F(ao_frame, DeviceFramesGatherFromSmallerFrames) {
    start(2, attr(8000, 1, 0, 8, 1024));
    auto pcm = ramp(1024 * 3, 11);
    const size_t x5 = ao_requests(5);
    for (int i = 0; i < 12; ++i) {
        AUDIO_FRAME_S f = frame(1, 0, pcm.data() + 256 * i, nullptr, 512, i);
        ASSERT_EQ(VX_MPI_AO_SendFrame(2, 0, &f, 0), 0);
        EXPECT_EQ(ao_requests(5) - x5, size_t((i + 1) / 4)) << i;
    }
    media::ao_step(2, 0, 10);
    EXPECT_EQ(played(2, 0), bytes_of(pcm));
    for (const auto& req : media::requests_of("/dev/ao", 'X', 5)) {
        AO_FRAME_REQ_S rec;
        memcpy(&rec, req.in.data(), sizeof rec);
        EXPECT_EQ(rec.stFrame.u32Len, 2048u);
        EXPECT_EQ(rec.s32MilliSec, 0);
    }
}

// A full driver keeps frames in the circular buffer until it cannot take the
// next one: that frame is refused and not stored; nothing is lost or doubled.
TEST_F(ao_frame, FullDriverFillsTheBufferThenRefuses) {
    start(0, attr(8000, 1, 0, 2, 160), 5); // sink: 2 device frames; buffer: 320 points
    media::ao_set_stall(0, 5, true);
    auto pcm = ramp(160 * 5, -3000);
    int accepted = 0;
    for (int i = 0; i < 5; ++i) {
        AUDIO_FRAME_S f = frame(1, 0, pcm.data() + 160 * i, nullptr, 320, i);
        VX_S32 ret = VX_MPI_AO_SendFrame(0, 5, &f, 0);
        if (i < 4) {
            ASSERT_EQ(ret, 0) << i;
            ++accepted;
        } else {
            EXPECT_EQ(ret, (VX_S32)0xA016800F);
        }
    }
    EXPECT_EQ(media::ao_queued(0, 5), 2u);
    media::ao_set_stall(0, 5, false);
    media::ao_step(0, 5, 2);
    // The next frame first drains what the buffer holds.
    AUDIO_FRAME_S f = frame(1, 0, pcm.data() + 160 * 4, nullptr, 320, 4);
    ASSERT_EQ(VX_MPI_AO_SendFrame(0, 5, &f, 0), 0);
    media::ao_step(0, 5, 2);
    ASSERT_EQ(VX_MPI_AO_SendFrame(0, 5, &f, 0), 0); // a sixth, the same data again
    media::ao_step(0, 5, 10);
    std::vector<uint8_t> want = bytes_of(pcm);
    auto tail = bytes_of(std::vector<int16_t>(pcm.begin() + 640, pcm.end()));
    want.insert(want.end(), tail.begin(), tail.end());
    auto got = played(0, 5);
    ASSERT_EQ(got.size(), want.size());
    size_t first = 0;
    while (first < got.size() && got[first] == want[first]) ++first;
    EXPECT_EQ(first, got.size());

    EXPECT_EQ(accepted, 4);
}

// 24-bit samples take 4 bytes: 4096 bytes are 1024 points, one device frame.
TEST_F(ao_frame, TwentyFourBitFramesMoveFourBytesAPoint) {
    start(1, attr(48000, 2, 0, 4, 1024), 1);
    std::vector<int32_t> pcm(2048);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int32_t(i * 977) - 500000;
    for (int i = 0; i < 2; ++i) {
        AUDIO_FRAME_S f = frame(2, 0, pcm.data() + 1024 * i, nullptr, 4096, i);
        ASSERT_EQ(VX_MPI_AO_SendFrame(1, 1, &f, 0), 0);
        EXPECT_EQ(ao::chn(ao::index_of(1, 1)).stCirBuf[0].u32Read, 4096u * (i + 1) % (4 * 1024 * 4));
    }
    media::ao_step(1, 1, 5);
    auto out = played(1, 1);
    ASSERT_EQ(out.size(), pcm.size() * 4);
    EXPECT_EQ(memcmp(out.data(), pcm.data(), out.size()), 0);
}

TEST_F(ao_frame, FramesThatDoNotFitTheDeviceAreRefused) {
    start(0, attr(8000, 1, 0, 4, 160));
    std::vector<int16_t> pcm(8192, 1);
    struct row {
        const char* what;
        AUDIO_FRAME_S f;
        VX_U32 code;
        std::string info;
    } rows[] = {
        {"sound mode 2", frame(1, 2, pcm.data(), nullptr, 320, 0), 0xA0168003, "Invalid Soundmode(2)!\n"},
        {"width 3", frame(3, 0, pcm.data(), nullptr, 320, 0), 0xA0168003, "Invalid Bitwidth(3)!\n"},
        {"width 8 on a 16-bit device", frame(0, 0, pcm.data(), nullptr, 160, 0), 0xA0168008,
         "enBitwidth(0), stAioAttr.enBitwidth(1)!\n"},
        {"stereo 24-bit on mono", frame(2, 1, pcm.data(), pcm.data(), 320, 0), 0xA0168008,
         "Soundmode(1), stAioAttr.enSoundmode(0)!\n"},
        {"no data", frame(1, 0, nullptr, nullptr, 320, 0), 0xA0168006, "NULL pointer pVirAddr[0]!\n"},
        {"no points", frame(1, 0, pcm.data(), nullptr, 1, 0), 0xA0168003,
         "PointNum of input frame is:0, it's big than MAX_AO_POINT_NUM:4096 or channel buffer size:640 , or small than 0\n"},
        {"more than the buffer", frame(1, 0, pcm.data(), nullptr, 1282, 0), 0xA0168003,
         "PointNum of input frame is:641, it's big than MAX_AO_POINT_NUM:4096 or channel buffer size:640 , or small than 0\n"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        result got = run([&] { return VX_MPI_AO_SendFrame(0, 0, &r.f, 0); });
        EXPECT_EQ((VX_U32)got.ret, r.code);
        EXPECT_NE(got.err.find("[Info]:" + r.info), std::string::npos) << got.err;
        expect_line(got, "VX_MPI_AO_SendFrame", "Ao dev: 0, ao chn:0, frame info error.\n");
    }
    // X27 answering 0: refused without a message, nothing stored.
    media::ao_set_ready(0, 0, false);
    AUDIO_FRAME_S f = frame(1, 0, pcm.data(), nullptr, 320, 0);
    result got = run([&] { return VX_MPI_AO_SendFrame(0, 0, &f, 0); });
    EXPECT_EQ((VX_U32)got.ret, 0xA0168009u);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(ao::chn(0).stCirBuf[0].u32Write, 0u);
}

// Every drain copies one device frame into a 16384-byte work buffer: a device
// whose frame is larger gets no frame at all (each width at its first size too big).
TEST_F(ao_frame, DeviceFramesLargerThanTheWorkBufferAreRefused) {
    struct row {
        VX_U32 width, points;
    } rows[] = {{1, 8193}, {2, 4097}, {0, 16385}};
    std::vector<int32_t> pcm(4096, 0x01020304);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.points);
        start(2, attr(8000, r.width, 0, 2, r.points), 3);
        AUDIO_FRAME_S f = frame(r.width, 0, pcm.data(), nullptr, 4096u << r.width, 0);
        for (int i = 0; i < 6; ++i) {
            result got = run([&] { return VX_MPI_AO_SendFrame(2, 3, &f, 0); });
            ASSERT_EQ((VX_U32)got.ret, 0xA0168003u) << i;
        }
        EXPECT_EQ(ao_requests(5), 0u);
        ASSERT_EQ(VX_MPI_AO_DisableChn(2, 3), 0);
        ASSERT_EQ(VX_MPI_AO_Disable(2), 0);
    }
    // One point less fits.
    start(2, attr(8000, 1, 0, 2, 8192), 3);
    AUDIO_FRAME_S f = frame(1, 0, pcm.data(), nullptr, 8192, 0);
    EXPECT_EQ(VX_MPI_AO_SendFrame(2, 3, &f, 0), 0);
    EXPECT_EQ(VX_MPI_AO_SendFrame(2, 3, &f, 0), 0);
    EXPECT_EQ(ao_requests(5), 1u);
}
