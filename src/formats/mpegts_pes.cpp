// Media side of the TS muxer: per-codec preparation, audio gathering, PES
// packets cut into transport packets with adaptation fields and PCR.
#include <cstring>
#include <vector>

#include "formats/annexb.h"
#include "formats/mpegts_muxer.h"

extern "C" {
#include <libavutil/intreadwrite.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

namespace {

constexpr int OPUS_MAX_QUEUED_SAMPLES = 5760;  // 120 ms at 48 kHz

int64_t max_delay_90k(const AVFormatContext* s) { return av_rescale(s->max_delay, 90000, AV_TIME_BASE); }

void set_af_flag(uint8_t* pkt, int flag) {
  if (!(pkt[3] & 0x20)) {
    pkt[3] |= 0x20;
    pkt[4] = 1;
    pkt[5] = 0;
  }
  pkt[5] |= static_cast<uint8_t>(flag);
}

void extend_af(uint8_t* pkt, int size) { pkt[4] = static_cast<uint8_t>(pkt[4] + size); }

int write_pcr_bits(uint8_t* q, int64_t pcr) {
  // A PCR before zero (copied timestamps) wraps like the 33-bit clock does.
  uint64_t base = static_cast<uint64_t>(pcr / 300 - (pcr % 300 < 0));
  int ext = static_cast<int>((pcr % 300 + 300) % 300);
  q[0] = static_cast<uint8_t>(base >> 25);
  q[1] = static_cast<uint8_t>(base >> 17);
  q[2] = static_cast<uint8_t>(base >> 9);
  q[3] = static_cast<uint8_t>(base >> 1);
  q[4] = static_cast<uint8_t>(base << 7 | (ext >> 8) | 0x7e);
  q[5] = static_cast<uint8_t>(ext);
  return 6;
}

void write_packet(AVFormatContext* s, const uint8_t* packet) {
  mpegts_prefix_m2ts_header(s);
  avio_write(s->pb, packet, TS_PACKET_SIZE);
}

void insert_null_packet(AVFormatContext* s) {
  uint8_t buf[TS_PACKET_SIZE];
  memset(buf, 0xff, sizeof buf);
  buf[0] = 0x47;
  buf[1] = 0x1f;
  buf[2] = 0xff;
  buf[3] = 0x10;
  write_packet(s, buf);
}

void insert_pcr_only(AVFormatContext* s, AVStream* st, int64_t pcr) {
  mpegts_stream* ts_st = static_cast<mpegts_stream*>(st->priv_data);
  uint8_t buf[TS_PACKET_SIZE];
  uint8_t* q = buf;
  *q++ = 0x47;
  *q++ = static_cast<uint8_t>(ts_st->pid >> 8);
  *q++ = static_cast<uint8_t>(ts_st->pid);
  *q++ = static_cast<uint8_t>(0x20 | ts_st->cc);  // adaptation field only: no counter step
  *q++ = TS_PACKET_SIZE - 5;
  *q = 0x10;
  if (ts_st->discontinuity) {
    *q |= 0x80;
    ts_st->discontinuity = 0;
  }
  ++q;
  q += write_pcr_bits(q, pcr);
  memset(q, 0xff, static_cast<size_t>(TS_PACKET_SIZE - (q - buf)));
  write_packet(s, buf);
}

// Variable-rate PCR for a clock at `base` (90 kHz): no earlier than the last
// PCR, no later than the dts of a PES still to be written, and no later than
// the next frame any stream can bring less the maximum delay, so a player's
// clock neither goes back nor runs past a frame it has not received. A stream
// is expected to keep the lag it had behind the latest time stamp, so one
// that stops for a while holds the clock back by at most the maximum delay,
// and one that runs steadily behind holds it there.
int64_t vbr_pcr(AVFormatContext* s, int64_t base) {
  const mpegts_muxer* ts = static_cast<const mpegts_muxer*>(s->priv_data);
  const int64_t delay = max_delay_90k(s);
  for (unsigned i = 0; i < s->nb_streams; ++i) {
    const mpegts_stream* ts_st = static_cast<const mpegts_stream*>(s->streams[i]->priv_data);
    if (ts_st->last_dts != AV_NOPTS_VALUE) {
      int64_t sure = ts_st->last_dts + ts_st->dts_step;
      int64_t next = FFMIN(FFMAX(sure, ts->latest_dts - ts_st->lag), sure + delay);
      base = FFMIN(base, next - delay);
    }
    if (ts_st->payload_size && ts_st->payload_dts != AV_NOPTS_VALUE) base = FFMIN(base, ts_st->payload_dts);
  }
  int64_t pcr = base * 300;
  if (ts->last_pcr != AV_NOPTS_VALUE) pcr = FFMAX(pcr, ts->last_pcr);
  return pcr;
}

// The PCR stream, once every stream has brought a frame: before that, a
// stream that starts late (pictures behind a slow encoder) could find the
// clock already past its first frames.
AVStream* pcr_stream_when_all_started(AVFormatContext* s) {
  const mpegts_muxer* ts = static_cast<const mpegts_muxer*>(s->priv_data);
  AVStream* pcr_st = nullptr;
  for (unsigned i = 0; i < s->nb_streams; ++i) {
    const mpegts_stream* ts_st = static_cast<const mpegts_stream*>(s->streams[i]->priv_data);
    if (ts_st->last_dts == AV_NOPTS_VALUE) return nullptr;
    if (ts_st->pid == ts->services[0]->pcr_pid) pcr_st = s->streams[i];
  }
  return pcr_st;
}

// Variable rate: PES of the PCR stream carry the PCRs, but audio gathered
// into large PES or pictures at a low rate come further apart than the
// 100 ms a receiver's clock may go without one. A PCR-only packet fills in,
// from the latest time stamp less the maximum delay, whenever waiting for the
// next packet would likely overrun the gap.
void vbr_pcr_keepalive(AVFormatContext* s) {
  mpegts_muxer* ts = static_cast<mpegts_muxer*>(s->priv_data);
  if (ts->mux_rate > 1 || ts->latest_dts == AV_NOPTS_VALUE) return;
  AVStream* st = pcr_stream_when_all_started(s);
  if (!st) return;
  int64_t pcr = vbr_pcr(s, ts->latest_dts - max_delay_90k(s));
  if (ts->last_pcr != AV_NOPTS_VALUE) {
    int64_t gap = (pcr - ts->last_pcr) / 300;
    if (gap < VBR_PCR_MIN_STEP || gap + ts->latest_dts_step < VBR_PCR_MAX_GAP) return;
    // Where the clock may move on by more at once (a stream that started
    // ahead of the others), it catches up a step at a time: a jump would be a
    // gap between two PCRs all the same.
    pcr = FFMIN(pcr, ts->last_pcr + VBR_PCR_MAX_GAP * 300);
  }
  retransmit_si_info(s, 0, ts->latest_dts);
  insert_pcr_only(s, st, pcr);
  ts->last_pcr = pcr;
}

int pes_stream_id(const mpegts_muxer* ts, const AVStream* st, int stream_id) {
  const AVCodecParameters* par = st->codecpar;
  switch (par->codec_id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG4: return 0xe0;
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AAC_LATM:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3: return 0xc0;
    case AV_CODEC_ID_AC3: return ts->m2ts_mode ? 0xfd : 0xbd;
    default: break;
  }
  if (par->codec_type == AVMEDIA_TYPE_DATA) return stream_id != -1 ? stream_id : 0xfc;
  return 0xbd;
}

// Start-code check and delimiter insertion shared by H.264 and HEVC.
int check_startcode(AVFormatContext* s, const AVStream* st, const AVPacket* pkt, bool hevc) {
  if (pkt->size < 5 || !annexb_has_start_code(pkt->data, static_cast<size_t>(pkt->size))) {
    if (!st->nb_frames) {
      if (hevc)
        av_log(s, AV_LOG_ERROR, "HEVC bitstream malformed, no startcode found\n");
      else
        av_log(s, AV_LOG_ERROR,
               "H.264 bitstream malformed, no startcode found, use the video bitstream filter "
               "'h264_mp4toannexb' to fix it ('-bsf:v h264_mp4toannexb' option with ffmpeg)\n");
      return AVERROR_INVALIDDATA;
    }
    av_log(s, AV_LOG_WARNING, "%s bitstream error, startcode missing, size %d", hevc ? "HEVC" : "H.264",
           pkt->size);
    if (pkt->size) av_log(s, AV_LOG_WARNING, " data %08X", pkt->size >= 4 ? AV_RB32(pkt->data) : 0u);
    av_log(s, AV_LOG_WARNING, "\n");
  }
  return 0;
}

// Rewrites a video access unit with a leading delimiter (and the parameter sets
// before an IDR frame that lacks them). Returns false when it stays unchanged.
bool add_delimiter(const AVStream* st, const AVPacket* pkt, bool hevc, std::vector<uint8_t>& out) {
  bool stopped_at_aud = false, stopped_at_idr = false, have_ps = false;
  for (const nal_unit& n : annexb_split(pkt->data, static_cast<size_t>(pkt->size))) {
    if (hevc) {
      int type = hevc_nal_type(n);
      if (type == 35) {
        stopped_at_aud = true;
        break;
      }
      if (type < 32) {
        stopped_at_idr = true;  // any slice: the parameter-set rule keys on the VPS only
        break;
      }
      if (type == 32) have_ps = true;
    } else {
      int type = h264_nal_type(n);
      if (type == 9) {
        stopped_at_aud = true;
        break;
      }
      if (type == 5) {
        stopped_at_idr = true;
        break;
      }
      if (type == 1) break;
      if (type == 7) have_ps = true;
    }
  }
  if (stopped_at_aud) return false;
  static const uint8_t h264_aud[] = {0, 0, 0, 1, 0x09, 0xf0};
  static const uint8_t hevc_aud[] = {0, 0, 0, 1, 0x46, 0x01, 0x50};
  if (hevc)
    out.assign(hevc_aud, hevc_aud + sizeof hevc_aud);
  else
    out.assign(h264_aud, h264_aud + sizeof h264_aud);
  const AVCodecParameters* par = st->codecpar;
  if ((pkt->flags & AV_PKT_FLAG_KEY) && stopped_at_idr && !have_ps && par->extradata &&
      annexb_has_start_code(par->extradata, static_cast<size_t>(par->extradata_size)))
    out.insert(out.end(), par->extradata, par->extradata + par->extradata_size);
  out.insert(out.end(), pkt->data, pkt->data + pkt->size);
  return true;
}

// Raw AAC through the stream's inner ADTS (or LATM) muxer.
int wrap_aac(AVFormatContext* s, mpegts_stream* ts_st, const AVPacket* pkt, std::vector<uint8_t>& out) {
  AVFormatContext* amux = ts_st->amux;
  int ret = avio_open_dyn_buf(&amux->pb);
  if (ret < 0) return ret;
  AVPacket* copy = av_packet_clone(pkt);
  if (!copy) ret = AVERROR(ENOMEM);
  if (copy) {
    copy->stream_index = 0;
    ret = av_write_frame(amux, copy);
    av_packet_free(&copy);
  }
  uint8_t* data = nullptr;
  int size = avio_close_dyn_buf(amux->pb, &data);
  amux->pb = nullptr;
  if (ret >= 0) out.assign(data, data + size);
  av_free(data);
  if (ret < 0) av_log(s, AV_LOG_ERROR, "AAC packet could not be wrapped\n");
  return ret;
}

// Opus-in-TS control header in front of the packet.
void wrap_opus(const AVStream* st, mpegts_stream* ts_st, const AVPacket* pkt, int samples,
               std::vector<uint8_t>& out) {
  int trim_start = 0, trim_end = 0;
  bool end_flag = false;
  if (ts_st->opus_pending_trim_start) trim_start = FFMIN(ts_st->opus_pending_trim_start, samples);
  size_t side_size = 0;
  const uint8_t* side = av_packet_get_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, &side_size);
  if (side && side_size >= 10) {
    end_flag = true;
    int sample_rate = st->codecpar->sample_rate > 0 ? st->codecpar->sample_rate : 48000;
    int64_t end = av_rescale(AV_RL32(side + 4), 48000, sample_rate);
    trim_end = static_cast<int>(FFMIN(end, static_cast<int64_t>(samples - trim_start)));
    if (trim_end < 0) trim_end = 0;
  }
  out.clear();
  out.push_back(0x7f);
  out.push_back(static_cast<uint8_t>(0xe0 | (ts_st->opus_pending_trim_start ? 0x10 : 0) | (end_flag ? 0x08 : 0)));
  int n = pkt->size;
  while (n >= 255) {
    out.push_back(0xff);
    n -= 255;
  }
  out.push_back(static_cast<uint8_t>(n));
  if (ts_st->opus_pending_trim_start) {
    out.push_back(static_cast<uint8_t>(trim_start >> 8));
    out.push_back(static_cast<uint8_t>(trim_start));
    ts_st->opus_pending_trim_start -= trim_start;
  }
  if (end_flag) {
    out.push_back(static_cast<uint8_t>(trim_end >> 8));
    out.push_back(static_cast<uint8_t>(trim_end));
  }
  out.insert(out.end(), pkt->data, pkt->data + pkt->size);
}

void write_pending(AVFormatContext* s, AVStream* st) {
  mpegts_stream* ts_st = static_cast<mpegts_stream*>(st->priv_data);
  mpegts_write_pes(s, st, ts_st->payload, ts_st->payload_size, ts_st->payload_pts, ts_st->payload_dts,
                   ts_st->payload_flags & AV_PKT_FLAG_KEY, -1);
  ts_st->payload_size = 0;
  ts_st->opus_queued_samples = 0;
}

int write_packet1(AVFormatContext* s, AVPacket* pkt) {
  AVStream* st = s->streams[pkt->stream_index];
  mpegts_muxer* ts = static_cast<mpegts_muxer*>(s->priv_data);
  mpegts_stream* ts_st = static_cast<mpegts_stream*>(st->priv_data);
  const int64_t delay = max_delay_90k(s);
  int64_t pts = pkt->pts, dts = pkt->dts;
  int stream_id = -1;
  size_t side_size = 0;
  const uint8_t* side = av_packet_get_side_data(pkt, AV_PKT_DATA_MPEGTS_STREAM_ID, &side_size);
  if (side && side_size >= 1) stream_id = side[0];

  if (ts->reemit_pat_pmt) {
    av_log(s, AV_LOG_WARNING, "resend_headers option is deprecated, use -mpegts_flags resend_headers\n");
    ts->reemit_pat_pmt = 0;
    ts->flags |= MPEGTS_FLAG_REEMIT_PAT_PMT;
  }
  if (ts->flags & MPEGTS_FLAG_REEMIT_PAT_PMT) {
    ts->pat_packet_count = ts->pat_packet_period - 1;
    ts->sdt_packet_count = ts->sdt_packet_period - 1;
    ts->flags &= ~MPEGTS_FLAG_REEMIT_PAT_PMT;
  }
  if (ts->copyts < 1) {
    if (pts != AV_NOPTS_VALUE) pts += 2 * delay;
    if (dts != AV_NOPTS_VALUE) dts += 2 * delay;
  }
  if (ts_st->first_pts_check && pts == AV_NOPTS_VALUE) {
    av_log(s, AV_LOG_ERROR, "first pts value must be set\n");
    return AVERROR_INVALIDDATA;
  }
  ts_st->first_pts_check = 0;
  if (dts != AV_NOPTS_VALUE) {
    if (ts->latest_dts == AV_NOPTS_VALUE) {
      ts->latest_dts = dts;
    } else if (dts > ts->latest_dts) {
      ts->latest_dts_step = dts - ts->latest_dts;
      ts->latest_dts = dts;
    }
    if (ts_st->last_dts != AV_NOPTS_VALUE && dts > ts_st->last_dts) ts_st->dts_step = dts - ts_st->last_dts;
    ts_st->last_dts = dts;
    ts_st->lag = ts->latest_dts - dts;
  }

  const uint8_t* buf = pkt->data;
  int size = pkt->size;
  std::vector<uint8_t> prepared;
  int opus_samples = 0;
  const AVCodecParameters* par = st->codecpar;
  if (par->codec_id == AV_CODEC_ID_H264 || par->codec_id == AV_CODEC_ID_HEVC) {
    bool hevc = par->codec_id == AV_CODEC_ID_HEVC;
    int ret = check_startcode(s, st, pkt, hevc);
    if (ret < 0) return ret;
    if (add_delimiter(st, pkt, hevc, prepared)) {
      buf = prepared.data();
      size = static_cast<int>(prepared.size());
    }
  } else if (par->codec_id == AV_CODEC_ID_AAC) {
    if (pkt->size < 2) {
      av_log(s, AV_LOG_ERROR, "AAC packet too short\n");
      return AVERROR_INVALIDDATA;
    }
    if ((AV_RB16(pkt->data) & 0xfff0) != 0xfff0) {
      if (!ts_st->amux) {
        av_log(s, AV_LOG_ERROR, "AAC bitstream not in ADTS format and extradata missing\n");
      } else {
        int ret = wrap_aac(s, ts_st, pkt, prepared);
        if (ret < 0) return ret;
        buf = prepared.data();
        size = static_cast<int>(prepared.size());
      }
    }
  } else if (par->codec_id == AV_CODEC_ID_OPUS) {
    if (pkt->size < 2) {
      av_log(s, AV_LOG_ERROR, "Opus packet too short\n");
      return AVERROR_INVALIDDATA;
    }
    if (pkt->data[0] == 0x7f && pkt->data[1] >= 0xe0) {
      av_log(s, AV_LOG_WARNING, "Got MPEG-TS formatted Opus data, unhandled");
    } else {
      opus_samples = opus_packet_samples(pkt->data, pkt->size);
      if (opus_samples > OPUS_MAX_QUEUED_SAMPLES) {
        av_log(s, AV_LOG_WARNING, "Opus packet duration > 120 ms, invalid");
        opus_samples = 0;
      }
      wrap_opus(st, ts_st, pkt, opus_samples, prepared);
      buf = prepared.data();
      size = static_cast<int>(prepared.size());
    }
  }

  if (dts != AV_NOPTS_VALUE) {
    for (unsigned i = 0; i < s->nb_streams; ++i) {
      mpegts_stream* other = static_cast<mpegts_stream*>(s->streams[i]->priv_data);
      if (other->payload_size && (other->payload_dts == AV_NOPTS_VALUE || dts - other->payload_dts > delay))
        write_pending(s, s->streams[i]);
    }
  }
  if (ts_st->payload_size &&
      (ts_st->payload_size + size > ts->pes_payload_size ||
       (dts != AV_NOPTS_VALUE && ts_st->payload_dts != AV_NOPTS_VALUE && dts - ts_st->payload_dts >= delay) ||
       ts_st->opus_queued_samples + opus_samples >= OPUS_MAX_QUEUED_SAMPLES))
    write_pending(s, st);

  if (par->codec_type != AVMEDIA_TYPE_AUDIO || size > ts->pes_payload_size) {
    mpegts_write_pes(s, st, buf, size, pts, dts, pkt->flags & AV_PKT_FLAG_KEY, stream_id);
    ts_st->opus_queued_samples = 0;
    return 0;
  }
  if (!ts_st->payload_size) {
    ts_st->payload_pts = pts;
    ts_st->payload_dts = dts;
    ts_st->payload_flags = pkt->flags;
  }
  memcpy(ts_st->payload + ts_st->payload_size, buf, static_cast<size_t>(size));
  ts_st->payload_size += size;
  ts_st->opus_queued_samples += opus_samples;
  return 0;
}

}  // namespace

int opus_packet_samples(const uint8_t* data, int size) {
  if (size < 1) return 0;
  static const int silk[4] = {480, 960, 1920, 2880}, hybrid[2] = {480, 960}, celt[4] = {120, 240, 480, 960};
  int config = data[0] >> 3;
  int frame = config < 12 ? silk[config & 3] : config < 16 ? hybrid[config & 1] : celt[config & 3];
  int frames;
  switch (data[0] & 3) {
    case 0: frames = 1; break;
    case 1:
    case 2: frames = 2; break;
    default: frames = size >= 2 ? data[1] & 0x3f : 0; break;
  }
  return frame * frames;
}

void write_pts(uint8_t* q, int fourbits, int64_t pts) {
  int val = fourbits << 4 | static_cast<int>(((pts >> 30) & 0x07) << 1) | 1;
  *q++ = static_cast<uint8_t>(val);
  val = static_cast<int>(((pts >> 15) & 0x7fff) << 1) | 1;
  *q++ = static_cast<uint8_t>(val >> 8);
  *q++ = static_cast<uint8_t>(val);
  val = static_cast<int>((pts & 0x7fff) << 1) | 1;
  *q++ = static_cast<uint8_t>(val >> 8);
  *q++ = static_cast<uint8_t>(val);
}

uint8_t* get_ts_payload_start(uint8_t* pkt) {
  if (pkt[3] & 0x20) return pkt + 5 + pkt[4];
  return pkt + 4;
}

int check_h264_startcode(AVFormatContext* s, const AVStream* st, const AVPacket* pkt) {
  return check_startcode(s, st, pkt, false);
}

void mpegts_write_pes(AVFormatContext* s, AVStream* st, const uint8_t* payload, int payload_size, int64_t pts,
                      int64_t dts, int key, int stream_id) {
  mpegts_muxer* ts = static_cast<mpegts_muxer*>(s->priv_data);
  mpegts_stream* ts_st = static_cast<mpegts_stream*>(st->priv_data);
  const AVCodecParameters* par = st->codecpar;
  const bool is_video = par->codec_type == AVMEDIA_TYPE_VIDEO;
  const bool is_data = par->codec_type == AVMEDIA_TYPE_DATA || par->codec_type == AVMEDIA_TYPE_SUBTITLE;
  const bool m2ts_ac3 = ts->m2ts_mode && par->codec_id == AV_CODEC_ID_AC3;
  const int64_t delay = max_delay_90k(s);
  bool is_start = true;
  int force_pat = is_video && ((ts->flags & MPEGTS_FLAG_PAT_PMT_AT_FRAMES) || (key && !ts_st->prev_payload_key));
  uint8_t buf[TS_PACKET_SIZE];

  while (payload_size > 0) {
    retransmit_si_info(s, force_pat, dts);
    force_pat = 0;

    bool write_pcr = false;
    if (ts_st->pid == ts_st->service->pcr_pid) {
      if (ts->mux_rate > 1 || is_start) ts_st->service->pcr_packet_count++;
      if (ts_st->service->pcr_packet_count >= ts_st->service->pcr_packet_period) {
        ts_st->service->pcr_packet_count = 0;
        write_pcr = true;
      }
      // Variable rate: about every PES of the PCR stream once the clock has
      // moved on, not only every period-th one (with the 90 kHz video time
      // base that period is 9000 PES, so only key frames brought a PCR).
      if (ts->mux_rate <= 1 && is_start && dts != AV_NOPTS_VALUE &&
          (ts->last_pcr == AV_NOPTS_VALUE || vbr_pcr(s, dts - delay) - ts->last_pcr >= VBR_PCR_MIN_STEP * 300))
        write_pcr = true;
    }
    if (ts->mux_rate > 1 && dts != AV_NOPTS_VALUE && dts - get_pcr(ts, s->pb) / 300 > delay) {
      // The output is ahead of the stream: hold it back at the constant rate.
      if (write_pcr)
        insert_pcr_only(s, st, get_pcr(ts, s->pb));
      else
        insert_null_packet(s);
      continue;
    }

    uint8_t* q = buf;
    *q++ = 0x47;
    *q++ = static_cast<uint8_t>((ts_st->pid >> 8) | (is_start ? 0x40 : 0));
    *q++ = static_cast<uint8_t>(ts_st->pid);
    ts_st->cc = (ts_st->cc + 1) & 0xf;
    *q++ = static_cast<uint8_t>(0x10 | ts_st->cc);
    if (ts_st->discontinuity) {
      set_af_flag(buf, 0x80);
      q = get_ts_payload_start(buf);
      ts_st->discontinuity = 0;
    }
    if (key && is_start && pts != AV_NOPTS_VALUE) {
      if (ts_st->pid == ts_st->service->pcr_pid) write_pcr = true;
      set_af_flag(buf, 0x40);  // random_access_indicator
      q = get_ts_payload_start(buf);
    }
    // Without a dts there is no clock to derive a variable-rate PCR from.
    if (write_pcr && ts->mux_rate <= 1 && dts == AV_NOPTS_VALUE) write_pcr = false;
    if (write_pcr) {
      set_af_flag(buf, 0x10);
      q = get_ts_payload_start(buf);
      int64_t pcr = ts->mux_rate > 1 ? get_pcr(ts, s->pb) : vbr_pcr(s, dts - delay);
      if (dts != AV_NOPTS_VALUE && dts < pcr / 300) av_log(s, AV_LOG_WARNING, "dts < pcr, TS is invalid\n");
      ts->last_pcr = pcr;
      extend_af(buf, write_pcr_bits(q, pcr));
      q = get_ts_payload_start(buf);
    }
    if (is_start) {
      *q++ = 0x00;
      *q++ = 0x00;
      *q++ = 0x01;
      *q++ = static_cast<uint8_t>(pes_stream_id(ts, st, stream_id));
      int header_len = 0, flags = 0;
      if (pts != AV_NOPTS_VALUE) {
        header_len += 5;
        flags |= 0x80;
      }
      if (dts != AV_NOPTS_VALUE && pts != AV_NOPTS_VALUE && dts != pts) {
        header_len += 5;
        flags |= 0x40;
      }
      if (m2ts_ac3) {
        header_len += 3;  // PES extension carrying the AC-3 stream_id_extension
        flags |= 0x01;
      }
      int len = payload_size + header_len + 3;
      if (len > 0xffff || (is_video && ts->omit_video_pes_length)) len = 0;
      *q++ = static_cast<uint8_t>(len >> 8);
      *q++ = static_cast<uint8_t>(len);
      *q++ = is_data ? 0x84 : 0x80;
      *q++ = static_cast<uint8_t>(flags);
      *q++ = static_cast<uint8_t>(header_len);
      if (pts != AV_NOPTS_VALUE) {
        write_pts(q, flags >> 6, pts);
        q += 5;
      }
      if (dts != AV_NOPTS_VALUE && pts != AV_NOPTS_VALUE && dts != pts) {
        write_pts(q, 1, dts);
        q += 5;
      }
      if (m2ts_ac3) {
        *q++ = 0x01;  // PES_extension_flag_2
        *q++ = 0x81;  // marker, stream_id_extension length 1
        *q++ = 0x71;
      }
      is_start = false;
    }
    int header_len = static_cast<int>(q - buf);
    int len = TS_PACKET_SIZE - header_len;
    if (len > payload_size) len = payload_size;
    int stuffing_len = TS_PACKET_SIZE - header_len - payload_size;
    if (stuffing_len > 0) {
      if (buf[3] & 0x20) {
        int af_len = buf[4] + 1;
        memmove(buf + 4 + af_len + stuffing_len, buf + 4 + af_len, static_cast<size_t>(header_len - (4 + af_len)));
        buf[4] = static_cast<uint8_t>(buf[4] + stuffing_len);
        memset(buf + 4 + af_len, 0xff, static_cast<size_t>(stuffing_len));
      } else {
        memmove(buf + 4 + stuffing_len, buf + 4, static_cast<size_t>(header_len - 4));
        buf[3] |= 0x20;
        buf[4] = static_cast<uint8_t>(stuffing_len - 1);
        if (stuffing_len >= 2) {
          buf[5] = 0x00;
          memset(buf + 6, 0xff, static_cast<size_t>(stuffing_len - 2));
        }
      }
    }
    memcpy(buf + TS_PACKET_SIZE - len, payload, static_cast<size_t>(len));
    payload += len;
    payload_size -= len;
    write_packet(s, buf);
  }
  ts_st->prev_payload_key = key;
}

void mpegts_write_flush(AVFormatContext* s) {
  for (unsigned i = 0; i < s->nb_streams; ++i) {
    mpegts_stream* ts_st = static_cast<mpegts_stream*>(s->streams[i]->priv_data);
    if (ts_st && ts_st->payload_size > 0) write_pending(s, s->streams[i]);
  }
}

int mpegts_write_packet(AVFormatContext* s, AVPacket* pkt) {
  if (!pkt) {
    mpegts_write_flush(s);
    return 1;
  }
  int ret = write_packet1(s, pkt);
  if (ret >= 0) vbr_pcr_keepalive(s);
  return ret;
}

int mpegts_write_end(AVFormatContext* s) {
  if (s->pb) mpegts_write_flush(s);
  return 0;
}
