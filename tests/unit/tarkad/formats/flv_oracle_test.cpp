// FLV made from real encoder output: H.264 + AAC read by ffprobe and ffmpeg;
// HEVC (FLV codec 12, which Debian's demuxer does not map) checked by parsing
// our tags and decoding with libavcodec's HEVC decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "decoder_check.h"
#include "flv_support.h"
#include "ts_support.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

using namespace muxtest;

namespace {

// Raw AAC frames and their AudioSpecificConfig, as the stream muxer hands AAC
// to FLV (ADTS header taken off).
void strip_adts(elementary& audio) {
  const uint8_t* h = audio.packets[0]->data;
  // ADTS fields are taken from the first header only and assumed for all packets. Profile plus 1
  // is the object type, next comes the 4-bit sampling index, and the channel count is split across
  // bytes 2 and 3.
  int object_type = (h[2] >> 6) + 1, rate_index = (h[2] >> 2) & 15, channels = (h[2] & 1) << 2 | h[3] >> 6;
  audio.par->extradata = static_cast<uint8_t*>(av_mallocz(2 + AV_INPUT_BUFFER_PADDING_SIZE));
  // Packs 5 bits of object type, 4 of rate index and 4 of channels. AAC-LC (2), index 3 and 2
  // channels give 0x11 0x90.
  audio.par->extradata[0] = static_cast<uint8_t>(object_type << 3 | rate_index >> 1);
  audio.par->extradata[1] = static_cast<uint8_t>((rate_index & 1) << 7 | channels << 3);
  audio.par->extradata_size = 2;
  for (AVPacket*& p : audio.packets) {
    AVPacket* raw = av_packet_alloc();
    // Cuts a fixed 7 bytes, the size of an ADTS header without CRC. Durations are kept because
    // mux_flv times audio from them.
    av_new_packet(raw, p->size - 7);
    memcpy(raw->data, p->data + 7, static_cast<size_t>(p->size - 7));
    raw->duration = p->duration;
    av_packet_free(&p);
    p = raw;
  }
}

// Muxes all packets into an in-memory FLV, with timestamps rebuilt from a fixed 25 fps video clock
// and the summed audio durations.
std::vector<uint8_t> mux_flv(elementary& video, elementary& audio, bool hevc) {
  flv_output f(8192);
  std::vector<uint8_t> ps = parameter_sets(video, hevc);
  AVStream* vs = f.add_stream(video.par);
  // The copied extradata is replaced by the bytes from parameter_sets, so the muxer builds its
  // record from those.
  av_freep(&vs->codecpar->extradata);
  vs->codecpar->extradata = static_cast<uint8_t*>(av_mallocz(ps.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  memcpy(vs->codecpar->extradata, ps.data(), ps.size());
  vs->codecpar->extradata_size = static_cast<int>(ps.size());
  f.add_stream(audio.par);
  EXPECT_EQ(f.open(), 0);
  struct item {
    int64_t us;
    int stream;
    const AVPacket* pkt;
  };
  std::vector<item> items;
  // Frame i is placed at i × 40000 µs, whatever timestamps the fixture carries.
  for (size_t i = 0; i < video.packets.size(); ++i) items.push_back(item{static_cast<int64_t>(i) * 40000, 0, video.packets[i]});
  int64_t t = 0;
  for (const AVPacket* p : audio.packets) {
    items.push_back(item{t, 1, p});
    // Each audio start time is the sum of the earlier durations, converted from the audio time
    // base to microseconds.
    t += av_rescale_q(p->duration, audio.tb, AVRational{1, 1000000});
  }
  // The stable sort keeps video ahead of audio at equal times, since the video items were pushed
  // first.
  std::stable_sort(items.begin(), items.end(), [](const item& a, const item& b) { return a.us < b.us; });
  for (const item& it : items) {
    AVPacket* pkt = av_packet_clone(it.pkt);
    pkt->stream_index = it.stream;
    // pts equals dts, so the composition offset written is zero.
    pkt->pts = pkt->dts = av_rescale_q(it.us, AVRational{1, 1000000}, f.ctx->streams[it.stream]->time_base);
    pkt->duration = 0;
    EXPECT_EQ(av_interleaved_write_frame(f.ctx, pkt), 0);
    av_packet_free(&pkt);
  }
  EXPECT_EQ(f.finish(), 0);
  return f.out.bytes;
}

TEST(flv_oracle, h264_and_aac_through_ffprobe_and_ffmpeg) {
  elementary video = read_elementary(fixture("h264"));
  elementary audio = read_elementary(fixture("aac"));
  strip_adts(audio);
  std::vector<uint8_t> flv = mux_flv(video, audio, false);
  std::string path = work_dir() + "/h264_aac.flv";
  write_file(path, flv);

  auto info = ffprobe_flat(path, "-show_streams");
  EXPECT_EQ(info["streams.stream.0.codec_name"], "h264");
  EXPECT_EQ(info["streams.stream.0.width"], "320");
  EXPECT_EQ(info["streams.stream.0.height"], "240");
  EXPECT_EQ(info["streams.stream.1.codec_name"], "aac");
  EXPECT_EQ(info["streams.stream.1.sample_rate"], "48000");
  EXPECT_EQ(info["streams.stream.1.channels"], "2");

  auto packets = ffprobe_flat(path, "-show_packets");
  std::map<std::string, int> count;
  std::map<std::string, int64_t> last;
  // ffprobe's flat keys number packets from 0; the loop stops at the first missing index.
  for (int i = 0; packets.count("packets.packet." + std::to_string(i) + ".stream_index"); ++i) {
    std::string k = "packets.packet." + std::to_string(i) + ".";
    std::string s = packets[k + "stream_index"];
    int64_t dts = std::atoll(packets[k + "dts"].c_str());
    // dts must rise strictly within each stream; the first packet of a stream has nothing to
    // compare against.
    if (count[s]) {
      EXPECT_GT(dts, last[s]);
    }
    last[s] = dts;
    ++count[s];
  }
  EXPECT_EQ(count["0"], 25);
  EXPECT_EQ(count["1"], static_cast<int>(audio.packets.size()));
  // 25 frames 40 ms apart put the last video dts at 24 × 40 = 960 in the millisecond time base.
  EXPECT_EQ(last["0"], 960);

  std::string complaints;
  // The captured output must be empty, so a warning fails the test just as a nonzero exit does.
  EXPECT_EQ(run("ffmpeg -nostdin -v warning -i " + path + " -f null -", &complaints, true), 0);
  EXPECT_EQ(complaints, "");

  // Our own reading agrees: the avcC decodes every frame.
  decoded_stream d = decode_flv_video(flv, AV_CODEC_ID_H264);
  EXPECT_EQ(d.frames, 25);
  EXPECT_EQ(d.errors, 0);
}

// High profile: the avcC carries the chroma format and bit depths after the
// parameter sets.
TEST(flv_oracle, h264_high_profile_record) {
  elementary video = read_elementary(fixture("h264_high"));
  elementary audio = read_elementary(fixture("aac"));
  strip_adts(audio);
  std::vector<uint8_t> flv = mux_flv(video, audio, false);
  std::vector<flv_tag> tags;
  ASSERT_TRUE(parse_flv(flv, tags));
  ASSERT_GE(tags.size(), 2u);
  // tags[1] is the video sequence header; its first 5 bytes are the FLV video header, so the avcC
  // starts at index 5.
  const std::vector<uint8_t>& seq = tags[1].data;
  ASSERT_GT(seq.size(), 15u);
  EXPECT_EQ(seq[5], 1);     // configurationVersion
  EXPECT_EQ(seq[6], 100);   // AVCProfileIndication: High
  EXPECT_EQ(seq[9], 0xff);  // 4-byte lengths
  // 0xfc | 1 for 4:2:0, then 0xf8 | 0 twice for 8-bit depths, then a zero count of SPS extensions.
  EXPECT_EQ(std::vector<uint8_t>(seq.end() - 4, seq.end()), (std::vector<uint8_t>{0xfd, 0xf8, 0xf8, 0x00}));
  decoded_stream d = decode_flv_video(flv, AV_CODEC_ID_H264);
  EXPECT_EQ(d.frames, 25);
  EXPECT_EQ(d.errors, 0);
  EXPECT_EQ(d.profile, 100);
  std::string path = work_dir() + "/h264_high.flv";
  write_file(path, flv);
  std::string complaints;
  EXPECT_EQ(run("ffmpeg -nostdin -v warning -i " + path + " -f null -", &complaints, true), 0);
  EXPECT_EQ(complaints, "");
}

TEST(flv_oracle, hevc_in_flv_decodes_from_our_hvcc) {
  elementary video = read_elementary(fixture("hevc"));
  elementary audio = read_elementary(fixture("aac"));
  strip_adts(audio);
  std::vector<uint8_t> flv = mux_flv(video, audio, true);
  write_file(work_dir() + "/hevc_aac.flv", flv);

  std::vector<flv_tag> tags;
  uint8_t flags = 0;
  ASSERT_TRUE(parse_flv(flv, tags, &flags));
  // Flags 0x05 mean audio (0x04) and video (0x01) are both present.
  EXPECT_EQ(flags, 0x05);
  ASSERT_GE(tags.size(), 3u);
  // The expected order is metadata, then the video sequence header, then the audio sequence
  // header.
  EXPECT_EQ(tags[0].type, 18);
  EXPECT_EQ(metadata_number(tags[0], "videocodecid"), 12.0);
  EXPECT_EQ(tags[1].type, 9);
  EXPECT_EQ(tags[2].type, 8);

  // The decoder is configured only from the hvcC in the stream, so 25 frames means every packet
  // decodes with that record.
  decoded_stream d = decode_flv_video(flv, AV_CODEC_ID_HEVC);
  EXPECT_EQ(d.packets, 25);
  EXPECT_EQ(d.frames, 25);
  EXPECT_EQ(d.errors, 0);
  EXPECT_EQ(d.width, 320);
  EXPECT_EQ(d.height, 240);
  EXPECT_EQ(d.pix_fmt, AV_PIX_FMT_YUV420P);

  // The record's fields against what the decoder read from the SPS.
  const hvcc_fields& h = d.hvcc;
  EXPECT_EQ(h.version, 1);
  // Profile and level in the record must equal what the decoder read from the SPS inside it.
  EXPECT_EQ(h.profile_idc, d.profile);
  EXPECT_EQ(h.level_idc, d.level);
  EXPECT_EQ(h.chroma_format, 1);
  EXPECT_EQ(h.bit_depth_luma, 8);
  EXPECT_EQ(h.bit_depth_chroma, 8);
  EXPECT_EQ(h.length_size, 4);
  EXPECT_EQ(h.num_temporal_layers, 1);
  // VPS, SPS and PPS (HEVC NAL types 32 to 34), in that order.
  EXPECT_EQ(h.array_types, (std::vector<int>{32, 33, 34}));
  EXPECT_TRUE(h.compatibility_has_profile);
}

}  // namespace
