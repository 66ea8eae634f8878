// The TS muxer's tables, timing and packetisation, checked on its bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "formats/mpegts_muxer.h"
#include "ts_support.h"
#include "vboard/board.h"

using namespace muxtest;

namespace {

// Builds an Annex B NAL unit: a four-byte start code, the given header bytes, then `body` filler
// bytes that cycle through 0x80..0xbf. Because the filler never contains a zero byte, no start
// code can appear inside it. For example, nal({0x65}, 3) gives 00 00 00 01 65 80 81 82.
std::vector<uint8_t> nal(std::vector<uint8_t> header, size_t body = 20) {
  std::vector<uint8_t> out;
  out.reserve(4 + header.size() + body);
  for (uint8_t b : {0, 0, 0, 1}) out.push_back(b);
  for (uint8_t b : header) out.push_back(b);
  for (size_t i = 0; i < body; ++i) out.push_back(static_cast<uint8_t>(0x80 + i % 64));
  return out;
}

// Counts every transport packet whose PID equals `pid` over the whole output, so a test can check
// how often a table or stream was emitted.
int count_pid(const std::vector<uint8_t>& ts, int pid) {
  int n = 0;
  for (const ts_packet& p : packets_of(ts)) n += p.pid() == pid;
  return n;
}

// The first check uses the well-known CRC-32/MPEG-2 check value for "123456789". The loop below
// relies on the residue property: running the CRC over a whole section, its stored CRC included,
// yields zero.
TEST(mpegts_tables, crc32_is_the_mpeg2_crc_with_zero_residue) {
  const char* check = "123456789";
  EXPECT_EQ(mpegts_crc32(reinterpret_cast<const uint8_t*>(check), 9), 0x0376E6E7u);

  ts_output ts;
  ts.add_stream(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264);
  ts.add_stream(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP2);
  ASSERT_EQ(ts.open(), 0);
  std::vector<uint8_t> frame = nal({0x65}, 100);
  ASSERT_EQ(ts.write(0, frame.data(), static_cast<int>(frame.size()), 1, 1, true), 0);
  ts.finish();
  int sections = 0;
  for (const ts_packet& p : packets_of(ts.out.bytes)) {
    // Only the SDT, the PAT and the default PMT are tested here. Each is expected once, since a
    // single frame is written.
    if (p.pid() == TS_PAT_PID || p.pid() == TS_SDT_PID || p.pid() == 0x1000) {
      ASSERT_TRUE(p.start());
      const uint8_t* sec = p.payload() + 1;  // after pointer_field
      // section_length is the low 12 bits of bytes 1–2 and counts only the bytes after itself.
      // Adding 3 for table_id and the length field gives the full section including its CRC, so a
      // length of 13 covers 16 bytes.
      int len = ((sec[1] & 0x0f) << 8 | sec[2]) + 3;
      EXPECT_EQ(mpegts_crc32(sec, static_cast<size_t>(len)), 0u) << "pid " << p.pid();
      ++sections;
    }
  }
  // The TDT PID is not in the condition above, so exactly three sections are counted.
  EXPECT_EQ(sections, 3);
}

TEST(mpegts_tables, pat_pmt_sdt_bytes_of_a_default_service) {
  ts_output ts;
  av_dict_set(&ts.ctx->metadata, "service_name", "Live", 0);
  av_dict_set(&ts.ctx->metadata, "service_provider", "Encoder", 0);
  ts.add_stream(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264);
  ts.add_stream(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC);
  // Every value differs from the default, so the transport stream id, the PMT PID, the first
  // stream PID and the table version each show up in the expected bytes below.
  ASSERT_EQ(ts.open({{"mpegts_transport_stream_id", "101"},
                     {"mpegts_pmt_start_pid", "480"},
                     {"mpegts_start_pid", "481"},
                     {"tables_version", "3"}}),
            0);
  std::vector<uint8_t> frame = nal({0x65}, 100);
  ASSERT_EQ(ts.write(0, frame.data(), static_cast<int>(frame.size()), 1, 1, true), 0);
  ts.finish();
  std::vector<ts_packet> pk = packets_of(ts.out.bytes);
  ASSERT_GE(pk.size(), 4u);
  // SDT, PAT, PMT and then the TDT precede the first media packet.
  EXPECT_EQ(pk[0].pid(), TS_SDT_PID);
  EXPECT_EQ(pk[1].pid(), TS_PAT_PID);
  EXPECT_EQ(pk[2].pid(), 480);
  EXPECT_EQ(pk[3].pid(), TS_TDT_PID);
  EXPECT_EQ(pk[4].pid(), 481);

  // Copies the first n raw bytes starting at the sync byte, so each comparison covers the 4-byte
  // TS header and the pointer_field as well as the table.
  auto section = [](const ts_packet& p, size_t n) { return std::vector<uint8_t>(p.p, p.p + n); };
  // Header, pointer_field, table up to (not including) the CRC.
  std::vector<uint8_t> sdt = {0x47, 0x40, 0x11, 0x10, 0x00, 0x42, 0xf0, 0x21, 0x00, 0x65, 0xc7, 0x00, 0x00,
                              0xff, 0x01, 0xff, 0x00, 0x01, 0xfc, 0x80, 0x10, 0x48, 0x0e, 0x01, 0x07,
                              'E',  'n',  'c',  'o',  'd',  'e',  'r',  0x04, 'L',  'i',  'v',  'e'};
  EXPECT_EQ(section(pk[0], sdt.size()), sdt);
  std::vector<uint8_t> pat = {0x47, 0x40, 0x00, 0x10, 0x00, 0x00, 0xb0, 0x0d, 0x00, 0x65,
                              0xc7, 0x00, 0x00, 0x00, 0x01, 0xe1, 0xe0};
  EXPECT_EQ(section(pk[1], pat.size()), pat);
  std::vector<uint8_t> pmt = {0x47, 0x41, 0xe0, 0x10, 0x00, 0x02, 0xb0, 0x17, 0x00, 0x01, 0xc7, 0x00,
                              0x00, 0xe1, 0xe1, 0xf0, 0x00, 0x1b, 0xe1, 0xe1, 0xf0, 0x00, 0x0f, 0xe1,
                              0xe2, 0xf0, 0x00};
  EXPECT_EQ(section(pk[2], pmt.size()), pmt);
  // The rest of each table packet after the CRC is stuffing.
  for (int i = 0; i < 3; ++i) {
    // Each expected vector stops just before the 4-byte CRC, so stuffing begins 4 bytes past its
    // end and must run through byte 187.
    size_t end = (i == 0 ? sdt.size() : i == 1 ? pat.size() : pmt.size()) + 4;
    for (size_t k = end; k < 188; ++k) ASSERT_EQ(pk[i].p[k], 0xff) << i << " at " << k;
  }
}

TEST(mpegts_tables, service_names_too_long_for_the_descriptor_are_cut) {
  // Each row gives the input lengths and the lengths mpegts_fit_service_names must leave. The name
  // is kept first and the provider gets what remains of a 252-byte budget. For example, 200/100
  // keeps the name at 100 and the provider at 152, while 300/300 keeps a 252-byte name and no
  // provider.
  struct row {
    std::string provider, name;
    size_t provider_kept, name_kept;
  } rows[] = {
      {"Encoder", "Live", 7, 4},
      {std::string(300, 'p'), std::string(300, 'n'), 0, 252},
      {std::string(200, 'p'), std::string(100, 'n'), 152, 100},
      {std::string(100, 'p'), std::string(152, 'n'), 100, 152},
      // a two-byte character straddling the limit goes as a whole
      {"", std::string(251, 'n') + "\xc3\xa9", 0, 251},
  };
  for (const row& r : rows) {
    size_t p = r.provider.size(), n = r.name.size();
    // The lengths are shrunk in place. The strings are passed too, so a cut can move back to a
    // UTF-8 character boundary, as the last row shows.
    mpegts_fit_service_names(p, n, r.provider.c_str(), r.name.c_str());
    EXPECT_EQ(p, r.provider_kept) << r.provider.size() << "/" << r.name.size();
    EXPECT_EQ(n, r.name_kept) << r.provider.size() << "/" << r.name.size();
  }

  ts_output ts;
  av_dict_set(&ts.ctx->metadata, "service_name", std::string(300, 'n').c_str(), 0);
  av_dict_set(&ts.ctx->metadata, "service_provider", std::string(300, 'p').c_str(), 0);
  ts.add_stream(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264);
  ASSERT_EQ(ts.open(), 0);
  std::vector<uint8_t> frame = nal({0x65}, 100);
  ASSERT_EQ(ts.write(0, frame.data(), static_cast<int>(frame.size()), 1, 1, true), 0);
  ts.finish();
  const uint8_t* sdt = nullptr;
  for (const ts_packet& p : packets_of(ts.out.bytes))
    if (p.pid() == TS_SDT_PID && p.start() && !sdt) sdt = p.payload() + 1;
  ASSERT_NE(sdt, nullptr);
  // `sdt` points at table_id. Offset 16 is the descriptor tag and 17 its length. 255 is 1
  // service-type byte, 1 provider-length byte, 0 provider bytes, 1 name-length byte and 252 name
  // bytes.
  EXPECT_EQ(sdt[16], 0x48);
  EXPECT_EQ(sdt[17], 255);  // descriptor_length
  EXPECT_EQ(sdt[19], 0);    // provider dropped first
  EXPECT_EQ(sdt[20], 252);  // name cut to what is left
}

TEST(mpegts_tables, time_and_date_table_coding) {
  struct row {
    int year, month, day, hour, minute, second;
    std::vector<uint8_t> bytes;
  } rows[] = {
      {2026, 12, 10, 0, 45, 32, {0x70, 0x70, 0x05, 0xef, 0xc8, 0x00, 0x45, 0x32}},  // MJD 61384
      {1993, 10, 13, 12, 45, 0, {0x70, 0x70, 0x05, 0xc0, 0x79, 0x12, 0x45, 0x00}},  // MJD 49273
      {2000, 1, 1, 0, 0, 0, {0x70, 0x70, 0x05, 0xc9, 0x58, 0x00, 0x00, 0x00}},      // 51544, January
      {2024, 2, 29, 23, 59, 59, {0x70, 0x70, 0x05, 0xeb, 0xd1, 0x23, 0x59, 0x59}},  // 60369, leap day
      {2024, 3, 1, 9, 5, 7, {0x70, 0x70, 0x05, 0xeb, 0xd2, 0x09, 0x05, 0x07}},
  };
  for (const row& r : rows) {
    // Zeroing first leaves every tm field not set below at zero rather than indeterminate.
    struct tm t;
    memset(&t, 0, sizeof t);
    t.tm_year = r.year - 1900;
    t.tm_mon = r.month - 1;
    t.tm_mday = r.day;
    t.tm_hour = r.hour;
    t.tm_min = r.minute;
    t.tm_sec = r.second;
    uint8_t out[8];
    // mpegts_build_tdt writes exactly 8 bytes, compared whole against the row.
    mpegts_build_tdt(t, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), r.bytes) << r.year << "-" << r.month << "-" << r.day;
  }
}

// Local wall time of the board clock, in the packet the way it leaves.
TEST(mpegts_tables, tdt_packet_carries_the_local_board_time) {
  // A fixed TZ makes the local time the muxer derives from the board clock the same on every host.
  // tzset makes the changed variable take effect.
  setenv("TZ", "CET-1", 1);
  tzset();
  // 2026-12-10 00:45:32 in UTC+1 is 2026-12-09 23:45:32 UTC = 1796859932; a tenth
  // of a second in, so the second does not turn during the test.
  int64_t target_us = 1796859932LL * 1000000 + 100000;
  // The offset is reset first so now_us() reads the unshifted clock. The next line then shifts the
  // clock to land on target_us.
  vboard::set_clock_offset_us(0);
  vboard::set_clock_offset_us(target_us - vboard::now_us());
  ts_output ts;
  ts.add_stream(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264);
  ASSERT_EQ(ts.open(), 0);
  std::vector<uint8_t> frame = nal({0x65}, 100);
  ASSERT_EQ(ts.write(0, frame.data(), static_cast<int>(frame.size()), 1, 1, true), 0);
  ts.finish();
  // The offset is restored after finish so later tests see the real board clock.
  vboard::set_clock_offset_us(0);
  std::vector<uint8_t> expected = {0x47, 0x40, 0x14, 0x10, 0x00, 0x70, 0x70, 0x05,
                                   0xef, 0xc8, 0x00, 0x45, 0x32};
  // The expected TDT packet is the header plus an 8-byte table with no CRC, padded with 0xff to
  // the full 188 bytes.
  expected.resize(188, 0xff);
  std::vector<std::vector<uint8_t>> tdts;
  for (const ts_packet& p : packets_of(ts.out.bytes))
    if (p.pid() == TS_TDT_PID) tdts.emplace_back(p.p, p.p + 188);
  ASSERT_EQ(tdts.size(), 1u);
  EXPECT_EQ(tdts[0], expected);
}

TEST(mpegts_tables, tdt_repetition_and_time_zone_range) {
  struct row {
    const char* time_zone;
    std::vector<int64_t> dts;  // 90 kHz, one video frame each
    int tdts;
  } rows[] = {
      {"0", {1, 45001}, 1},              // 0.5 s apart: one
      {"0", {1, 45001, 90001}, 2},       // a full second later: another
      {"12", {1, 90001, 180001}, 3},
      {"13", {1, 90001, 180001}, 0},     // accepted, but no table
      {"-12", {1}, 1},
      {"0", {AV_NOPTS_VALUE, AV_NOPTS_VALUE}, 0},  // no dts, no TDT
  };
  for (const row& r : rows) {
    ts_output ts;
    ts.add_stream(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264);
    ASSERT_EQ(ts.open({{"time_zone", r.time_zone}}), 0);
    std::vector<uint8_t> frame = nal({0x65}, 100);
    // pts starts at 1 for rows without a dts. When a dts is given, pts follows it.
    int64_t pts = 1;
    for (int64_t dts : r.dts) {
      if (dts != AV_NOPTS_VALUE) pts = dts;
      ASSERT_EQ(ts.write_direct(0, frame.data(), static_cast<int>(frame.size()), pts, dts, true), 0);
      pts += 45000;
    }
    ts.finish();
    // The "13" row opens successfully yet must produce no TDT at all.
    EXPECT_EQ(count_pid(ts.out.bytes, TS_TDT_PID), r.tdts) << "time_zone " << r.time_zone << ", " << r.dts.size();
  }
}

TEST(mpegts_tables, pids_follow_the_start_options) {
  ts_output ts;
  ts.add_stream(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264);
  ts.add_stream(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP2);
  ASSERT_EQ(ts.open({{"mpegts_start_pid", "481"}, {"mpegts_pmt_start_pid", "480"}}), 0);
  std::vector<uint8_t> frame = nal({0x65}, 100), audio(100, 0x55);
  ASSERT_EQ(ts.write(0, frame.data(), static_cast<int>(frame.size()), 1, 1, true), 0);
  ASSERT_EQ(ts.write(1, audio.data(), static_cast<int>(audio.size()), 1, 1, true), 0);
  // The first elementary stream carries the PCR, so pcr_pid equals the start PID 481.
  EXPECT_EQ(ts.muxer()->services[0]->pcr_pid, 481);
  ts.finish();
  // With one small frame per stream, each PID appears once: 480 for the PMT, then 481 and 482 for
  // video and audio in stream order.
  EXPECT_EQ(count_pid(ts.out.bytes, 480), 1);
  EXPECT_EQ(count_pid(ts.out.bytes, 481), 1);
  EXPECT_EQ(count_pid(ts.out.bytes, 482), 1);
}

// Each block must fail in open. The first stream id collides with the default PMT PID 0x1000, the
// second is 8191, and in the third two streams share 256.
TEST(mpegts_tables, duplicate_and_out_of_range_pids_fail_the_open) {
  {
    ts_output ts;
    ts.add_stream(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264)->id = 0x1000;  // the PMT's PID
    EXPECT_EQ(ts.open(), AVERROR(EINVAL));
  }
  {
    ts_output ts;
    ts.add_stream(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264)->id = 8191;
    EXPECT_EQ(ts.open(), AVERROR(EINVAL));
  }
  {
    ts_output ts;
    ts.add_stream(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264);           // 256
    ts.add_stream(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP2)->id = 256;  // same
    EXPECT_EQ(ts.open(), AVERROR(EINVAL));
  }
}

TEST(mpegts_tables, pes_payload_size_is_rounded_to_whole_packets) {
  struct row {
    const char* given;
    int used;
  } rows[] = {{"2930", 2930}, {"1000", 1090}, {"170", 170}, {"171", 354}, {"0", 170}};
  for (const row& r : rows) {
    ts_output ts;
    ts.add_stream(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP2);
    ASSERT_EQ(ts.open({{"pes_payload_size", r.given}}), 0);
    EXPECT_EQ(ts.muxer()->pes_payload_size, r.used) << r.given;
  }
}

// Variable rate: PAT/PMT before every 40th transport packet, SDT before every
// 200th; a key frame after a non-key frame forces PAT/PMT.
TEST(mpegts_tables, variable_rate_repetition) {
  ts_output ts;
  ts.add_stream(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264);
  ASSERT_EQ(ts.open(), 0);
  // About ten packets per frame, with no dts, so only the packet counters can trigger the tables.
  std::vector<uint8_t> frame = nal({0x41}, 184 * 10 - 30);  // non-IDR frames of ~10 packets
  for (int i = 0; i < 50; ++i)
    ASSERT_EQ(ts.write_direct(0, frame.data(), static_cast<int>(frame.size()), 1 + i, AV_NOPTS_VALUE, false), 0);
  ts.finish();
  // Count media packets between the tables (no dts: only the counters act).
  std::vector<int> pat_at, sdt_at;
  int media = 0;
  for (const ts_packet& p : packets_of(ts.out.bytes)) {
    if (p.pid() == TS_PAT_PID) pat_at.push_back(media);
    if (p.pid() == TS_SDT_PID) sdt_at.push_back(media);
    // Only video packets (PID 256) are counted, so each table position is a count of preceding
    // media packets, e.g. PATs at 0, 40, 80.
    if (p.pid() == 256) ++media;
  }
  ASSERT_GE(pat_at.size(), 5u);
  for (size_t i = 0; i < pat_at.size(); ++i) EXPECT_EQ(pat_at[i], static_cast<int>(i) * 40);
  ASSERT_GE(sdt_at.size(), 2u);
  for (size_t i = 0; i < sdt_at.size(); ++i) EXPECT_EQ(sdt_at[i], static_cast<int>(i) * 200);

  ts_output forced;
  forced.add_stream(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264);
  ASSERT_EQ(forced.open(), 0);
  std::vector<uint8_t> small = nal({0x41}, 50), idr = nal({0x65}, 50);
  // Two small non-key frames fit in one packet each. The key frame that follows a non-key frame
  // then forces PAT and PMT.
  forced.write_direct(0, small.data(), static_cast<int>(small.size()), 1, AV_NOPTS_VALUE, false);
  forced.write_direct(0, small.data(), static_cast<int>(small.size()), 2, AV_NOPTS_VALUE, false);
  forced.write_direct(0, idr.data(), static_cast<int>(idr.size()), 3, AV_NOPTS_VALUE, true);
  forced.write_direct(0, idr.data(), static_cast<int>(idr.size()), 4, AV_NOPTS_VALUE, true);  // key after key: not forced
  forced.finish();
  std::vector<int> pids;
  for (const ts_packet& p : packets_of(forced.out.bytes)) pids.push_back(p.pid());
  // The initial tables come first, then one packet per frame, with PAT and PMT inserted only once,
  // before the first key frame.
  EXPECT_EQ(pids, (std::vector<int>{0x11, 0, 0x1000, 256, 256, 0, 0x1000, 256, 256}));
}

TEST(mpegts_tables, continuity_counters_start_at_zero_and_run_per_pid) {
  ts_output ts;
  ts.add_stream(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264);
  ts.add_stream(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP2);
  ASSERT_EQ(ts.open(), 0);
  // The frames span several packets each, so the 4-bit counters wrap many times over 30
  // iterations.
  std::vector<uint8_t> frame = nal({0x65}, 3000), audio(2500, 0x33);
  for (int i = 0; i < 30; ++i) {
    ts.write(0, frame.data(), static_cast<int>(frame.size()), 1 + i * 3600, 1 + i * 3600, i % 10 == 0);
    ts.write(1, audio.data(), static_cast<int>(audio.size()), 1 + i * 3600, 1 + i * 3600, true);
  }
  ts.finish();
  std::map<int, int> last;
  for (const ts_packet& p : packets_of(ts.out.bytes)) {
    ASSERT_EQ(p.p[0], 0x47);
    // Null packets are skipped; their counters are not checked.
    if (p.pid() == 0x1fff) continue;
    auto it = last.find(p.pid());
    // The first packet on each PID must carry 0, and each later one the previous value plus one,
    // modulo 16, e.g. 15 is followed by 0.
    int expected = it == last.end() ? 0 : (it->second + 1) & 15;
    ASSERT_EQ(p.cc(), expected) << "pid " << p.pid();
    last[p.pid()] = p.cc();
  }
  EXPECT_EQ(last.size(), 6u);  // SDT, PAT, PMT, TDT, video, audio
}

}  // namespace
