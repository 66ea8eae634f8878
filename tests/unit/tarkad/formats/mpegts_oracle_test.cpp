// TS files made from real encoder output, read back by ffprobe/ffmpeg and by
// tshark's MPEG-TS dissectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "formats/mpegts_muxer.h"
#include "ts_support.h"
#include "vboard/board.h"

using namespace muxtest;

namespace {

// One fixture stream to mux; `video` selects fixed 40 ms spacing instead of the packet durations.
struct source {
  const elementary* e;
  bool video;
};

// Writes the fixtures' packets the way the stream muxer does: 90 kHz stream
// time bases, video frames 40 ms apart, audio after its packet durations,
// through the interleaving writer.
std::vector<uint8_t> mux(const std::vector<source>& sources, const std::map<std::string, std::string>& options,
                         const std::map<std::string, std::string>& metadata = {}) {
  // 1316 is seven 188-byte transport packets, the chunk size that the check after finish() relies
  // on.
  ts_output ts(1316);
  for (const auto& kv : metadata) av_dict_set(&ts.ctx->metadata, kv.first.c_str(), kv.second.c_str(), 0);
  // 500000 µs: av_interleaved_write_frame may hold packets back for up to half a second of
  // difference between streams.
  ts.ctx->max_interleave_delta = 500000;
  for (const source& s : sources) ts.add_stream(s.e->par);
  EXPECT_EQ(ts.open(options), 0);
  struct item {
    int64_t t;
    int stream;
    const AVPacket* pkt;
  };
  std::vector<item> items;
  for (size_t k = 0; k < sources.size(); ++k) {
    // Timestamps start at 1 in 90 kHz units. Video advances 3600 per frame (40 ms), and audio
    // advances by each packet's duration rescaled from the fixture time base.
    int64_t t = 1;
    for (size_t i = 0; i < sources[k].e->packets.size(); ++i) {
      const AVPacket* p = sources[k].e->packets[i];
      items.push_back(item{t, static_cast<int>(k), p});
      t += sources[k].video ? 3600 : av_rescale_q(p->duration, sources[k].e->tb, AVRational{1, 90000});
    }
  }
  // The stable sort keeps each stream's own order, and at equal times keeps the earlier source
  // (the video) first.
  std::stable_sort(items.begin(), items.end(), [](const item& a, const item& b) { return a.t < b.t; });
  for (const item& it : items) {
    // The fixture packet is cloned, so the changes below never touch it. Setting pts equal to dts
    // sends the frames with no reordering delay.
    AVPacket* pkt = av_packet_clone(it.pkt);
    pkt->stream_index = it.stream;
    pkt->pts = pkt->dts = it.t;
    pkt->duration = 0;
    pkt->pos = -1;
    EXPECT_EQ(av_interleaved_write_frame(ts.ctx, pkt), 0);
    av_packet_free(&pkt);
  }
  EXPECT_EQ(ts.finish(), 0);
  // One output callback per 1316-byte chunk (the last may be shorter).
  for (size_t i = 0; i + 1 < ts.out.callback_sizes.size(); ++i) EXPECT_EQ(ts.out.callback_sizes[i], 1316);
  return ts.out.bytes;
}

std::string tshark(const std::string& args) {
  std::string out;
  // Standard error is discarded and the exit status is ignored; only the standard output is
  // returned.
  run("tshark -n 2>/dev/null " + args, &out);
  return out;
}

// The number of newline characters, which for tshark output is one per matching packet.
int lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

struct combo {
  const char* video;
  const char* audio;
  const char* video_codec;
  const char* audio_codec;
  const char* stream_types;  // as tshark lists them for the PMT
};

class ts_oracle : public ::testing::TestWithParam<combo> {};

TEST_P(ts_oracle, ffprobe_and_ffmpeg_read_the_stream) {
  const combo& c = GetParam();
  elementary video = read_elementary(fixture(c.video));
  elementary audio = read_elementary(fixture(c.audio));
  ASSERT_EQ(video.packets.size(), 25u);
  ASSERT_GT(audio.packets.size(), 10u);
  // The PMT goes on PID 480 and the elementary streams start at 481, so video is 0x1e1 and audio
  // is 0x1e2, and the PCR travels on the video PID.
  std::vector<uint8_t> ts = mux({{&video, true}, {&audio, false}},
                                {{"mpegts_transport_stream_id", "101"},
                                 {"mpegts_pmt_start_pid", "480"},
                                 {"mpegts_start_pid", "481"},
                                 {"time_zone", "0"}},
                                {{"service_name", "Live"}, {"service_provider", "Encoder"}});
  std::string path = work_dir() + "/" + c.video + "_" + c.audio + ".ts";
  write_file(path, ts);

  auto info = ffprobe_flat(path, "-show_programs -show_streams");
  EXPECT_EQ(info["programs.program.0.tags.service_name"], "Live");
  EXPECT_EQ(info["programs.program.0.tags.service_provider"], "Encoder");
  EXPECT_EQ(info["programs.program.0.pmt_pid"], "480");
  EXPECT_EQ(info["programs.program.0.pcr_pid"], "481");
  EXPECT_EQ(info["streams.stream.0.codec_name"], c.video_codec);
  EXPECT_EQ(info["streams.stream.0.width"], "320");
  EXPECT_EQ(info["streams.stream.0.height"], "240");
  EXPECT_EQ(info["streams.stream.0.id"], "0x1e1");
  EXPECT_EQ(info["streams.stream.1.codec_name"], c.audio_codec);
  EXPECT_EQ(info["streams.stream.1.id"], "0x1e2");
  EXPECT_EQ(info["streams.stream.1.sample_rate"], std::to_string(audio.par->sample_rate));
  EXPECT_EQ(info["streams.stream.1.channels"], std::to_string(audio.par->ch_layout.nb_channels));
  // 25 frames 40 ms apart span about one second.
  EXPECT_NEAR(std::atof(info["streams.stream.0.duration"].c_str()), 1.0, 0.05);

  auto packets = ffprobe_flat(path, "-show_packets");
  std::map<std::string, int64_t> first_dts, last_dts;
  std::map<std::string, int> count;
  std::vector<bool> video_keys;
  // Reads the flat ffprobe keys until the next packet index is missing.
  for (int i = 0; packets.count("packets.packet." + std::to_string(i) + ".stream_index"); ++i) {
    std::string k = "packets.packet." + std::to_string(i) + ".";
    std::string s = packets[k + "stream_index"];
    int64_t dts = std::atoll(packets[k + "dts"].c_str());
    // Within each stream the dts must rise strictly from one packet to the next.
    if (count[s]) {
      EXPECT_GT(dts, last_dts[s]) << "stream " << s << " packet " << count[s];
    }
    EXPECT_EQ(packets[k + "pts"], packets[k + "dts"]);
    if (!count[s]) first_dts[s] = dts;
    last_dts[s] = dts;
    ++count[s];
    if (s == "0") video_keys.push_back(packets[k + "flags"][0] == 'K');
  }
  EXPECT_EQ(count["0"], 25);
  // 25 frames are 24 intervals of 3600 ticks.
  EXPECT_EQ(last_dts["0"] - first_dts["0"], 24 * 3600);
  // Audio spans its second, give or take the last gathered PES.
  EXPECT_NEAR((last_dts["1"] - first_dts["1"]) / 90000.0, 1.0, 0.1);
  ASSERT_EQ(video_keys.size(), 25u);
  // The key flag that ffprobe reports must match the fixture's flag packet by packet.
  for (size_t i = 0; i < 25; ++i) EXPECT_EQ(video_keys[i], (video.packets[i]->flags & AV_PKT_FLAG_KEY) != 0) << i;
  EXPECT_GT(count["1"], 0);

  std::string complaints;
  // Decoding the file to the null muxer with warnings enabled must succeed and print nothing.
  EXPECT_EQ(run("ffmpeg -nostdin -v warning -i " + path + " -f null -", &complaints, true), 0);
  EXPECT_EQ(complaints, "");

  // The first PMT's stream types as tshark lists them, for example "0x1b,0x0f" for H.264 with AAC.
  EXPECT_EQ(tshark("-r " + path + " -Y mpeg_pmt -T fields -e mpeg_pmt.stream.type | head -1"),
            std::string(c.stream_types) + "\n");
}

// Tests are named after their fixtures, such as h264_aac.
INSTANTIATE_TEST_SUITE_P(
    codecs, ts_oracle,
    ::testing::Values(combo{"h264", "aac", "h264", "aac", "0x1b,0x0f"}, combo{"hevc", "mp2", "hevc", "mp2", "0x24,0x03"},
                      combo{"h264", "mp3", "h264", "mp3", "0x1b,0x03"}, combo{"hevc", "mp3_24k", "hevc", "mp3", "0x24,0x04"},
                      combo{"h264", "ac3", "h264", "ac3", "0x1b,0x81"}, combo{"hevc", "opus", "hevc", "opus", "0x24,0x06"}),
    [](const ::testing::TestParamInfo<combo>& p) { return std::string(p.param.video) + "_" + p.param.audio; });

// Raw AAC frames with their AudioSpecificConfig go out through the inner
// muxer (ADTS, or LATM with the "latm" flag); ffmpeg decodes them.
TEST(ts_oracle_aac, raw_aac_is_wrapped_by_the_inner_muxer) {
  struct row {
    bool latm;
    const char* codec;
    const char* stream_type;
  } rows[] = {{false, "aac", "0x1b,0x0f\n"}, {true, "aac_latm", "0x1b,0x11\n"}};
  for (const row& r : rows) {
    elementary video = read_elementary(fixture("h264"));
    elementary audio = read_elementary(fixture("aac"));
    // Take the 7-byte ADTS header off and describe the stream by its config.
    const uint8_t* h = audio.packets[0]->data;
    // The fields come from the fixture's first ADTS header. The 2-bit profile plus 1 gives the
    // object type, then come the 4-bit sampling frequency index and the 3-bit channel
    // configuration, which is split across bytes 2 and 3.
    int object_type = (h[2] >> 6) + 1, rate_index = (h[2] >> 2) & 15, channels = (h[2] & 1) << 2 | h[3] >> 6;
    // AudioSpecificConfig packs 5 bits of object type, 4 bits of rate index and 4 bits of
    // channels. Object type 2, index 3 and 2 channels give 0x11 0x90.
    uint8_t asc[2] = {static_cast<uint8_t>(object_type << 3 | rate_index >> 1),
                      static_cast<uint8_t>((rate_index & 1) << 7 | channels << 3)};
    // Extradata is allocated with the zeroed padding that libavcodec expects after it.
    audio.par->extradata = static_cast<uint8_t*>(av_mallocz(2 + AV_INPUT_BUFFER_PADDING_SIZE));
    memcpy(audio.par->extradata, asc, 2);
    audio.par->extradata_size = 2;
    // Each packet is shifted past its 7-byte header in place. The loop after mux undoes this, so
    // the packets hold their original pointers and sizes again.
    for (AVPacket* p : audio.packets) {
      p->data += 7;
      p->size -= 7;
    }
    std::map<std::string, std::string> options;
    if (r.latm) options["mpegts_flags"] = "latm";
    std::vector<uint8_t> ts = mux({{&video, true}, {&audio, false}}, options);
    for (AVPacket* p : audio.packets) {
      p->data -= 7;
      p->size += 7;
    }
    std::string path = work_dir() + "/raw_" + r.codec + ".ts";
    write_file(path, ts);
    if (!r.latm) {
      // Every audio PES payload starts with an ADTS sync word.
      for (const pes& p : pes_of(ts, 257)) ASSERT_EQ(p.payload()[0] << 4 | p.payload()[1] >> 4, 0xfff);
    }
    auto info = ffprobe_flat(path, "-show_streams");
    EXPECT_EQ(info["streams.stream.1.codec_name"], r.codec);
    EXPECT_EQ(info["streams.stream.1.sample_rate"], "48000");
    EXPECT_EQ(tshark("-r " + path + " -Y mpeg_pmt -T fields -e mpeg_pmt.stream.type | head -1"), r.stream_type);
    std::string complaints;
    EXPECT_EQ(run("ffmpeg -nostdin -v warning -i " + path + " -f null -", &complaints, true), 0);
    EXPECT_EQ(complaints, "") << r.codec;
  }
}

TEST(ts_oracle_tshark, section_crcs_check_and_a_flipped_byte_is_caught) {
  // The TZ value means one hour east of UTC, so the local time in the comment below differs from
  // UTC by one hour.
  setenv("TZ", "CET-1", 1);
  tzset();
  int64_t target_us = 1796859932LL * 1000000 + 100000;  // local 2026-12-10 00:45:32.1
  // Clearing the offset first makes now_us read the unshifted clock, so the offset set next lands
  // the board clock on the target time.
  vboard::set_clock_offset_us(0);
  vboard::set_clock_offset_us(target_us - vboard::now_us());
  elementary video = read_elementary(fixture("h264"));
  elementary audio = read_elementary(fixture("mp2"));
  std::vector<uint8_t> ts = mux({{&video, true}, {&audio, false}}, {},
                                {{"service_name", std::string(300, 'n')}, {"service_provider", std::string(300, 'p')}});
  // Puts the clock back once muxing is done, so it does not leak into other tests.
  vboard::set_clock_offset_us(0);
  std::string path = work_dir() + "/crc.ts";
  write_file(path, ts);

  // tshark checks section CRCs only when this preference is set.
  const std::string verify = "-o mpeg_sect.verify_crc:TRUE -r ";
  EXPECT_EQ(tshark(verify + path + " -Y mpeg_sect.crc.invalid"), "");
  EXPECT_GT(lines(tshark(verify + path + " -Y mpeg_pat")), 0);
  EXPECT_GT(lines(tshark(verify + path + " -Y mpeg_pmt")), 0);
  // The SDT with names cut to fit: descriptor length 255, provider gone.
  EXPECT_EQ(tshark(verify + path + " -Y dvb_sdt -T fields -e mpeg_descr.len -e mpeg_descr.svc.provider_name_len "
                                   "-e mpeg_descr.svc.svc_name_len | head -1"),
            "255\t0\t252\n");
  std::string tdt = tshark("-r " + path + " -Y dvb_tdt -T fields -e dvb_tdt.utc_time | head -1");
  // The table carries the board clock at the time it is written; a slow (sanitizer)
  // run may take a few seconds to get there from the moment the clock was set.
  EXPECT_TRUE(std::regex_search(tdt, std::regex("Dec 10, 2026 00:45:(3[2-9]|4[0-1])"))) << tdt;

  // One PMT CRC byte flipped: exactly that packet is reported.
  std::vector<uint8_t> bad = ts;
  bool flipped = false;
  // Finds the first packet on PID 0x1000, which carries the PMT here.
  for (size_t i = 0; i + 188 <= bad.size() && !flipped; i += 188) {
    uint8_t* p = bad.data() + i;
    if (((p[1] & 0x1f) << 8 | p[2]) != 0x1000) continue;
    // Byte 4 is the pointer field, taken to be zero, and byte 5 is the table id. section_length is
    // the low 12 bits of bytes 6 and 7.
    int section_length = (p[6] & 0x0f) << 8 | p[7];
    // The section starts at byte 5; its 3-byte header is followed by section_length bytes, the
    // last of which is the final CRC byte.
    p[5 + 3 + section_length - 1] ^= 0x01;
    flipped = true;
  }
  ASSERT_TRUE(flipped);
  std::string bad_path = work_dir() + "/crc_flipped.ts";
  write_file(bad_path, bad);
  // Only the altered PMT copy fails its check; the later PMT copies are unchanged.
  EXPECT_EQ(lines(tshark(verify + bad_path + " -Y mpeg_sect.crc.invalid")), 1);
}

}  // namespace
