// PSI/SI tables of the TS muxer: PAT, PMT, SDT, TDT, their sections, packets
// and repetition.
#include <cstring>
#include <string>

#include "formats/mpegts_muxer.h"
#include "platform/platform.h"

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mem.h>
}

namespace {

// Capacity of each table's payload buffer. mpegts_write_section1 adds 12 header and CRC bytes and
// refuses totals over 1024, so the loops below stop short of this.
constexpr int SECTION_LENGTH = 1020;
// PCR ticks per second.
constexpr int64_t PCR_TIME_BASE = 27000000;

// Writes v big-endian in two bytes and moves q past them.
void put16(uint8_t*& q, int v) {
  *q++ = static_cast<uint8_t>(v >> 8);
  *q++ = static_cast<uint8_t>(v);
}

// Table entry for one byte value: the byte is shifted to the top of the word and divided MSB-first
// by the CRC-32 generator, one bit per round, eight rounds.
uint32_t crc_table_entry(uint32_t i) {
  uint32_t c = i << 24;
  for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
  return c;
}

struct crc_table {
  uint32_t t[256];
  crc_table() {
    for (uint32_t i = 0; i < 256; ++i) t[i] = crc_table_entry(i);
  }
};

// The Opus channel configuration byte of the DVB extension descriptor.
int opus_channel_config(AVFormatContext* s, const AVStream* st) {
  static const uint8_t coupled_stream_counts[9] = {1, 0, 1, 1, 2, 2, 2, 3, 3};
  static const uint8_t stream_counts[9] = {1, 1, 1, 2, 2, 3, 4, 4, 5};
  static const uint8_t channel_map[8][8] = {
      {0}, {0, 1}, {0, 2, 1}, {0, 1, 2, 3}, {0, 4, 1, 2, 3}, {0, 4, 1, 2, 3, 5}, {0, 4, 1, 2, 3, 5, 6},
      {0, 6, 1, 2, 3, 4, 5, 7}};
  const AVCodecParameters* par = st->codecpar;
  int channels = par->ch_layout.nb_channels;
  if (par->extradata_size >= 19 && par->extradata[18] == 0 && channels <= 2) return channels;
  if (par->extradata_size >= 19 && par->extradata[18] == 1) {
    if (channels <= 8 && par->extradata_size >= 21 + channels) {
      const uint8_t* e = par->extradata;
      if (e[19] == stream_counts[channels] && e[20] == coupled_stream_counts[channels] &&
          memcmp(e + 21, channel_map[channels - 1], channels) == 0)
        return channels;
      if (channels >= 2 && e[19] == channels && e[20] == 0) {
        bool own_stream = true;
        for (int i = 0; i < channels; ++i) own_stream = own_stream && e[21 + i] == i;
        if (own_stream) return channels | 0x80;
      }
    }
    av_log(s, AV_LOG_ERROR, "Unsupported Opus Vorbis-style channel mapping");
    return 0xff;
  }
  if (par->extradata_size < 19 && channels <= 2) return channels;
  if (par->extradata_size >= 19)
    av_log(s, AV_LOG_ERROR, "Unsupported Opus channel mapping for family %d", par->extradata[18]);
  else
    av_log(s, AV_LOG_ERROR, "Unsupported Opus channel mapping");
  return 0xff;
}

}  // namespace

uint32_t mpegts_crc32(const uint8_t* data, size_t size) {
  // Filled once, on the first call; a function-local static is initialised thread-safely.
  static const crc_table table;
  // Starts at all ones and is returned without a final inversion. Running the same loop over a
  // whole section including its big-endian CRC therefore yields 0.
  uint32_t crc = 0xffffffffu;
  for (size_t i = 0; i < size; ++i) crc = (crc << 8) ^ table.t[((crc >> 24) ^ data[i]) & 0xff];
  return crc;
}

int64_t get_pcr(const mpegts_muxer* ts, AVIOContext* pb) {
  // Bytes written so far plus 11, in bits, divided by the mux rate in bits per second and scaled
  // to 27 MHz. At byte 0 with a mux_rate of 2000000, 11 * 8 * 27000000 / 2000000 = 1188 ticks
  // after first_pcr.
  return av_rescale(avio_tell(pb) + 11, 8 * PCR_TIME_BASE, ts->mux_rate) + ts->first_pcr;
}

void mpegts_prefix_m2ts_header(AVFormatContext* s) {
  mpegts_muxer* ts = static_cast<mpegts_muxer*>(s->priv_data);
  if (ts->m2ts_mode) {
    // Taken before the prefix is written, so it times the packet that follows; the modulo keeps
    // the top two bits of the 4-byte prefix clear.
    uint32_t tp_extra_header = static_cast<uint32_t>(get_pcr(ts, s->pb) % 0x3fffffff);
    uint8_t b[4];
    AV_WB32(b, tp_extra_header);
    avio_write(s->pb, b, 4);
  }
}

void section_write_packet(mpegts_section* s, const uint8_t* packet) {
  // opaque must hold the AVFormatContext whose pb receives the packets.
  AVFormatContext* ctx = static_cast<AVFormatContext*>(s->opaque);
  mpegts_prefix_m2ts_header(ctx);
  avio_write(ctx->pb, packet, TS_PACKET_SIZE);
}

// Cuts one finished section into 188-byte packets of this section's PID, advancing its continuity
// counter per packet.
void mpegts_write_section(mpegts_section* s, uint8_t* buf, int len) {
  // The TDT has no CRC; its length already ends after its last data byte.
  if (s->pid != TS_TDT_PID) {
    // The last 4 bytes of buf are overwritten with the CRC of everything before them, so len must
    // already include them.
    uint32_t crc = mpegts_crc32(buf, static_cast<size_t>(len - 4));
    AV_WB32(buf + len - 4, crc);
  }
  uint8_t packet[TS_PACKET_SIZE];
  const uint8_t* p = buf;
  bool first = true;
  while (len > 0) {
    uint8_t* q = packet;
    *q++ = 0x47;
    *q++ = static_cast<uint8_t>((s->pid >> 8) | (first ? 0x40 : 0));
    *q++ = static_cast<uint8_t>(s->pid);
    // continuity_counter goes up by one per packet of this PID and wraps at 16.
    s->cc = (s->cc + 1) & 0xf;
    *q++ = static_cast<uint8_t>(0x10 | s->cc);
    // A pending discontinuity adds a 2-byte adaptation field (length 1, discontinuity flag) to
    // this one packet only, then is cleared.
    if (s->discontinuity) {
      // Turns the byte just written into "adaptation field and payload".
      q[-1] |= 0x20;
      *q++ = 1;
      *q++ = 0x80;
      s->discontinuity = 0;
    }
    // Only the first packet carries payload_unit_start and the pointer field, so the section
    // begins right after it.
    if (first) *q++ = 0;  // pointer_field
    // Payload room is 184 bytes, or 183 in the first packet, and 2 less with the adaptation field.
    // A 16-byte PAT section fits in one packet and leaves 167 bytes of 0xff stuffing.
    int len1 = TS_PACKET_SIZE - static_cast<int>(q - packet);
    if (len1 > len) len1 = len;
    memcpy(q, p, static_cast<size_t>(len1));
    q += len1;
    int left = TS_PACKET_SIZE - static_cast<int>(q - packet);
    if (left > 0) memset(q, 0xff, static_cast<size_t>(left));
    s->write_packet(s, packet);
    p += len1;
    len -= len1;
    first = false;
  }
}

// Wraps len bytes of table data in a long-form section header (table_id, section_length, id,
// version, section numbers) and leaves 4 bytes at the end for the CRC.
int mpegts_write_section1(mpegts_section* s, int tid, int id, int version, int sec_num, int last_sec_num,
                          const uint8_t* data, int len) {
  uint8_t section[1024];
  // 3 bytes up to and including section_length, 5 more of header, and 4 of CRC.
  int tot_len = len + 3 + 5 + 4;
  // Returns AVERROR_INVALIDDATA and writes nothing when len exceeds 1012.
  if (tot_len > 1024) return AVERROR_INVALIDDATA;
  uint8_t* q = section;
  *q++ = static_cast<uint8_t>(tid);
  int flags = tid == 0x42 ? 0xf000 : 0xb000;  // the SDT sets its reserved_future_use bit
  // section_length counts everything after itself: the 5 header bytes, the data and the CRC.
  put16(q, flags | (len + 5 + 4));
  put16(q, id);
  *q++ = static_cast<uint8_t>(0xc1 | (version << 1));
  *q++ = static_cast<uint8_t>(sec_num);
  *q++ = static_cast<uint8_t>(last_sec_num);
  memcpy(q, data, static_cast<size_t>(len));
  mpegts_write_section(s, section, tot_len);
  return 0;
}

// Lists every service's sid and PMT PID, 4 bytes each.
void mpegts_write_pat(AVFormatContext* s) {
  mpegts_muxer* ts = static_cast<mpegts_muxer*>(s->priv_data);
  uint8_t data[SECTION_LENGTH];
  uint8_t* q = data;
  // Stops once 1008 bytes are used, so at most 252 services are listed; any further services are
  // left out without a message.
  for (int i = 0; i < ts->nb_services && q - data <= SECTION_LENGTH - 4 - 9; ++i) {
    put16(q, ts->services[i]->sid);
    // The top three bits of the PID field are reserved and written as ones.
    put16(q, 0xe000 | ts->services[i]->pmt.pid);
  }
  // At most 1008 data bytes make a 1020-byte section, within mpegts_write_section1's 1024-byte
  // limit.
  mpegts_write_section1(&ts->pat, 0x00, ts->tsid, ts->tables_version, 0, 0, data, static_cast<int>(q - data));
}

// Maps the codec to the PMT stream_type byte. The AAC, AC-3 and E-AC-3 choices depend on muxer
// flags, MP2/MP3 on the sample rate, and any codec not listed gets 0x06.
int mpegts_stream_type(const AVFormatContext* s, const AVStream* st) {
  const mpegts_muxer* ts = static_cast<const mpegts_muxer*>(s->priv_data);
  const AVCodecParameters* par = st->codecpar;
  switch (par->codec_id) {
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO: return 0x02;
    case AV_CODEC_ID_MPEG4: return 0x10;
    case AV_CODEC_ID_H264: return 0x1b;
    case AV_CODEC_ID_HEVC: return 0x24;
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
      // Rates from 1 to 31999 Hz take 0x04; an unknown rate of 0 takes 0x03, as 44100 does.
      return par->sample_rate > 0 && par->sample_rate < 32000 ? 0x04 : 0x03;
    case AV_CODEC_ID_AAC: return (ts->flags & MPEGTS_FLAG_AAC_LATM) ? 0x11 : 0x0f;
    case AV_CODEC_ID_AAC_LATM: return 0x11;
    // Under MPEGTS_FLAG_SYSTEM_B, AC-3 is written as 0x06 and is identified by the descriptor that
    // mpegts_write_pmt adds for it.
    case AV_CODEC_ID_AC3: return (ts->flags & MPEGTS_FLAG_SYSTEM_B) ? 0x06 : 0x81;
    case AV_CODEC_ID_EAC3: return (ts->flags & MPEGTS_FLAG_SYSTEM_B) ? 0x06 : 0x87;
    case AV_CODEC_ID_DTS: return 0x82;
    case AV_CODEC_ID_TRUEHD: return 0x83;
    case AV_CODEC_ID_TIMED_ID3: return 0x15;
    default: return 0x06;
  }
}

// Builds one service's PMT: the PCR PID, empty program info, then for each stream of this service
// its type, PID and descriptors, in stream order.
int mpegts_write_pmt(AVFormatContext* s, mpegts_service* service) {
  mpegts_muxer* ts = static_cast<mpegts_muxer*>(s->priv_data);
  uint8_t data[SECTION_LENGTH];
  uint8_t* q = data;
  put16(q, 0xe000 | service->pcr_pid);
  put16(q, 0xf000);  // program_info_length 0
  for (unsigned i = 0; i < s->nb_streams; ++i) {
    AVStream* st = s->streams[i];
    mpegts_stream* ts_st = static_cast<mpegts_stream*>(st->priv_data);
    if (ts_st->service != service) continue;
    // Leaves at least 32 bytes for a stream entry. When fewer remain, this stream and all later
    // ones are left out, but the PMT is still written.
    if (q - data > SECTION_LENGTH - 32) {
      av_log(s, AV_LOG_ERROR,
             "The PMT section cannot fit stream %d and all following streams.\n"
             "Try reducing the number of languages in the audio streams or the total number of streams.\n",
             static_cast<int>(i));
      break;
    }
    *q++ = static_cast<uint8_t>(mpegts_stream_type(s, st));
    put16(q, 0xe000 | ts_st->pid);
    // ES_info_length is not known until the descriptors are written, so two bytes are skipped here
    // and filled in at the end of the iteration.
    uint8_t* desc_length_ptr = q;
    q += 2;
    uint8_t* desc_start = q;
    const AVCodecParameters* par = st->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      if (par->codec_id == AV_CODEC_ID_AC3 && (ts->flags & MPEGTS_FLAG_SYSTEM_B)) {
        *q++ = 0x6a;  // AC-3 descriptor
        *q++ = 1;
        *q++ = 0x00;
      }
      // Opus gets a registration descriptor with the four letters "Opus", then a DVB extension
      // descriptor whose last byte is the channel configuration.
      if (par->codec_id == AV_CODEC_ID_OPUS) {
        *q++ = 0x05;  // registration descriptor
        *q++ = 4;
        memcpy(q, "Opus", 4);
        q += 4;
        *q++ = 0x7f;  // DVB extension descriptor
        *q++ = 2;
        *q++ = 0x80;
        *q++ = static_cast<uint8_t>(opus_channel_config(s, st));
      }
      // The language value may be a comma-separated list of codes.
      const AVDictionaryEntry* lang = av_dict_get(st->metadata, "language", nullptr, 0);
      if (lang && (par->codec_id == AV_CODEC_ID_AAC || par->codec_id == AV_CODEC_ID_MP2 ||
                   par->codec_id == AV_CODEC_ID_MP3)) {
        // len_ptr points at the descriptor's length byte. It starts at 0 and grows by 4 per code,
        // so it stops at 252 after 63 codes.
        uint8_t* len_ptr = q + 1;
        *q++ = 0x0a;  // ISO 639 language descriptor
        *q++ = 0;
        const char* p = lang->value;
        // Three letters and audio_type 0 per language, comma-separated; bounded
        // by the descriptor's 8-bit length.
        while (strlen(p) >= 3 && *len_ptr + 4 <= 252 && q - data < SECTION_LENGTH - 40) {
          // Example: "eng,fra" writes two 4-byte entries and sets the length to 8; "eng,fr" stops
          // after "eng" because only 2 letters follow the comma.
          memcpy(q, p, 3);
          q += 3;
          *q++ = 0;
          *len_ptr = static_cast<uint8_t>(*len_ptr + 4);
          p += 3;
          // Anything but a comma after three letters ends the list, so "engl" keeps only "eng".
          if (*p != ',') break;
          ++p;
        }
        // No code of at least 3 letters was written, so the tag and length bytes are taken back
        // and no empty descriptor is emitted.
        if (*len_ptr == 0) q -= 2;
      }
    }
    int desc_len = static_cast<int>(q - desc_start);
    // The top four bits are reserved ones; the length takes the 12 bits below them.
    desc_length_ptr[0] = static_cast<uint8_t>(0xf0 | (desc_len >> 8));
    desc_length_ptr[1] = static_cast<uint8_t>(desc_len);
  }
  return mpegts_write_section1(&service->pmt, 0x02, service->sid, ts->tables_version, 0, 0, data,
                               static_cast<int>(q - data));
}

// Shortens the two names so the descriptor's 3 fixed bytes plus both names fit a 255-byte length.
// The provider is cut first; the name is cut only if it alone is still too long.
void mpegts_fit_service_names(size_t& provider_len, size_t& name_len, const char* provider, const char* name) {
  auto cut = [](const char* text, size_t len, size_t limit) {
    if (len <= limit) return len;
    len = limit;
    while (len > 0 && (static_cast<uint8_t>(text[len]) & 0xc0) == 0x80) --len;
    return len;
  };
  const size_t room = 255 - 3;
  // Example: a 100-byte provider with a 200-byte name keeps the name whole and cuts the provider
  // to 52. A 300-byte name cuts the provider to 0 and the name to 252.
  if (provider_len + name_len > room) provider_len = cut(provider, provider_len, name_len >= room ? 0 : room - name_len);
  if (provider_len + name_len > room) name_len = cut(name, name_len, room - provider_len);
}

// Writes the original network id and a reserved byte, then one entry per service with a service
// descriptor holding service_type and both names.
void mpegts_write_sdt(AVFormatContext* s) {
  mpegts_muxer* ts = static_cast<mpegts_muxer*>(s->priv_data);
  uint8_t data[SECTION_LENGTH];
  uint8_t* q = data;
  put16(q, ts->onid);
  *q++ = 0xff;
  for (int i = 0; i < ts->nb_services; ++i) {
    const mpegts_service* service = ts->services[i];
    size_t provider_len = strlen(service->provider_name);
    size_t name_len = strlen(service->name);
    mpegts_fit_service_names(provider_len, name_len, service->provider_name, service->name);
    int desc_len = static_cast<int>(3 + provider_len + name_len);
    // The first service that does not fit within 1012 data bytes, and every service after it, is
    // left out.
    if ((q - data) + 5 + 2 + desc_len > SECTION_LENGTH - 8) break;  // the section would be refused
    put16(q, service->sid);
    *q++ = 0xfc;  // no EIT
    // descriptors_loop_length covers the descriptor's 2-byte tag and length plus its desc_len
    // body.
    put16(q, 0x8000 | (2 + desc_len));  // running_status 4, free_CA_mode 0
    *q++ = 0x48;  // service descriptor
    *q++ = static_cast<uint8_t>(desc_len);
    *q++ = static_cast<uint8_t>(ts->service_type);
    *q++ = static_cast<uint8_t>(provider_len);
    memcpy(q, service->provider_name, provider_len);
    q += provider_len;
    *q++ = static_cast<uint8_t>(name_len);
    memcpy(q, service->name, name_len);
    q += name_len;
  }
  mpegts_write_section1(&ts->sdt, 0x42, ts->tsid, ts->tables_version, 0, 0, data, static_cast<int>(q - data));
}

// Fills the 8-byte TDT section: a header with section_length 5, then the date as a 16-bit Modified
// Julian Date and the time as three BCD bytes.
void mpegts_build_tdt(const struct tm& t, uint8_t out[8]) {
  int y = t.tm_year;  // years since 1900
  int m = t.tm_mon + 1;
  // January and February are counted as months 13 and 14 of the year before.
  int l = (m == 1 || m == 2) ? 1 : 0;
  // int((Y - L) x 365.25) and int((M + 1 + 12L) x 30.6001) in integers
  int mjd = 14956 + t.tm_mday + (y - l) * 1461 / 4 + (m + 1 + 12 * l) * 306001 / 10000;
  // Two decimal digits per byte: 59 becomes 0x59.
  auto bcd = [](int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); };
  out[0] = 0x70;
  out[1] = 0x70;  // section_syntax_indicator 0, reserved bits
  out[2] = 0x05;  // section_length
  out[3] = static_cast<uint8_t>(mjd >> 8);
  out[4] = static_cast<uint8_t>(mjd);
  out[5] = bcd(t.tm_hour);
  out[6] = bcd(t.tm_min);
  out[7] = bcd(t.tm_sec);
}

void mpegts_write_tdt(mpegts_muxer* ts) {
  // The current time shifted by time_zone whole hours, then broken down by localtime_r.
  time_t now = plat_time(nullptr) + static_cast<time_t>(ts->time_zone) * 3600;
  struct tm local;
  // A time that cannot be broken down writes no TDT.
  if (!localtime_r(&now, &local)) return;
  uint8_t section[8];
  mpegts_build_tdt(local, section);
  // 8 bytes on the TDT PID, so mpegts_write_section adds no CRC.
  mpegts_write_section(&ts->tdt, section, 8);
}

void retransmit_si_info(AVFormatContext* s, int force_pat, int64_t dts) {
  mpegts_muxer* ts = static_cast<mpegts_muxer*>(s->priv_data);
  bool have_dts = dts != AV_NOPTS_VALUE;
  // Each call counts one toward sdt_packet_period. The SDT is also due at the first known dts, and
  // whenever dts has moved sdt_period seconds (times 90000 ticks) past the last SDT.
  if (++ts->sdt_packet_count == ts->sdt_packet_period ||
      (have_dts && ts->last_sdt_ts == AV_NOPTS_VALUE) ||
      (have_dts && ts->last_sdt_ts != AV_NOPTS_VALUE && dts - ts->last_sdt_ts >= ts->sdt_period * 90000.0)) {
    ts->sdt_packet_count = 0;
    // FFMAX keeps the mark from moving back when dts goes backwards. AV_NOPTS_VALUE is the
    // smallest int64_t, so the first dts replaces it.
    if (have_dts) ts->last_sdt_ts = FFMAX(dts, ts->last_sdt_ts);
    mpegts_write_sdt(s);
  }
  // Without a rate to count packets against, a slow stream (audio alone) would
  // go a second or more between tables: a joining player waits that long.
  double pat_period = ts->pat_period;
  // A mux_rate of 1 or less caps the PAT period at VBR_PAT_PERIOD_S.
  if (ts->mux_rate <= 1 && pat_period > VBR_PAT_PERIOD_S) pat_period = VBR_PAT_PERIOD_S;
  if (++ts->pat_packet_count == ts->pat_packet_period ||
      (have_dts && ts->last_pat_ts == AV_NOPTS_VALUE) ||
      (have_dts && ts->last_pat_ts != AV_NOPTS_VALUE && dts - ts->last_pat_ts >= pat_period * 90000.0) ||
      force_pat) {
    ts->pat_packet_count = 0;
    if (have_dts) ts->last_pat_ts = FFMAX(dts, ts->last_pat_ts);
    // Every PAT is followed by all PMTs, in service order.
    mpegts_write_pat(s);
    for (int i = 0; i < ts->nb_services; ++i) mpegts_write_pmt(s, ts->services[i]);
  }
  // The TDT is due at most once per 90000 ticks, one second of dts.
  if (have_dts && (ts->last_tdt_ts == AV_NOPTS_VALUE || dts - ts->last_tdt_ts >= 90000)) {
    ts->last_tdt_ts = FFMAX(dts, ts->last_tdt_ts);
    // last_tdt_ts moves on even when time_zone is outside -12..12; in that case no TDT is written.
    if (ts->time_zone >= -12 && ts->time_zone <= 12) mpegts_write_tdt(ts);
  }
}

// Allocates a service, copies both names and appends it to ts->services. Returns nullptr, with
// what it allocated freed, if any step fails.
mpegts_service* mpegts_add_service(mpegts_muxer* ts, int sid, const char* provider_name, const char* name) {
  mpegts_service* service = static_cast<mpegts_service*>(av_mallocz(sizeof(mpegts_service)));
  if (!service) return nullptr;
  // PMT PIDs follow the order of addition: the third service added gets pmt_start_pid + 2.
  service->pmt.pid = ts->pmt_start_pid + ts->nb_services;
  service->sid = sid;
  // The null PID; mpegts_write_pmt writes whatever pcr_pid holds.
  service->pcr_pid = 0x1fff;
  service->provider_name = av_strdup(provider_name);
  service->name = av_strdup(name);
  if (!service->provider_name || !service->name ||
      av_dynarray_add_nofree(&ts->services, &ts->nb_services, service) < 0) {
    av_freep(&service->provider_name);
    av_freep(&service->name);
    av_free(service);
    return nullptr;
  }
  return service;
}
