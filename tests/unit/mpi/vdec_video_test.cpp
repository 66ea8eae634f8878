// H.264 and H.265 channels: Annex B files that ffmpeg makes go through
// VX_MPI_VDEC_SendStream in uneven pieces; every frame comes back in order and
// equals ffmpeg's own NV21 decode of the file; the encoder's SEI user data
// comes back through VX_MPI_VDEC_GetUserData.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "media_fixture.h"
#include "mpi_peers.h"
#include "mpi_vdec.h"

namespace {

// Both tests depend on these values: frames are 176x144 and each encode makes exactly 12 pictures,
// so one NV21 frame takes 176*144*3/2 = 38016 bytes and the oracle output must be 12 times that.
constexpr int kW = 176, kH = 144, kFrames = 12;

// Runs a shell command and returns everything it wrote to standard output. The exit status from
// pclose is dropped, so a failed command shows up only as short or empty output, which the
// callers' size checks then catch; if popen itself fails the result is empty.
std::vector<uint8_t> run_output(const std::string& cmd) {
    std::vector<uint8_t> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
    pclose(p);
    return out;
}

// The process id in the name keeps test processes that run at the same time from overwriting each
// other's files; without TMPDIR the files go in /tmp.
std::string temp_path(const std::string& name) {
    const char* dir = getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/tarka_vdec_" + std::to_string(getpid()) + "_" + name;
}

class VdecVideo : public media_test {
protected:
    void SetUp() override {
        media_test::SetUp();
        // A fatal failure here ends the test before any channel call, so a broken Init is reported
        // once instead of as decode mismatches.
        ASSERT_EQ(MPI_VDEC_Init(), 0);
    }
    // Pairs with the Init in SetUp, so each test starts the decoder module fresh.
    void TearDown() override { MPI_VDEC_Exit(); }

    // kFrames pictures of ffmpeg's test source through `encoder` into `file`.
    static void encode(const std::string& encoder, const std::string& file) {
        // -nostdin stops ffmpeg from reading the test's standard input and -y lets it overwrite a
        // leftover file. The encoder text goes into the command as it is, so it may carry extra
        // options such as the -f format the callers append.
        run_output("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=" + std::to_string(kW) + "x" +
                   std::to_string(kH) + ":r=25 -frames:v " + std::to_string(kFrames) + " -pix_fmt yuv420p " +
                   encoder + " " + file);
    }
    // Both tests use this to set the payload type and the 176x144 size before streaming. A fatal
    // failure inside this helper returns only from the helper, not from the calling test.
    static void open_channel(VX_S32 chn, PAYLOAD_TYPE_E type) {
        VDEC_CHN_ATTR_S attr{};
        attr.enType = type;
        attr.u32PicWidth = kW;
        attr.u32PicHeight = kH;
        ASSERT_EQ(VX_MPI_VDEC_CreateChn(chn, &attr), 0);
        ASSERT_EQ(VX_MPI_VDEC_StartRecvStream(chn), 0);
    }
};

TEST_F(VdecVideo, AnnexBStreamsDecodeToTheOraclesFrames) {
    // sei_mark is text that the encoder is expected to write into its SEI user data, and the test
    // later searches the returned user data for it.
    const struct {
        const char* name;
        PAYLOAD_TYPE_E type;
        const char* encoder;
        const char* sei_mark;
    } cases[] = {
        {"h264", PT_H264, "-c:v libx264 -bf 2 -g 6", "x264"},
        {"h265", PT_H265, "-c:v libx265 -x265-params log-level=error:bframes=2:keyint=6", "x265"},
    };
    for (const auto& c : cases) {
        const std::string file = temp_path(std::string("stream.") + c.name);
        // -f h264 or -f hevc makes ffmpeg write a raw Annex B elementary stream, with start codes,
        // instead of choosing a container from the file name.
        encode(c.encoder + std::string(c.type == PT_H264 ? " -f h264" : " -f hevc"), file);
        const std::vector<uint8_t> stream = run_output("cat " + file);
        // The oracle: ffmpeg decodes the same file to packed NV21 frames on standard output, in
        // display order, 38016 bytes per frame.
        const std::vector<uint8_t> nv21 =
            run_output("ffmpeg -nostdin -v error -i " + file + " -f rawvideo -pix_fmt nv21 -");
        // The file is removed before any assertion, so a failing case still cleans up.
        unlink(file.c_str());
        const size_t frame_bytes = static_cast<size_t>(kW) * kH * 3 / 2;
        ASSERT_FALSE(stream.empty()) << c.name;
        ASSERT_EQ(nv21.size(), frame_bytes * kFrames) << c.name;

        // Every failure below, including those inside open_channel, is tagged with the codec name.
        SCOPED_TRACE(c.name);
        open_channel(1, c.type);
        // Pieces of uneven sizes that cut through start codes and pictures.
        const size_t sizes[] = {1, 3, 700, 57, 4096, 2, 999};
        size_t at = 0, k = 0;
        while (at < stream.size()) {
            // k++ % 7 repeats the size cycle, and the last piece is cut to whatever bytes remain.
            const size_t n = std::min(sizes[k++ % 7], stream.size() - at);
            VDEC_STREAM_S s{};
            s.pu8Addr = const_cast<VX_U8*>(&stream[at]);
            s.u32Len = static_cast<VX_U32>(n);
            at += n;
            // Only the final piece sets end of stream. That flush is what lets the decoder release
            // the frames it holds back for B-frame reordering, so all 12 can be fetched below.
            s.bEndOfStream = at == stream.size();
            ASSERT_EQ(VX_MPI_VDEC_SendStream(1, &s, -1), 0) << c.name;
        }
        // A wait of 0 is used here, so every frame must already be ready once the last SendStream
        // has returned.
        for (int i = 0; i < kFrames; ++i) {
            VIDEO_FRAME_INFO_S f{};
            ASSERT_EQ(VX_MPI_VDEC_GetFrame(1, &f, 0), 0) << c.name << " frame " << i;
            const VIDEO_FRAME_S& v = f.stVFrame;
            ASSERT_EQ(v.u32Width, static_cast<uint32_t>(kW));
            ASSERT_EQ(v.u32Height, static_cast<uint32_t>(kH));
            EXPECT_EQ(v.enPixelFormat, static_cast<uint32_t>(PIXEL_FORMAT_YUV_SEMIPLANAR_420));
            const uint8_t* ref = &nv21[frame_bytes * i];
            // arena_ptr turns each plane's physical address from the frame into a pointer the test
            // can read; plane 0 is luma and plane 1 the interleaved VU plane.
            const auto* y = static_cast<const uint8_t*>(vboard::media::arena_ptr(v.u32PhyAddr[0], 1));
            const auto* vu = static_cast<const uint8_t*>(vboard::media::arena_ptr(v.u32PhyAddr[1], 1));
            size_t diff = 0;
            // Rows are compared one at a time because the decoder's stride may be wider than kW,
            // while oracle rows are packed kW bytes apart. diff counts differing rows, not bytes.
            for (int r = 0; r < kH; ++r) diff += memcmp(y + r * v.u32Stride[0], ref + r * kW, kW) != 0;
            for (int r = 0; r < kH / 2; ++r)
                diff += memcmp(vu + r * v.u32Stride[1], ref + kW * kH + r * kW, kW) != 0;
            EXPECT_EQ(diff, 0u) << c.name << " frame " << i;
            EXPECT_EQ(VX_MPI_VDEC_ReleaseFrame(1, &f), 0);
        }
        VIDEO_FRAME_INFO_S extra{};
        // A 13th fetch must fail, so the decoder returns exactly kFrames pictures and no
        // duplicates.
        EXPECT_NE(VX_MPI_VDEC_GetFrame(1, &extra, 0), 0) << c.name;

        VDEC_USERDATA_S ud{};
        ASSERT_EQ(VX_MPI_VDEC_GetUserData(1, &ud, 0), 0) << c.name;
        ASSERT_NE(ud.pu8Addr, nullptr);
        // The user data is not assumed to be NUL-terminated; u32Len gives the length, and the
        // search only needs the encoder's name somewhere inside it.
        const std::string text(reinterpret_cast<const char*>(ud.pu8Addr), ud.u32Len);
        EXPECT_NE(text.find(c.sei_mark), std::string::npos) << c.name;
        EXPECT_EQ(VX_MPI_VDEC_ReleaseUserData(1, &ud), 0);
        // Stopping and destroying channel 1 lets the next case create it again with a different
        // payload type.
        ASSERT_EQ(VX_MPI_VDEC_StopRecvStream(1), 0);
        ASSERT_EQ(VX_MPI_VDEC_DestroyChn(1), 0);
    }
}

// Access units of an Annex B stream: each starts at the first slice of its
// picture, or at the parameter sets, delimiter and SEI right before it.
std::vector<std::vector<uint8_t>> access_units(const std::vector<uint8_t>& s, bool hevc) {
    // Byte offsets where each access unit begins, pushed in stream order.
    std::vector<size_t> starts;
    size_t run = SIZE_MAX;  // start of the non-slice units after the last slice
    // i + 5 < size keeps s[i + 5] readable, which holds the HEVC first-slice byte right after the
    // two-byte NAL header.
    for (size_t i = 0; i + 5 < s.size(); ++i) {
        if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1) continue;
        // A four-byte start code 00 00 00 01 is cut at its leading zero, so that zero is not left
        // at the end of the previous unit.
        const size_t at = i > 0 && s[i - 1] == 0 ? i - 1 : i;
        const uint8_t h = s[i + 3];
        // H.264 keeps the NAL type in the low five bits of the header byte (0x67 gives 7), while
        // HEVC keeps it in bits 1 to 6 (0x40 gives 32).
        const int type = hevc ? (h >> 1) & 0x3F : h & 0x1F;
        // Only these types are picture data: HEVC types 0 to 31 and H.264 types 1 to 5. All other
        // units wait in run so that they are attached to the next picture.
        const bool slice = hevc ? type < 32 : type >= 1 && type <= 5;
        if (!slice) {
            if (run == SIZE_MAX) run = at;
            continue;
        }
        // The first bit after the NAL header marks the first slice of a picture: in HEVC it is
        // first_slice_segment_in_pic_flag, and in H.264 a set top bit is the Exp-Golomb code for
        // first_mb_in_slice 0. Later slices of the same picture add no new start.
        const bool first_slice = (s[i + (hevc ? 5 : 4)] & 0x80) != 0;
        // A picture starts at the earliest waiting parameter set, delimiter or SEI if there is
        // one, otherwise at its own start code.
        if (first_slice) starts.push_back(run != SIZE_MAX ? run : at);
        run = SIZE_MAX;
    }
    // The first unit is widened to offset 0, so no bytes before the first recorded start are
    // dropped.
    if (!starts.empty()) starts[0] = 0;
    std::vector<std::vector<uint8_t>> out;
    for (size_t k = 0; k < starts.size(); ++k) {
        // Each unit ends where the next one begins, and the last one ends at the end of the
        // stream, so the units together cover every byte.
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
        out.emplace_back(s.begin() + static_cast<ptrdiff_t>(starts[k]), s.begin() + static_cast<ptrdiff_t>(end));
    }
    return out;
}

// Each access unit goes in with its own presentation stamp, in decode order;
// with B-frames the frames come out in display order, so the stamps come out
// sorted and each one exactly as it went in.
TEST_F(VdecVideo, TimeStampsComeOutInDisplayOrder) {
    const struct {
        const char* name;
        PAYLOAD_TYPE_E type;
        const char* encoder;
        // The bitstream filter turns the container's length-prefixed packets back into Annex B
        // start codes without re-encoding.
        const char* to_annexb;
    } cases[] = {
        {"h264", PT_H264, "-c:v libx264 -bf 2 -g 8", "h264_mp4toannexb -f h264"},
        {"h265", PT_H265, "-c:v libx265 -x265-params log-level=error:bframes=2:keyint=8",
         "hevc_mp4toannexb -f hevc"},
    };
    for (const auto& c : cases) {
        // The container file is what lets ffprobe list packet timestamps; the raw stream made from
        // it carries none.
        const std::string mkv = temp_path(std::string("pts_") + c.name + ".mkv");
        const std::string raw = temp_path(std::string("pts_") + c.name + ".es");
        encode(c.encoder, mkv);
        // Packets are listed in the order they are stored, which is decode order, with one pts per
        // line because of csv=p=0.
        const std::vector<uint8_t> listing = run_output(
            "ffprobe -v error -select_streams v -show_entries packet=pts -of csv=p=0 " + mkv);
        // -c copy keeps the packets exactly as encoded, so the access units split out below match
        // the listed packets one for one.
        run_output("ffmpeg -nostdin -v error -y -i " + mkv + " -c copy -bsf:v " + c.to_annexb + " " + raw);
        const std::vector<uint8_t> stream = run_output("cat " + raw);
        unlink(mkv.c_str());
        unlink(raw.c_str());
        std::vector<uint64_t> stamps;
        std::istringstream in(std::string(listing.begin(), listing.end()));
        // Each listed value is multiplied by 1000 and offset by 5000000, so a pts of 40 goes in as
        // 5040000 and the first, 0, as 5000000.
        for (long long ms; in >> ms;) stamps.push_back(5000000 + static_cast<uint64_t>(ms) * 1000);
        const auto units = access_units(stream, c.type == PT_H265);
        ASSERT_EQ(stamps.size(), static_cast<size_t>(kFrames)) << c.name;
        // Stamps and units are paired by index, so the splitter must find exactly one unit per
        // listed packet.
        ASSERT_EQ(units.size(), stamps.size()) << c.name;
        // With B-frames the decode-order stamps are out of order. If they were already sorted, the
        // equality check below could not tell reordering from simple pass-through.
        ASSERT_FALSE(std::is_sorted(stamps.begin(), stamps.end())) << c.name << ": no reordering to check";

        SCOPED_TRACE(c.name);
        open_channel(2, c.type);
        for (size_t i = 0; i < units.size(); ++i) {
            VDEC_STREAM_S s{};
            s.pu8Addr = const_cast<VX_U8*>(units[i].data());
            s.u32Len = static_cast<VX_U32>(units[i].size());
            s.u64PTS = stamps[i];
            // Each send holds one whole access unit, so the stamp given with it belongs to that
            // picture alone.
            s.bEndOfFrame = 1;
            s.bEndOfStream = i + 1 == units.size();
            ASSERT_EQ(VX_MPI_VDEC_SendStream(2, &s, -1), 0) << c.name;
        }
        std::vector<uint64_t> out;
        VIDEO_FRAME_INFO_S f{};
        // The loop drains until a wait-0 fetch fails. An extra or missing frame then shows as a
        // length mismatch in the comparison below.
        while (VX_MPI_VDEC_GetFrame(2, &f, 0) == 0) {
            out.push_back(f.stVFrame.u64PTS);
            EXPECT_EQ(VX_MPI_VDEC_ReleaseFrame(2, &f), 0);
        }
        // Display order equals ascending pts, so the decoder's output must be exactly the sorted
        // input stamps with no value changed.
        std::sort(stamps.begin(), stamps.end());
        EXPECT_EQ(out, stamps) << c.name;
        ASSERT_EQ(VX_MPI_VDEC_StopRecvStream(2), 0);
        ASSERT_EQ(VX_MPI_VDEC_DestroyChn(2), 0);
    }
}

}  // namespace
