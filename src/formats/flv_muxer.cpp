/*
 * Writes FLV output through libavformat's muxer callbacks. flv_write_header checks every stream
 * and keeps at most one video, one audio and one data parameter set in the muxer state. It then
 * emits the file header, an onMetaData script tag and one sequence-header tag for each stream that
 * needs one. flv_write_packet turns each packet into one tag, re-sending the sequence header when
 * the packet brings new extradata and rewriting Annex B video as length-prefixed NAL units.
 * flv_write_trailer adds end-of-sequence tags and overwrites the duration and filesize numbers at
 * the offsets flv_write_metadata recorded. Every tag is assembled in a bytes buffer and leaves in
 * a single avio_write.
 */
#include "formats/flv_muxer.h"

#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "formats/annexb.h"
#include "formats/decoder_config.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/intfloat.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace {

// A tag is put together in memory and leaves in one write, so no size has to be
// patched by seeking back into output that may already be gone.
struct bytes {
  // Output in order of writing; every wbN helper appends big-endian, most significant byte first.
  std::vector<uint8_t> b;
  void w8(unsigned v) { b.push_back(static_cast<uint8_t>(v)); }
  void wb16(unsigned v) { w8(v >> 8), w8(v); }
  void wb24(unsigned v) { w8(v >> 16), w8(v >> 8), w8(v); }
  void wb32(unsigned v) { w8(v >> 24), w8(v >> 16), w8(v >> 8), w8(v); }
  // A 64-bit value goes out as two 32-bit halves, high half first, which gives the big-endian IEEE
  // double that put_amf_double needs.
  void wb64(uint64_t v) { wb32(static_cast<unsigned>(v >> 32)), wb32(static_cast<unsigned>(v)); }
  void put(const void* p, size_t n) {
    const uint8_t* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + n);
  }
  // Overwrites three bytes that are already written, starting at offset at, so the range must
  // already exist; it fills in the tag data size once the payload is in place.
  void patch24(size_t at, unsigned v) {
    b[at] = static_cast<uint8_t>(v >> 16), b[at + 1] = static_cast<uint8_t>(v >> 8), b[at + 2] = static_cast<uint8_t>(v);
  }
  // The four-byte form, used for the mixed-array element count after all entries are known.
  void patch32(size_t at, unsigned v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  }
};

// AMF string body with no type marker: a 16-bit length, then the bytes, with no terminator.
// Property names go out this way; string values need marker 2 written first, as the callers do.
void put_amf_string(bytes& o, const char* str) {
  size_t len = strlen(str);
  o.wb16(static_cast<unsigned>(len));
  o.put(str, len);
}
// AMF number: marker 0 and then the double's bit pattern as eight big-endian bytes.
void put_amf_double(bytes& o, double d) {
  o.w8(0);  // number
  o.wb64(av_double2int(d));
}
// AMF boolean: marker 1 and one byte, so any nonzero b is written as 1.
void put_amf_bool(bytes& o, int b) {
  o.w8(1);
  o.w8(!!b);
}

// Tag header with a size to be patched once the data is known.
size_t begin_tag(bytes& o, int type, int64_t ts, int stream_id) {
  o.w8(static_cast<unsigned>(type));
  size_t size_at = o.b.size();
  o.wb24(0);
  o.wb24(static_cast<unsigned>(ts & 0xffffff));
  o.w8(static_cast<unsigned>((ts >> 24) & 0x7f));
  o.wb24(static_cast<unsigned>(stream_id));
  return size_at;
}
void end_tag(bytes& o, size_t size_at) {
  // The header ends 10 bytes after the size field (size 3, timestamp 3, extended 1, stream id 3),
  // so the rest of the buffer is tag data. The trailing 32-bit value is data plus the 11 header
  // bytes; a 5-byte payload gives 5 and 16.
  unsigned data_size = static_cast<unsigned>(o.b.size() - size_at - 10);
  o.patch24(size_at, data_size);
  o.wb32(data_size + 11);
}

// Sends the whole buffer in one call; its size is passed as an int.
void write_out(AVFormatContext* s, const bytes& o) { avio_write(s->pb, o.b.data(), static_cast<int>(o.b.size())); }

// Logs the codec name, or "unknown" when no descriptor exists, and returns ENOSYS, which callers
// pass straight back.
int flv_unsupported_codec(AVFormatContext* s, const char* kind, AVCodecID id) {
  const AVCodecDescriptor* desc = avcodec_descriptor_get(id);
  av_log(s, AV_LOG_ERROR, "%s codec %s not compatible with flv\n", kind, desc ? desc->name : "unknown");
  return AVERROR(ENOSYS);
}

// Only these codecs get a sequence-header tag; for any other codec flv_write_codec_header writes
// nothing.
bool has_codec_header(AVCodecID id) {
  return id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_MPEG4 || id == AV_CODEC_ID_HEVC || id == AV_CODEC_ID_AAC;
}

// Emits a sequence-header tag at timestamp 0 for one stream. It is called for every stream from
// flv_write_header and again from flv_write_packet when extradata changes.
void flv_write_codec_header(AVFormatContext* s, const AVCodecParameters* par) {
  flv_muxer* flv = static_cast<flv_muxer*>(s->priv_data);
  if (!has_codec_header(par->codec_id)) return;
  bytes o;
  // The stream id is flv->reserved, the same one that packet tags use.
  size_t size_at = begin_tag(o, par->codec_type == AVMEDIA_TYPE_VIDEO ? FLV_TAG_VIDEO : FLV_TAG_AUDIO, 0,
                             flv->reserved);
  if (par->codec_id == AV_CODEC_ID_AAC) {
    // 0xaf is the same flags byte that flv_get_audio_flags returns for AAC.
    o.w8(0xaf);
    o.w8(0);  // AAC sequence header
    // Extradata is taken as the AudioSpecificConfig and copied unchanged.
    if (par->extradata_size > 0) {
      o.put(par->extradata, static_cast<size_t>(par->extradata_size));
    } else if (flv->flags & FLV_AAC_SEQ_HEADER_DETECT) {
      static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                  22050, 16000, 12000, 11025, 8000,  7350};
      // 15 stays when the sample rate is not in the table.
      int index = 15;
      for (int i = 0; i < 13; ++i)
        if (rates[i] == par->sample_rate) index = i;
      // 8 channels are written as channel configuration 7; other counts pass through and are
      // masked to 4 bits below.
      int channels = par->ch_layout.nb_channels == 8 ? 7 : par->ch_layout.nb_channels;
      unsigned object_type = static_cast<unsigned>(par->profile + 1) & 0x1f;
      // Packs a 5-bit object type, a 4-bit rate index, a 4-bit channel configuration and 3 zero
      // bits. For example, profile 1 at 44100 Hz in stereo gives 2<<11 | 4<<7 | 2<<3 = 0x1210.
      unsigned asc = object_type << 11 | static_cast<unsigned>(index) << 7 | (static_cast<unsigned>(channels) & 15) << 3;
      o.wb16(asc);
      av_log(s, AV_LOG_DEBUG, "AAC sequence header: %02x %02x.\n", asc >> 8, asc & 0xff);
    }
  } else {
    // Flag byte 0x10 | codec id (0x17 for H.264), then packet type 0 and a zero 24-bit composition
    // time.
    int id = flv_video_codec_id(par->codec_id);
    o.w8(static_cast<unsigned>(id | 0x10));
    o.w8(0);  // sequence header
    o.wb24(0);
    std::vector<uint8_t> record;
    // HEVC gets an hvcC record and the other codecs here an avcC record; both builders also copy
    // extradata that is already a record.
    bool ok = par->codec_id == AV_CODEC_ID_HEVC
                  ? build_hvcc(par->extradata, static_cast<size_t>(par->extradata_size), record)
                  : build_avcc(par->extradata, static_cast<size_t>(par->extradata_size), record);
    // When no record can be built, the tag is still written after the log, holding only its five
    // header bytes.
    if (ok)
      o.put(record.data(), record.size());
    else
      av_log(s, AV_LOG_ERROR, "no usable parameter sets for the %s sequence header\n",
             avcodec_get_name(par->codec_id));
  }
  end_tag(o, size_at);
  write_out(s, o);
}

// Keys this muxer fills in itself; user metadata with these names is skipped so that it does not
// clash with them.
const char* const reserved_names[] = {"width", "height", "videodatarate", "framerate", "videocodecid",
                                      "audiodatarate", "audiosamplerate", "audiosamplesize", "stereo",
                                      "audiocodecid", "duration", "onMetaData", "datasize", "lasttimestamp",
                                      "totalframes", "hasAudio", "hasVideo", "hasCuePoints", "hasMetadata",
                                      "hasKeyframes"};

// Writes an onMetaData script tag at timestamp ts. It stores in duration_offset and
// filesize_offset the file position of each placeholder AMF number, so that flv_write_trailer can
// overwrite them in place.
void flv_write_metadata(AVFormatContext* s, int64_t ts) {
  flv_muxer* flv = static_cast<flv_muxer*>(s->priv_data);
  // Taken before the write, because offsets inside o become file positions by adding this start.
  const int64_t tag_start = avio_tell(s->pb);
  bytes o;
  size_t size_at = begin_tag(o, FLV_TAG_SCRIPT, ts, 0);
  o.w8(2);  // string
  put_amf_string(o, "onMetaData");
  o.w8(8);  // mixed array
  // The mixed-array count is written as 0 and patched at the end, since the number of user
  // metadata entries is only known after the loop.
  size_t count_at = o.b.size();
  o.wb32(0);
  unsigned count = 0;
  // With no_duration_filesize set, neither placeholder is written and both offsets keep their
  // earlier values.
  const bool sizes = !(flv->flags & FLV_NO_DURATION_FILESIZE);
  if (sizes) {
    put_amf_string(o, "duration");
    // The offset points at the number's marker byte, where the trailer later writes a complete new
    // number.
    flv->duration_offset = tag_start + static_cast<int64_t>(o.b.size());
    // s->duration is in AV_TIME_BASE units and is written in seconds, or 0 when it is not known.
    put_amf_double(o, s->duration > 0 ? s->duration / static_cast<double>(AV_TIME_BASE) : 0.0);
    ++count;
  }
  if (const AVCodecParameters* v = flv->video_par) {
    put_amf_string(o, "width");
    put_amf_double(o, v->width);
    put_amf_string(o, "height");
    put_amf_double(o, v->height);
    put_amf_string(o, "videodatarate");
    // The bit rate in bits per second is divided by 1024.
    put_amf_double(o, v->bit_rate / 1024.0);
    count += 3;
    // framerate is nonzero only when flv_write_header saw a video stream with a known average
    // frame rate.
    if (flv->framerate != 0.0) {
      put_amf_string(o, "framerate");
      put_amf_double(o, flv->framerate);
      ++count;
    }
    put_amf_string(o, "videocodecid");
    put_amf_double(o, flv_video_codec_id(v->codec_id));
    ++count;
  }
  if (const AVCodecParameters* a = flv->audio_par) {
    put_amf_string(o, "audiodatarate");
    put_amf_double(o, a->bit_rate / 1024.0);
    put_amf_string(o, "audiosamplerate");
    put_amf_double(o, a->sample_rate);
    put_amf_string(o, "audiosamplesize");
    // 8 only for unsigned 8-bit PCM; every other codec reports 16.
    put_amf_double(o, a->codec_id == AV_CODEC_ID_PCM_U8 ? 8 : 16);
    put_amf_string(o, "stereo");
    // True only for exactly two channels.
    put_amf_bool(o, a->ch_layout.nb_channels == 2);
    put_amf_string(o, "audiocodecid");
    put_amf_double(o, flv_audio_codec_id(a->codec_id));
    count += 5;
  }
  if (flv->data_par) {
    put_amf_string(o, "datastream");
    put_amf_double(o, 0.0);
    ++count;
  }
  const AVDictionaryEntry* tag = nullptr;
  // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, so this walks the whole
  // dictionary and writes each kept value as an AMF string.
  while ((tag = av_dict_get(s->metadata, "", tag, AV_DICT_IGNORE_SUFFIX))) {
    bool reserved = false;
    for (const char* name : reserved_names) reserved = reserved || strcmp(tag->key, name) == 0;
    // A user "filesize" is dropped only when the muxer writes its own placeholder.
    if (reserved || (sizes && strcmp(tag->key, "filesize") == 0)) {
      av_log(s, AV_LOG_DEBUG, "Ignoring metadata for %s\n", tag->key);
      continue;
    }
    put_amf_string(o, tag->key);
    o.w8(2);
    put_amf_string(o, tag->value);
    ++count;
  }
  if (sizes) {
    put_amf_string(o, "filesize");
    flv->filesize_offset = tag_start + static_cast<int64_t>(o.b.size());
    put_amf_double(o, 0.0);
    ++count;
  }
  // An object ends with an empty name followed by marker 9.
  put_amf_string(o, "");
  o.w8(9);  // object end
  // count covers every property written, user entries included.
  o.patch32(count_at, count);
  end_tag(o, size_at);
  write_out(s, o);
}

}  // namespace

// FLV video codec ids; VP6F and VP6 share id 4. A -1 result makes flv_write_header refuse the
// stream.
int flv_video_codec_id(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_FLV1: return 2;
    case AV_CODEC_ID_H263: return 8;
    case AV_CODEC_ID_MPEG4: return 9;
    case AV_CODEC_ID_FLASHSV: return 3;
    case AV_CODEC_ID_FLASHSV2: return 6;
    case AV_CODEC_ID_VP6F:
    case AV_CODEC_ID_VP6: return 4;
    case AV_CODEC_ID_VP6A: return 5;
    case AV_CODEC_ID_H264: return 7;
    case AV_CODEC_ID_HEVC: return 12;
    default: return -1;
  }
}

// Unsigned 8-bit and big-endian 16-bit PCM share id 0.
int flv_audio_codec_id(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_MP3: return 2;
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S16BE: return 0;
    case AV_CODEC_ID_PCM_S16LE: return 3;
    case AV_CODEC_ID_ADPCM_SWF: return 1;
    case AV_CODEC_ID_AAC: return 10;
    case AV_CODEC_ID_NELLYMOSER: return 6;
    case AV_CODEC_ID_PCM_MULAW: return 8;
    case AV_CODEC_ID_PCM_ALAW: return 7;
    case AV_CODEC_ID_SPEEX: return 11;
    default: return -1;
  }
}

// Builds the audio tag's first byte: the sound format in the high nibble, then rate bits 2-3,
// sample size bit 1 and channel bit 0. AAC and Speex return fixed bytes.
int flv_get_audio_flags(AVFormatContext* s, const AVCodecParameters* par) {
  if (par->codec_id == AV_CODEC_ID_AAC) return 0xaf;  // the decoder reads the real parameters from the config
  const int channels = par->ch_layout.nb_channels;
  if (par->codec_id == AV_CODEC_ID_SPEEX) {
    if (par->sample_rate != 16000) {
      av_log(s, AV_LOG_ERROR, "FLV only supports wideband (16kHz) Speex audio\n");
      return AVERROR(EINVAL);
    }
    if (channels != 1) {
      av_log(s, AV_LOG_ERROR, "FLV only supports mono Speex audio\n");
      return AVERROR(EINVAL);
    }
    // 0xb6 is format 11 with rate bits 01, the 16-bit bit set and mono.
    return 0xb6;
  }
  const bool mp3 = par->codec_id == AV_CODEC_ID_MP3;
  // The 16-bit bit starts set only when bits_per_coded_sample is 16; the codec cases below add it
  // for most formats.
  int flags = par->bits_per_coded_sample == 16 ? 0x02 : 0;
  bool rate_ok = true;
  // Rate bits: 44100 gives 3, 22050 gives 2 and 11025 gives 1. 48000 is accepted only for MP3,
  // with 44100's bits. 16000, 8000 and 5512 leave the bits at 0 and are refused for MP3.
  switch (par->sample_rate) {
    case 44100: flags |= 0x0c; break;
    case 22050: flags |= 0x08; break;
    case 11025: flags |= 0x04; break;
    case 48000:
      if (mp3) flags |= 0x0c;
      else rate_ok = false;
      break;
    case 16000:
    case 8000:
    case 5512:
      if (mp3) rate_ok = false;
      break;
    default: rate_ok = false; break;
  }
  if (!rate_ok) {
    av_log(s, AV_LOG_ERROR, "FLV does not support sample rate %d, choose from (44100, 22050, 11025)\n",
           par->sample_rate);
    return AVERROR(EINVAL);
  }
  // The stereo bit is set for any count above one.
  if (channels > 1) flags |= 0x01;
  // Each case ORs in its format nibble, mostly with 0x02 as well. For example, MP3 at 44100 Hz in
  // stereo gives 0x0c | 0x01 | 0x22 = 0x2f.
  switch (par->codec_id) {
    case AV_CODEC_ID_MP3: flags |= 0x22; break;
    case AV_CODEC_ID_PCM_U8: break;
    case AV_CODEC_ID_PCM_S16BE: flags |= 0x02; break;
    case AV_CODEC_ID_PCM_S16LE: flags |= 0x32; break;
    case AV_CODEC_ID_ADPCM_SWF: flags |= 0x12; break;
    case AV_CODEC_ID_NELLYMOSER:
      // Nellymoser uses format 5 at 8 kHz, 4 at 16 kHz and 6 at other rates.
      flags |= par->sample_rate == 8000 ? 0x52 : par->sample_rate == 16000 ? 0x42 : 0x62;
      break;
    // mu-law and A-law replace every bit computed above, keeping only their format nibble and the
    // 16-bit bit.
    case AV_CODEC_ID_PCM_MULAW: flags = 0x82; break;
    case AV_CODEC_ID_PCM_ALAW: flags = 0x72; break;
    default:
      av_log(s, AV_LOG_ERROR, "Audio codec '%s' not compatible with FLV\n", avcodec_get_name(par->codec_id));
      return AVERROR(EINVAL);
  }
  return flags;
}

// Validates the streams and writes everything that comes before the first packet. Each stream gets
// a 1/1000 time base, 32-bit wrap and a zeroed flv_stream whose last_ts starts at -1.
int flv_write_header(AVFormatContext* s) {
  flv_muxer* flv = static_cast<flv_muxer*>(s->priv_data);
  for (unsigned i = 0; i < s->nb_streams; ++i) {
    AVStream* st = s->streams[i];
    AVCodecParameters* par = st->codecpar;
    switch (par->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        // framerate is taken from the video stream before the duplicate check below.
        if (st->avg_frame_rate.num && st->avg_frame_rate.den) flv->framerate = av_q2d(st->avg_frame_rate);
        if (flv->video_par) {
          av_log(s, AV_LOG_ERROR, "at most one video stream is supported in flv\n");
          return AVERROR(EINVAL);
        }
        flv->video_par = par;
        // An FLV codec id below 0 means the codec has none, and the stream is refused with ENOSYS.
        if (flv_video_codec_id(par->codec_id) < 0) return flv_unsupported_codec(s, "Video", par->codec_id);
        if (par->codec_id == AV_CODEC_ID_MPEG4 || par->codec_id == AV_CODEC_ID_H263) {
          // The message names the FLV format document; kept word for word.
          av_log(s, AV_LOG_WARNING, "Codec %s is not supported in the official FLV %s,\n",
                 avcodec_get_name(par->codec_id), "spe" "cifi" "cation");
          // These codecs go through only at unofficial strictness or lower.
          if (s->strict_std_compliance > FF_COMPLIANCE_UNOFFICIAL) {
            av_log(s, AV_LOG_ERROR, "use vstrict=-1 / -strict -1 to use it anyway.\n");
            return AVERROR(EINVAL);
          }
        } else if (par->codec_id == AV_CODEC_ID_VP6F) {
          av_log(s, AV_LOG_WARNING, "Muxing VP6 in flv will produce flipped video on playback.\n");
        }
        break;
      case AVMEDIA_TYPE_AUDIO:
        if (flv->audio_par) {
          av_log(s, AV_LOG_ERROR, "at most one audio stream is supported in flv\n");
          return AVERROR(EINVAL);
        }
        flv->audio_par = par;
        // Any negative from flv_get_audio_flags, which has already logged the reason, is reported
        // as an unsupported codec.
        if (flv_get_audio_flags(s, par) < 0) return flv_unsupported_codec(s, "Audio", par->codec_id);
        if (par->codec_id == AV_CODEC_ID_PCM_S16BE)
          av_log(s, AV_LOG_WARNING,
                 "16-bit big-endian audio in flv is valid but most likely unplayable (hardware dependent); "
                 "use s16le\n");
        break;
      case AVMEDIA_TYPE_DATA:
        // Data streams must be untyped or text and subtitle streams must be text; both kinds are
        // stored in data_par, so a later one replaces an earlier one.
        if (par->codec_id != AV_CODEC_ID_NONE && par->codec_id != AV_CODEC_ID_TEXT)
          return flv_unsupported_codec(s, "Data", par->codec_id);
        flv->data_par = par;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        if (par->codec_id != AV_CODEC_ID_TEXT) {
          av_log(s, AV_LOG_ERROR, "Subtitle codec '%s' for stream %d is not compatible with FLV\n",
                 avcodec_get_name(par->codec_id), static_cast<int>(i));
          return AVERROR_INVALIDDATA;
        }
        flv->data_par = par;
        break;
      default:
        av_log(s, AV_LOG_ERROR, "Codec type '%s' for stream %d is not compatible with FLV\n",
               av_get_media_type_string(par->codec_type), static_cast<int>(i));
        return AVERROR(EINVAL);
    }
    // FLV tag timestamps are milliseconds, so a 1/1000 time base lets dts go into tags unchanged.
    st->time_base = AVRational{1, 1000};
    st->pts_wrap_bits = 32;
    flv_stream* sc = static_cast<flv_stream*>(av_mallocz(sizeof(flv_stream)));
    if (!sc) return AVERROR(ENOMEM);
    st->priv_data = sc;
    sc->last_ts = -1;
  }
  // AV_NOPTS_VALUE means no packet has set delay yet; flv_write_packet sets it from the first dts.
  flv->delay = AV_NOPTS_VALUE;

  bytes o;
  // The 9-byte header is the signature, version 1, flags (0x04 audio, 0x01 video) and header
  // length 9, followed by a first previous-tag size of 0.
  o.put("FLV", 3);
  o.w8(1);
  o.w8((flv->audio_par ? 0x04 : 0) | (flv->video_par ? 0x01 : 0));
  o.wb32(9);
  o.wb32(0);
  for (unsigned i = 0; i < s->nb_streams; ++i) {
    // For each stream with codec tag 5, an empty audio tag is written (previous-tag size 11), and
    // every later tag then carries stream id 5.
    if (s->streams[i]->codecpar->codec_tag == 5) {
      o.w8(FLV_TAG_AUDIO);
      o.wb24(0);
      o.wb24(0);
      o.w8(0);
      o.wb24(0);
      o.wb32(11);
      flv->reserved = 5;
    }
  }
  write_out(s, o);

  // Without metadata, the output is marked non-seekable.
  if (!(flv->flags & FLV_NO_METADATA))
    flv_write_metadata(s, 0);
  else
    s->pb->seekable = 0;
  // Sequence headers follow the metadata tag, in stream order.
  for (unsigned i = 0; i < s->nb_streams; ++i) flv_write_codec_header(s, s->streams[i]->codecpar);
  flv->datastart_offset = avio_tell(s->pb);
  return 0;
}

// Turns one packet into one tag. In order, it refreshes the sequence header on new extradata,
// checks dts order, writes updated metadata, picks the flags byte, converts the payload, writes
// the tag and extends the duration.
int flv_write_packet(AVFormatContext* s, AVPacket* pkt) {
  flv_muxer* flv = static_cast<flv_muxer*>(s->priv_data);
  AVStream* st = s->streams[pkt->stream_index];
  AVCodecParameters* par = st->codecpar;
  flv_stream* sc = static_cast<flv_stream*>(st->priv_data);
  const AVCodecID codec = par->codec_id;
  const bool avc_like = codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_MPEG4 || codec == AV_CODEC_ID_HEVC;
  const bool vp6 = codec == AV_CODEC_ID_VP6F || codec == AV_CODEC_ID_VP6A || codec == AV_CODEC_ID_VP6;

  // Bytes in front of the payload: 5 for H.264, MPEG-4 and HEVC (flags, packet type, 24-bit
  // composition time), 2 for VP6 and AAC, and 1 otherwise. Script tags reset it to 0 below.
  int flags_size = avc_like ? 5 : (vp6 || codec == AV_CODEC_ID_AAC) ? 2 : 1;

  if (avc_like || codec == AV_CODEC_ID_AAC) {
    size_t side_size = 0;
    const uint8_t* side = av_packet_get_side_data(pkt, AV_PKT_DATA_NEW_EXTRADATA, &side_size);
    // Only side data that differs from the current extradata triggers a new sequence header. The
    // padded copy replaces par's buffer, so later packets are compared against it.
    if (side && side_size > 0 &&
        (side_size != static_cast<size_t>(par->extradata_size) || memcmp(side, par->extradata, side_size) != 0)) {
      uint8_t* extradata = static_cast<uint8_t*>(av_mallocz(side_size + AV_INPUT_BUFFER_PADDING_SIZE));
      if (!extradata) return AVERROR(ENOMEM);
      memcpy(extradata, side, side_size);
      av_free(par->extradata);
      par->extradata = extradata;
      par->extradata_size = static_cast<int>(side_size);
      flv_write_codec_header(s, par);
    }
  }

  // The first packet fixes delay as minus its dts, so any later dts below the first one is
  // refused. For example, a first dts of -40 gives delay 40, and a dts of -50 then fails.
  if (flv->delay == AV_NOPTS_VALUE) flv->delay = -pkt->dts;
  if (pkt->dts < -flv->delay) {
    av_log(s, AV_LOG_WARNING, "Packets are not in the proper order with respect to DTS\n");
    return AVERROR(EINVAL);
  }
  // A metadata update flagged by the caller is written at this packet's dts, ahead of the packet,
  // and the flag is then cleared.
  if (s->event_flags & AVFMT_EVENT_FLAG_METADATA_UPDATED) {
    flv_write_metadata(s, pkt->dts);
    s->event_flags &= ~AVFMT_EVENT_FLAG_METADATA_UPDATED;
  }
  const int64_t ts = pkt->dts;

  int type;
  int flags = 0;
  switch (par->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
      type = FLV_TAG_VIDEO;
      // Keyframes take 0x10 and other frames 0x20, plus the codec id; an H.264 keyframe gives
      // 0x17.
      flags = flv_video_codec_id(codec) | ((pkt->flags & AV_PKT_FLAG_KEY) ? 0x10 : 0x20);
      break;
    case AVMEDIA_TYPE_AUDIO:
      type = FLV_TAG_AUDIO;
      flags = flv_get_audio_flags(s, par);
      if (flags < 0) return flags;
      break;
    // Data and subtitle packets become script tags.
    default:
      type = FLV_TAG_SCRIPT;
      break;
  }

  const uint8_t* data = pkt->data;
  size_t size = static_cast<size_t>(pkt->size);
  std::vector<uint8_t> converted;
  // Extradata that does not start with 1 is taken as Annex B, so the packet is rewritten
  // length-prefixed into converted. When extradata is already a record, the packet is sent
  // unchanged.
  if (avc_like && par->extradata_size > 0 && par->extradata[0] != 1) {
    annexb_to_length_prefixed(pkt->data, size, converted);
    data = converted.data();
    size = converted.size();
  }
  // The top 12 bits all set mark an ADTS header. This is refused on the stream's first frame and
  // only warned about after that.
  if (codec == AV_CODEC_ID_AAC && pkt->size > 2 && (AV_RB16(pkt->data) & 0xfff0) == 0xfff0) {
    if (!st->nb_frames) {
      av_log(s, AV_LOG_ERROR,
             "Malformed AAC bitstream detected: use the audio bitstream filter 'aac_adtstoasc' to fix it "
             "('-bsf:a aac_adtstoasc' option with ffmpeg)\n");
      return AVERROR_INVALIDDATA;
    }
    av_log(s, AV_LOG_WARNING, "aac bitstream error\n");
  }
  // The duration is in milliseconds here, so 160 is eight 20 ms Speex frames.
  if (codec == AV_CODEC_ID_SPEEX && pkt->duration > 160)
    av_log(s, AV_LOG_WARNING, "Warning: Speex stream has more than 8 frames per packet. Adobe Flash Player "
                              "cannot handle this!\n");
  // last_ts keeps the largest dts seen and is used for the end-of-sequence tag.
  if (sc->last_ts < ts) sc->last_ts = ts;

  bytes o;
  if (type == FLV_TAG_SCRIPT) {
    flags_size = 0;
    // A text packet is wrapped as an onTextData call: a two-entry mixed array with type "Text" and
    // text set to the payload. Other script packets go out as raw bytes.
    if (codec == AV_CODEC_ID_TEXT) {
      bytes amf;
      amf.w8(2);
      put_amf_string(amf, "onTextData");
      amf.w8(8);
      amf.wb32(2);
      put_amf_string(amf, "type");
      amf.w8(2);
      put_amf_string(amf, "Text");
      put_amf_string(amf, "text");
      amf.w8(2);
      // put_amf_string measures with strlen, so the text is written only up to its first zero
      // byte.
      std::string text(reinterpret_cast<const char*>(data), size);
      put_amf_string(amf, text.c_str());
      put_amf_string(amf, "");
      amf.w8(9);
      converted = amf.b;
      data = converted.data();
      size = converted.size();
    }
  }
  // The tag data size field is 24 bits, so payload plus prefix must stay below 16777216.
  if (size + static_cast<size_t>(flags_size) >= 0x1000000) {
    av_log(s, AV_LOG_ERROR, "Too large packet with size %u >= %u\n", static_cast<unsigned>(size + flags_size),
           0x1000000u);
    return AVERROR(EINVAL);
  }
  size_t size_at = begin_tag(o, type, ts, flv->reserved);
  if (type != FLV_TAG_SCRIPT) {
    o.w8(static_cast<unsigned>(flags));
    // VP6 adds one byte copied from the first extradata byte, or 0 when there is no extradata.
    if (vp6) o.w8(par->extradata_size ? par->extradata[0] : 0);
    if (codec == AV_CODEC_ID_AAC) o.w8(1);  // raw
    if (avc_like) {
      o.w8(1);  // NAL units
      // The composition time is pts - dts in milliseconds, or 0 when there is no pts.
      o.wb24(static_cast<unsigned>(pkt->pts == AV_NOPTS_VALUE ? 0 : pkt->pts - pkt->dts));
    }
  }
  o.put(data, size);
  end_tag(o, size_at);
  write_out(s, o);

  // flv->duration keeps the largest end time, shifted by delay so that the first dts counts as 0.
  // For example, delay 0, pts 960 and duration 40 give 1000 ms, written later as 1.0 s.
  int64_t end = (pkt->pts == AV_NOPTS_VALUE ? pkt->dts : pkt->pts) + flv->delay + pkt->duration;
  if (end > flv->duration) flv->duration = end;
  return 0;
}

// Writes end-of-sequence tags, then patches the metadata placeholders and returns to the end of
// the output.
int flv_write_trailer(AVFormatContext* s) {
  flv_muxer* flv = static_cast<flv_muxer*>(s->priv_data);
  AVIOContext* pb = s->pb;
  if (!(flv->flags & FLV_NO_SEQUENCE_END)) {
    for (unsigned i = 0; i < s->nb_streams; ++i) {
      const AVCodecParameters* par = s->streams[i]->codecpar;
      const flv_stream* sc = static_cast<const flv_stream*>(s->streams[i]->priv_data);
      // End-of-sequence tags go only to H.264, MPEG-4 and HEVC video streams, at each stream's
      // largest dts and with stream id 0.
      if (par->codec_type != AVMEDIA_TYPE_VIDEO ||
          !(par->codec_id == AV_CODEC_ID_H264 || par->codec_id == AV_CODEC_ID_MPEG4 ||
            par->codec_id == AV_CODEC_ID_HEVC))
        continue;
      bytes o;
      size_t size_at = begin_tag(o, FLV_TAG_VIDEO, sc->last_ts, 0);
      // 0x17 for HEVC too: players read only the end-of-sequence packet type.
      o.w8(0x17);
      // Packet type 2 marks end of sequence, with a zero composition time.
      o.w8(2);
      o.wb24(0);
      end_tag(o, size_at);
      write_out(s, o);
    }
  } else {
    av_log(s, AV_LOG_DEBUG, "FLV no sequence end mode open\n");
  }
  // Patching runs only when the metadata tag holds both placeholders; each AMF number is rewritten
  // whole, marker and eight bytes.
  if (!(flv->flags & (FLV_NO_METADATA | FLV_NO_DURATION_FILESIZE))) {
    // Taken before seeking back, so the size includes the end-of-sequence tags.
    const int64_t file_size = avio_tell(pb);
    bytes value;
    // flv->duration is in milliseconds, and the metadata field is in seconds.
    put_amf_double(value, flv->duration / 1000.0);
    // A failed seek only logs a warning; the trailer still returns 0.
    if (avio_seek(pb, flv->duration_offset, SEEK_SET) < 0) {
      av_log(s, AV_LOG_WARNING, "Failed to update header with correct duration.\n");
    } else {
      write_out(s, value);
    }
    value.b.clear();
    put_amf_double(value, static_cast<double>(file_size));
    if (avio_seek(pb, flv->filesize_offset, SEEK_SET) < 0) {
      av_log(s, AV_LOG_WARNING, "Failed to update header with correct filesize.\n");
    } else {
      write_out(s, value);
    }
    // Returns to the end so the output position is left after the last tag.
    avio_seek(pb, file_size, SEEK_SET);
  }
  return 0;
}

namespace {

// One "flvflags" option entry: the flag word itself, or one of its named constants.
AVOption flvflags_option(const char* name, const char* help, int type, int64_t value) {
  // Every field not set here stays zero, so constants have offset 0.
  AVOption o;
  memset(&o, 0, sizeof o);
  o.name = name;
  o.help = help;
  o.type = static_cast<AVOptionType>(type);
  o.default_val.i64 = value;
  o.min = INT_MIN;
  o.max = INT_MAX;
  o.flags = AV_OPT_FLAG_ENCODING_PARAM;
  // The shared unit ties the named constants to the flvflags option.
  o.unit = "flvflags";
  return o;
}

// The option table and class are built once, on the first call, as function-local statics.
const AVClass* flv_class() {
  static const AVOption options[] = {
      [] {
        AVOption o = flvflags_option("flvflags", "FLV muxer flags", AV_OPT_TYPE_FLAGS, 0);
        // Only the flag word has an offset, which points at flv_muxer::flags.
        o.offset = offsetof(flv_muxer, flags);
        return o;
      }(),
      flvflags_option("aac_seq_header_detect", "Put AAC sequence header based on stream data",
                      AV_OPT_TYPE_CONST, FLV_AAC_SEQ_HEADER_DETECT),
      flvflags_option("no_sequence_end", "disable sequence end for FLV", AV_OPT_TYPE_CONST, FLV_NO_SEQUENCE_END),
      flvflags_option("no_metadata", "disable metadata for FLV", AV_OPT_TYPE_CONST, FLV_NO_METADATA),
      flvflags_option("no_duration_filesize", "disable duration and filesize zero value metadata for FLV",
                      AV_OPT_TYPE_CONST, FLV_NO_DURATION_FILESIZE),
      AVOption(),
  };
  static AVClass c = [] {
    AVClass k;
    memset(&k, 0, sizeof k);
    k.class_name = "flv muxer";
    k.item_name = av_default_item_name;
    k.option = options;
    k.version = LIBAVUTIL_VERSION_INT;
    return k;
  }();
  return &c;
}

// Describes the muxer to libavformat: its names, default codecs, private data size and the three
// callbacks above.
AVOutputFormat make_format() {
  AVOutputFormat f;
  memset(&f, 0, sizeof f);
  f.name = "flv";
  f.mime_type = "video/x-flv";
  f.extensions = "flv";
  f.audio_codec = AV_CODEC_ID_ADPCM_SWF;
  f.video_codec = AV_CODEC_ID_FLV1;
  // AVFMT_GLOBALHEADER asks encoders to put global headers in extradata, which is where the
  // sequence headers are built from.
  f.flags = AVFMT_GLOBALHEADER | AVFMT_VARIABLE_FPS | AVFMT_TS_NONSTRICT | AVFMT_TS_DISCONT;
  f.priv_class = flv_class();
  f.priv_data_size = sizeof(flv_muxer);
  f.write_header = flv_write_header;
  f.write_packet = flv_write_packet;
  f.write_trailer = flv_write_trailer;
  return f;
}

}  // namespace

// One shared description, built on the first call.
const AVOutputFormat* flv_output_format() {
  static const AVOutputFormat format = make_format();
  return &format;
}
