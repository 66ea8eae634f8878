// The TS output format record, its options and set-up.
#include <climits>
#include <cstddef>
#include <cstring>

#include "formats/mpegts_muxer.h"

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace {

// PCR clock rate in ticks per second.
constexpr int64_t PCR_TIME_BASE = 27000000;
// Sixteen 184-byte packet payloads minus 14 bytes; it is a fixed point of the rounding in
// mpegts_init.
constexpr int DEFAULT_PES_PAYLOAD_SIZE = (16 * 184 - 14);  // 2930
constexpr int ENC = AV_OPT_FLAG_ENCODING_PARAM;

// Builds one option entry. The default goes into dbl for double options and into i64 for all
// others, and every entry is an encoding parameter.
AVOption make_option(const char* name, const char* help, size_t offset, AVOptionType type, double dbl,
                     int64_t i64, double min, double max, const char* unit = nullptr) {
  AVOption o;
  memset(&o, 0, sizeof o);
  o.name = name;
  o.help = help;
  o.offset = static_cast<int>(offset);
  o.type = type;
  if (type == AV_OPT_TYPE_DOUBLE)
    o.default_val.dbl = dbl;
  else
    o.default_val.i64 = i64;
  o.min = min;
  o.max = max;
  o.flags = ENC;
  o.unit = unit;
  return o;
}

// Named constants have no offset, span the whole int range, and are tied to their parent option by
// unit.
AVOption make_const(const char* name, const char* help, int64_t value, const char* unit) {
  return make_option(name, help, 0, AV_OPT_TYPE_CONST, 0, value, INT_MIN, INT_MAX, unit);
}

// Byte offset of an mpegts_muxer field, which is where the option system writes the value.
#define OFF(field) offsetof(mpegts_muxer, field)

// Built once and ended by a zeroed entry. The name resend_headers appears twice: once as a
// constant in the mpegts_flags unit and once as an int option that sets reemit_pat_pmt.
const AVOption* options() {
  static const AVOption table[] = {
      make_option("mpegts_transport_stream_id", "Set transport_stream_id field.", OFF(transport_stream_id),
                  AV_OPT_TYPE_INT, 0, 0x0001, 0x0001, 0xffff),
      make_option("mpegts_original_network_id", "Set original_network_id field.", OFF(original_network_id),
                  AV_OPT_TYPE_INT, 0, 0xff01, 0x0001, 0xffff),
      make_option("mpegts_service_id", "Set service_id field.", OFF(service_id), AV_OPT_TYPE_INT, 0, 0x0001,
                  0x0001, 0xffff),
      make_option("mpegts_service_type", "Set service_type field.", OFF(service_type), AV_OPT_TYPE_INT, 0, 0x01,
                  0x01, 0xff, "mpegts_service_type"),
      make_const("digital_tv", "Digital Television.", 0x01, "mpegts_service_type"),
      make_const("digital_radio", "Digital Radio.", 0x02, "mpegts_service_type"),
      make_const("teletext", "Teletext.", 0x03, "mpegts_service_type"),
      make_const("advanced_codec_digital_radio", "Advanced Codec Digital Radio.", 0x0a, "mpegts_service_type"),
      make_const("mpeg2_digital_hdtv", "MPEG2 Digital HDTV.", 0x11, "mpegts_service_type"),
      make_const("advanced_codec_digital_sdtv", "Advanced Codec Digital SDTV.", 0x16, "mpegts_service_type"),
      make_const("advanced_codec_digital_hdtv", "Advanced Codec Digital HDTV.", 0x19, "mpegts_service_type"),
      make_const("hevc_digital_hdtv", "HEVC Digital Television Service.", 0x1f, "mpegts_service_type"),
      make_option("mpegts_pmt_start_pid", "Set the first pid of the PMT.", OFF(pmt_start_pid), AV_OPT_TYPE_INT, 0,
                  0x1000, 0x0010, 0x1f00),
      make_option("mpegts_start_pid", "Set the first pid.", OFF(start_pid), AV_OPT_TYPE_INT, 0, 0x0100, 0x0010,
                  0x0f00),
      make_option("mpegts_m2ts_mode", "Enable m2ts mode.", OFF(m2ts_mode), AV_OPT_TYPE_BOOL, 0, -1, -1, 1),
      make_option("muxrate", nullptr, OFF(mux_rate), AV_OPT_TYPE_INT, 0, 1, 0, INT_MAX),
      make_option("pes_payload_size", "Minimum PES packet payload in bytes", OFF(pes_payload_size),
                  AV_OPT_TYPE_INT, 0, DEFAULT_PES_PAYLOAD_SIZE, 0, INT_MAX),
      make_option("mpegts_flags", "MPEG-TS muxing flags", OFF(flags), AV_OPT_TYPE_FLAGS, 0, 0, 0, INT_MAX,
                  "mpegts_flags"),
      make_const("resend_headers", "Reemit PAT/PMT before writing the next packet", MPEGTS_FLAG_REEMIT_PAT_PMT,
                 "mpegts_flags"),
      make_const("latm", "Use LATM packetization for AAC", MPEGTS_FLAG_AAC_LATM, "mpegts_flags"),
      make_const("pat_pmt_at_frames", "Reemit PAT and PMT at each video frame", MPEGTS_FLAG_PAT_PMT_AT_FRAMES,
                 "mpegts_flags"),
      make_const("system_b", "Conform to System B (DVB) instead of System A (ATSC)", MPEGTS_FLAG_SYSTEM_B,
                 "mpegts_flags"),
      make_const("initial_discontinuity", "Mark initial packets as discontinuous", MPEGTS_FLAG_DISCONT,
                 "mpegts_flags"),
      make_option("resend_headers", "Reemit PAT/PMT before writing the next packet", OFF(reemit_pat_pmt),
                  AV_OPT_TYPE_INT, 0, 0, 0, INT_MAX),
      make_option("mpegts_copyts", "don't offset dts/pts", OFF(copyts), AV_OPT_TYPE_BOOL, 0, -1, -1, 1),
      make_option("tables_version", "set PAT, PMT and SDT version", OFF(tables_version), AV_OPT_TYPE_INT, 0, 0, 0,
                  31),
      make_option("omit_video_pes_length", "Omit the PES packet length for video packets",
                  OFF(omit_video_pes_length), AV_OPT_TYPE_BOOL, 0, 1, 0, 1),
      make_option("pcr_period", "PCR retransmission time in milliseconds", OFF(pcr_period), AV_OPT_TYPE_INT, 0, 20,
                  0, INT_MAX),
      make_option("pat_period", "PAT/PMT retransmission time limit in seconds", OFF(pat_period),
                  AV_OPT_TYPE_DOUBLE, INT_MAX, 0, 0, INT_MAX),
      make_option("sdt_period", "SDT retransmission time limit in seconds", OFF(sdt_period), AV_OPT_TYPE_DOUBLE,
                  INT_MAX, 0, 0, INT_MAX),
      make_option("time_zone", "Set tdt_timezone field.", OFF(time_zone), AV_OPT_TYPE_INT, 0, 0, -12, 24),
      AVOption(),
  };
  return table;
}

#undef OFF

// Class for the muxer's private data, built once on the first call.
const AVClass* mpegts_class() {
  static AVClass c = [] {
    AVClass k;
    memset(&k, 0, sizeof k);
    k.class_name = "MPEGTS muxer";
    k.item_name = av_default_item_name;
    k.option = options();
    k.version = LIBAVUTIL_VERSION_INT;
    return k;
  }();
  return &c;
}

// Returns the value stored under key in m, or nullptr when there is none.
const char* metadata(const AVDictionary* m, const char* key) {
  const AVDictionaryEntry* e = av_dict_get(m, key, nullptr, 0);
  return e ? e->value : nullptr;
}

// Adds a service named by service_name, falling back to title and then to "Service01"; the
// provider falls back to "FFmpeg". A null result is turned into ENOMEM by the callers.
mpegts_service* add_service_from(mpegts_muxer* ts, int sid, const AVDictionary* m) {
  const char* provider = metadata(m, "service_provider");
  const char* name = metadata(m, "service_name");
  if (!name) name = metadata(m, "title");
  return mpegts_add_service(ts, sid, provider ? provider : "FFmpeg", name ? name : "Service01");
}

// Frees per-stream payload buffers and inner AAC muxers, then each service and its strings.
// Streams with no priv_data are skipped, so it also works after mpegts_init stopped part-way.
void mpegts_deinit(AVFormatContext* s) {
  mpegts_muxer* ts = static_cast<mpegts_muxer*>(s->priv_data);
  for (unsigned i = 0; i < s->nb_streams; ++i) {
    mpegts_stream* ts_st = static_cast<mpegts_stream*>(s->streams[i]->priv_data);
    if (!ts_st) continue;
    av_freep(&ts_st->payload);
    if (ts_st->amux) {
      avformat_free_context(ts_st->amux);
      ts_st->amux = nullptr;
    }
  }
  if (!ts) return;
  for (int i = 0; i < ts->nb_services; ++i) {
    av_freep(&ts->services[i]->provider_name);
    av_freep(&ts->services[i]->name);
    av_freep(&ts->services[i]);
  }
  av_freep(&ts->services);
  ts->nb_services = 0;
}

// Opens an ADTS or LATM muxer whose single stream copies the outer stream's parameters and time
// base. amux is stored in ts_st straight away, so mpegts_deinit frees it even if a later step
// fails.
int open_inner_aac_muxer(AVFormatContext* s, AVStream* st, mpegts_stream* ts_st, bool latm) {
  AVFormatContext* amux = nullptr;
  int ret = avformat_alloc_output_context2(&amux, nullptr, latm ? "latm" : "adts", nullptr);
  if (ret < 0) return ret;
  ts_st->amux = amux;
  AVStream* ast = avformat_new_stream(amux, nullptr);
  if (!ast) return AVERROR(ENOMEM);
  ret = avcodec_parameters_copy(ast->codecpar, st->codecpar);
  if (ret < 0) return ret;
  ast->time_base = st->time_base;
  amux->flags |= AVFMT_FLAG_BITEXACT;
  // The header goes to a scratch buffer: ADTS repeats its header on every frame.
  ret = avio_open_dyn_buf(&amux->pb);
  if (ret < 0) return ret;
  ret = avformat_write_header(amux, nullptr);
  uint8_t* scratch = nullptr;
  // The header bytes are thrown away and amux->pb is left null.
  avio_close_dyn_buf(amux->pb, &scratch);
  av_free(scratch);
  amux->pb = nullptr;
  if (ret < 0) av_log(s, AV_LOG_ERROR, "inner AAC muxer could not be opened\n");
  // A header error is logged and returned; any non-negative result becomes 0.
  return ret < 0 ? ret : 0;
}

// Sets up all muxer state before the first packet: services, table sections, per-stream pids and
// buffers, the PCR stream and the retransmission periods.
int mpegts_init(AVFormatContext* s) {
  mpegts_muxer* ts = static_cast<mpegts_muxer*>(s->priv_data);
  if (s->max_delay < 0) s->max_delay = 0;
  // Rounds up so that payload plus 14 header bytes fill whole 184-byte packet payloads. For
  // example, 100 becomes (297 / 184) * 184 - 14 = 170, and 2930 stays 2930.
  ts->pes_payload_size =
      static_cast<int>((static_cast<int64_t>(ts->pes_payload_size) + 14 + 183) / 184 * 184 - 14);
  ts->tsid = ts->transport_stream_id;
  ts->onid = ts->original_network_id;

  // With no programs, one service is made from service_id and the file metadata. Otherwise there
  // is one per program, using the program's metadata only when it has a service_name.
  if (!s->nb_programs) {
    if (!add_service_from(ts, ts->service_id, s->metadata)) return AVERROR(ENOMEM);
  } else {
    for (unsigned i = 0; i < s->nb_programs; ++i) {
      const AVProgram* program = s->programs[i];
      const AVDictionary* m = metadata(program->metadata, "service_name") ? program->metadata : s->metadata;
      if (!add_service_from(ts, program->id, m)) return AVERROR(ENOMEM);
    }
  }

  // Every table section and PMT starts with counter 15 and the initial_discontinuity setting.
  const int discontinuity = (ts->flags & MPEGTS_FLAG_DISCONT) ? 1 : 0;
  mpegts_section* sections[] = {&ts->pat, &ts->sdt, &ts->tdt};
  const int pids[] = {TS_PAT_PID, TS_SDT_PID, TS_TDT_PID};
  for (int k = 0; k < 3; ++k) {
    sections[k]->pid = pids[k];
    sections[k]->cc = 15;
    sections[k]->discontinuity = discontinuity;
    sections[k]->write_packet = section_write_packet;
    sections[k]->opaque = s;
  }
  for (int k = 0; k < ts->nb_services; ++k) {
    mpegts_section& pmt = ts->services[k]->pmt;
    pmt.cc = 15;
    pmt.discontinuity = discontinuity;
    pmt.write_packet = section_write_packet;
    pmt.opaque = s;
  }

  AVStream* pcr_st = nullptr;
  for (unsigned i = 0; i < s->nb_streams; ++i) {
    AVStream* st = s->streams[i];
    mpegts_stream* ts_st = static_cast<mpegts_stream*>(av_mallocz(sizeof(mpegts_stream)));
    if (!ts_st) return AVERROR(ENOMEM);
    st->priv_data = ts_st;
    ts_st->user_tb = st->time_base;
    // Streams switch to a 90 kHz time base with 33-bit wrap; the caller's time base is kept in
    // user_tb for the PCR period.
    st->time_base = AVRational{1, 90000};
    st->pts_wrap_bits = 33;
    ts_st->payload = static_cast<uint8_t*>(av_mallocz(static_cast<size_t>(FFMAX(ts->pes_payload_size, 1))));
    if (!ts_st->payload) return AVERROR(ENOMEM);

    // A stream goes to the first service unless a program lists it, in which case the last program
    // that lists it decides.
    mpegts_service* service = ts->services[0];
    for (unsigned p = 0; p < s->nb_programs; ++p) {
      const AVProgram* program = s->programs[p];
      for (unsigned k = 0; k < program->nb_stream_indexes; ++k)
        if (program->stream_index[k] == i) service = ts->services[p];
    }
    ts_st->service = service;

    // Ids below 16 take start_pid plus the stream index, ids up to 0x1ffe are used as the pid
    // directly, and larger ids fail. For example, start_pid 0x100 and stream 2 with id 0 give pid
    // 0x102.
    if (st->id < 16) {
      ts_st->pid = ts->start_pid + static_cast<int>(i);
    } else if (st->id < 0x1fff) {
      ts_st->pid = st->id;
    } else {
      av_log(s, AV_LOG_ERROR, "Invalid stream id %d, must be less than 8191\n", st->id);
      return AVERROR(EINVAL);
    }
    // A pid must differ from its service's PMT pid and from every earlier stream's pid.
    if (ts_st->pid == service->pmt.pid) {
      av_log(s, AV_LOG_ERROR, "Duplicate stream id %d\n", ts_st->pid);
      return AVERROR(EINVAL);
    }
    for (unsigned j = 0; j < i; ++j) {
      const mpegts_stream* earlier = static_cast<const mpegts_stream*>(s->streams[j]->priv_data);
      if (earlier->pid == ts_st->pid) {
        av_log(s, AV_LOG_ERROR, "Duplicate stream id %d\n", ts_st->pid);
        return AVERROR(EINVAL);
      }
    }
    ts_st->payload_pts = AV_NOPTS_VALUE;
    ts_st->payload_dts = AV_NOPTS_VALUE;
    ts_st->last_dts = AV_NOPTS_VALUE;
    ts_st->first_pts_check = 1;
    ts_st->cc = 15;
    ts_st->discontinuity = discontinuity;
    // A service whose pcr_pid is still 0x1fff takes the first video stream of that service as its
    // PCR stream.
    if (service->pcr_pid == 0x1fff && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      service->pcr_pid = ts_st->pid;
      pcr_st = st;
    }
    // AAC with extradata gets an inner ADTS muxer, or LATM when the latm flag is set.
    if (st->codecpar->codec_id == AV_CODEC_ID_AAC && st->codecpar->extradata_size > 0) {
      int ret = open_inner_aac_muxer(s, st, ts_st, (ts->flags & MPEGTS_FLAG_AAC_LATM) != 0);
      if (ret < 0) return ret;
    }
    // Opus initial padding is converted to 48 kHz samples; for example, 312 samples at 24000 Hz
    // become 624.
    if (st->codecpar->codec_id == AV_CODEC_ID_OPUS && st->codecpar->sample_rate > 0)
      ts_st->opus_pending_trim_start =
          static_cast<int>(av_rescale(st->codecpar->initial_padding, 48000, st->codecpar->sample_rate));
  }

  // If the first service still has no PCR pid, the first stream carries PCR, whatever its type.
  if (s->nb_streams > 0 && ts->services[0]->pcr_pid == 0x1fff) {
    pcr_st = s->streams[0];
    mpegts_stream* ts_st = static_cast<mpegts_stream*>(pcr_st->priv_data);
    ts_st->service->pcr_pid = ts_st->pid;
  }

  // With a fixed rate of R packets per second, PCR comes every R * pcr_period / 1000 packets, SDT
  // every R / 2 and PAT/PMT every R / 10, so SDT goes out twice a second and PAT ten times.
  if (ts->mux_rate > 1) {
    mpegts_service* service = ts->services[0];
    service->pcr_packet_period =
        static_cast<int>(static_cast<int64_t>(ts->mux_rate) * ts->pcr_period / (TS_PACKET_SIZE * 8 * 1000));
    ts->sdt_packet_period = ts->mux_rate / (TS_PACKET_SIZE * 8) / 2;
    ts->pat_packet_period = ts->mux_rate / (TS_PACKET_SIZE * 8) / 10;
    // Unless copyts is set, the first PCR is max_delay converted from microseconds to 27 MHz
    // ticks.
    if (ts->copyts < 1) ts->first_pcr = av_rescale(s->max_delay, PCR_TIME_BASE, AV_TIME_BASE);
  } else {
    // In VBR mode, SDT goes out every 200 packets and PAT every 40.
    ts->sdt_packet_period = 200;
    ts->pat_packet_period = 40;
    if (pcr_st) {
      mpegts_service* service = static_cast<mpegts_stream*>(pcr_st->priv_data)->service;
      const AVCodecParameters* par = pcr_st->codecpar;
      if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        int frame_size = par->frame_size;
        if (!frame_size) {
          av_log(s, AV_LOG_WARNING, "frame size not set\n");
          frame_size = 512;
        }
        // Frames per second divided by 10; for example, 48000 / (10 * 1024) gives a PCR every 4
        // packets.
        service->pcr_packet_period = par->sample_rate / (10 * frame_size);
      } else {
        AVRational tb = static_cast<mpegts_stream*>(pcr_st->priv_data)->user_tb;
        // For example, a 1/25 time base gives 25 / 10 = 2.
        service->pcr_packet_period = tb.num > 0 ? tb.den / (10 * tb.num) : 0;
      }
      // Periods that round down to 0 become 1.
      if (service->pcr_packet_period == 0) service->pcr_packet_period = 1;
    }
  }
  if (ts->pat_period < INT_MAX / 2) ts->pat_packet_period = INT_MAX;
  if (ts->sdt_period < INT_MAX / 2) ts->sdt_packet_period = INT_MAX;
  // Both periods are at least 1 packet.
  if (ts->sdt_packet_period < 1) ts->sdt_packet_period = 1;
  if (ts->pat_packet_period < 1) ts->pat_packet_period = 1;

  ts->last_pat_ts = AV_NOPTS_VALUE;
  ts->last_sdt_ts = AV_NOPTS_VALUE;
  ts->last_tdt_ts = AV_NOPTS_VALUE;
  ts->last_pcr = AV_NOPTS_VALUE;
  ts->latest_dts = AV_NOPTS_VALUE;
  ts->latest_dts_step = 0;
  for (int k = 0; k < ts->nb_services; ++k) ts->services[k]->pcr_packet_count = ts->services[k]->pcr_packet_period;
  ts->sdt_packet_count = ts->sdt_packet_period - 1;
  ts->pat_packet_count = ts->pat_packet_period - 1;

  if (ts->mux_rate == 1)
    av_log(s, AV_LOG_VERBOSE, "muxrate VBR, ");
  else
    av_log(s, AV_LOG_VERBOSE, "muxrate %d, ", ts->mux_rate);
  av_log(s, AV_LOG_VERBOSE, "pcr every %d pkts, sdt every %d, pat/pmt every %d pkts\n",
         ts->services[0]->pcr_packet_period, ts->sdt_packet_period, ts->pat_packet_period);

  // m2ts_mode -1 means automatic: it becomes 1 only when the URL ends in m2ts.
  if (ts->m2ts_mode == -1) ts->m2ts_mode = s->url && av_match_ext(s->url, "m2ts") ? 1 : 0;
  return 0;
}

// Uses init and deinit rather than write_header; the trailer callback is mpegts_write_end.
AVOutputFormat make_format() {
  AVOutputFormat f;
  memset(&f, 0, sizeof f);
  f.name = "mpegts";
  f.mime_type = "video/MP2T";
  f.extensions = "ts,m2t,m2ts,mts";
  f.audio_codec = AV_CODEC_ID_MP2;
  f.video_codec = AV_CODEC_ID_MPEG2VIDEO;
  // Timestamp discontinuities and variable frame rate are declared here: the
  // caller cannot add flags to a record once it is in use.
  f.flags = AVFMT_ALLOW_FLUSH | AVFMT_VARIABLE_FPS | AVFMT_TS_DISCONT;
  f.priv_class = mpegts_class();
  f.priv_data_size = sizeof(mpegts_muxer);
  f.init = mpegts_init;
  f.write_packet = mpegts_write_packet;
  f.write_trailer = mpegts_write_end;
  f.deinit = mpegts_deinit;
  return f;
}

}  // namespace

// One shared description, built on the first call.
const AVOutputFormat* mpegts_output_format() {
  static const AVOutputFormat format = make_format();
  return &format;
}
