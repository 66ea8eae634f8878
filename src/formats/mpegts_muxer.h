// The system's own MPEG-TS output format: PAT, PMT, SDT and the DVB
// time-and-date table, PES packetisation and PCR, as a libavformat output
// format record used by pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

extern "C" {
#include <libavformat/avformat.h>
}

// The record; pass it to avformat_alloc_output_context2.
const AVOutputFormat* mpegts_output_format();

enum {
  MPEGTS_FLAG_REEMIT_PAT_PMT = 0x01,
  MPEGTS_FLAG_AAC_LATM = 0x02,
  MPEGTS_FLAG_PAT_PMT_AT_FRAMES = 0x04,
  MPEGTS_FLAG_SYSTEM_B = 0x08,
  MPEGTS_FLAG_DISCONT = 0x10,
};

constexpr int TS_PACKET_SIZE = 188;
constexpr int TS_PAT_PID = 0x0000;
constexpr int TS_SDT_PID = 0x0011;
constexpr int TS_TDT_PID = 0x0014;

struct mpegts_section {
  int pid;
  int cc;
  int discontinuity;
  void (*write_packet)(mpegts_section* s, const uint8_t* packet);
  void* opaque;  // the AVFormatContext
};

struct mpegts_service {
  mpegts_section pmt;
  int sid;
  char* name;
  char* provider_name;
  int pcr_pid;
  int pcr_packet_count;
  int pcr_packet_period;
};

struct mpegts_muxer {
  const AVClass* av_class;  // first: the library's option system reads it
  mpegts_section pat;
  mpegts_section sdt;
  mpegts_service** services;
  int sdt_packet_count;
  int sdt_packet_period;
  int pat_packet_count;
  int pat_packet_period;
  int nb_services;
  int onid;
  int tsid;
  int64_t first_pcr;
  int mux_rate;
  int pes_payload_size;

  int transport_stream_id;
  int original_network_id;
  int service_id;
  int service_type;
  int pmt_start_pid;
  int start_pid;
  int m2ts_mode;
  int reemit_pat_pmt;  // the older "resend_headers" option
  int pcr_period;
  int flags;
  int copyts;
  int tables_version;
  double pat_period;
  double sdt_period;
  int64_t last_pat_ts;
  int64_t last_sdt_ts;
  int omit_video_pes_length;

  mpegts_section tdt;
  int time_zone;
  int64_t last_tdt_ts;

  // Variable rate: the PCRs follow the stream's own time stamps.
  int64_t last_pcr;         // 27 MHz, AV_NOPTS_VALUE before the first
  int64_t latest_dts;       // 90 kHz, the latest dts handed in (shifted)
  int64_t latest_dts_step;  // how far the packet that set it moved it on
};

struct mpegts_stream {
  mpegts_service* service;
  int pid;
  int cc;
  int discontinuity;
  int payload_size;
  int first_pts_check;
  int prev_payload_key;
  int64_t payload_pts;
  int64_t payload_dts;
  int payload_flags;
  uint8_t* payload;
  AVFormatContext* amux;
  AVRational user_tb;
  int opus_queued_samples;
  int opus_pending_trim_start;

  // Variable rate: where this stream's next frame can be expected.
  int64_t last_dts;  // 90 kHz, AV_NOPTS_VALUE before the first
  int64_t dts_step;  // between its last two frames
  int64_t lag;       // how far it was behind the latest dts when its last frame came
};

// Tables (mpegts_tables.cpp).
uint32_t mpegts_crc32(const uint8_t* data, size_t size);
int mpegts_write_section1(mpegts_section* s, int tid, int id, int version, int sec_num, int last_sec_num,
                          const uint8_t* data, int len);
void mpegts_write_section(mpegts_section* s, uint8_t* buf, int len);
void section_write_packet(mpegts_section* s, const uint8_t* packet);
void mpegts_write_pat(AVFormatContext* s);
int mpegts_write_pmt(AVFormatContext* s, mpegts_service* service);
void mpegts_write_sdt(AVFormatContext* s);
void retransmit_si_info(AVFormatContext* s, int force_pat, int64_t dts);
// The 8-byte TDT section for a broken-down local time.
void mpegts_build_tdt(const struct tm& t, uint8_t out[8]);
void mpegts_write_tdt(mpegts_muxer* ts);
mpegts_service* mpegts_add_service(mpegts_muxer* ts, int sid, const char* provider_name, const char* name);
// Cuts provider, then name, at a UTF-8 boundary so that the service
// descriptor's 8-bit length holds 3 + provider + name.
void mpegts_fit_service_names(size_t& provider_len, size_t& name_len, const char* provider, const char* name);
int mpegts_stream_type(const AVFormatContext* s, const AVStream* st);
void mpegts_prefix_m2ts_header(AVFormatContext* s);
int64_t get_pcr(const mpegts_muxer* ts, AVIOContext* pb);

// Variable-rate timing (mpegts_pes.cpp), in 90 kHz units.
constexpr int64_t VBR_PCR_MIN_STEP = 1800;  // 20 ms: a PES carries a PCR once the clock moved this far
constexpr int64_t VBR_PCR_MAX_GAP = 8100;   // 90 ms: PCR-only packets keep gaps below 100 ms
constexpr double VBR_PAT_PERIOD_S = 0.35;   // PAT/PMT at least this often in stream time

// Packetisation (mpegts_pes.cpp).
int mpegts_write_packet(AVFormatContext* s, AVPacket* pkt);
int mpegts_write_end(AVFormatContext* s);
void mpegts_write_flush(AVFormatContext* s);
void mpegts_write_pes(AVFormatContext* s, AVStream* st, const uint8_t* payload, int payload_size, int64_t pts,
                      int64_t dts, int key, int stream_id);
int check_h264_startcode(AVFormatContext* s, const AVStream* st, const AVPacket* pkt);
void write_pts(uint8_t* q, int fourbits, int64_t pts);
uint8_t* get_ts_payload_start(uint8_t* pkt);
// Duration of an Opus packet in 48 kHz samples (0 when it cannot be told).
int opus_packet_samples(const uint8_t* data, int size);
