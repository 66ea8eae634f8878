/*
 * Reads back the video of an FLV buffer and decodes it with libavcodec, returning counts and
 * stream properties in a decoded_stream. parse_flv splits the file into tags. The first
 * sequence-header tag of the chosen codec becomes decoder extradata; for HEVC it is also parsed by
 * parse_hvcc. The decoder opens only then. Later frame tags are sent as packets, each followed by
 * draining, and a final flush collects delayed frames before profile and level are read.
 */
#include "decoder_check.h"

#include <cstring>

#include "flv_support.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

namespace muxtest {

// Reads the fixed 23-byte hvcC header at known offsets, then walks the NAL-unit arrays; the record
// counts as valid only if the arrays end exactly at its last byte, so both trailing and missing
// bytes fail.
bool parse_hvcc(const std::vector<uint8_t>& r, hvcc_fields& out) {
  if (r.size() < 23) return false;
  out.version = r[0];
  out.profile_idc = r[1] & 0x1f;
  uint32_t compat = AV_RB32(&r[2]);
  // Flag 0 sits in bit 31, so profile 1 tests bit 30, which compatibility flags 0x60000000 have
  // set.
  out.compatibility_has_profile = out.profile_idc < 32 && (compat >> (31 - out.profile_idc)) & 1;
  out.level_idc = r[12];
  out.chroma_format = r[16] & 3;
  out.bit_depth_luma = (r[17] & 7) + 8;
  out.bit_depth_chroma = (r[18] & 7) + 8;
  out.num_temporal_layers = (r[21] >> 3) & 7;
  out.length_size = (r[21] & 3) + 1;
  size_t p = 23;
  // Each array is a type byte (low 6 bits), a 16-bit unit count, then units each prefixed by a
  // 16-bit length.
  for (int a = 0; a < r[22]; ++a) {
    if (p + 3 > r.size()) return false;
    out.array_types.push_back(r[p] & 0x3f);
    int n = AV_RB16(&r[p + 1]);
    p += 3;
    for (int k = 0; k < n; ++k) {
      if (p + 2 > r.size()) return false;
      p += 2 + AV_RB16(&r[p]);
    }
  }
  return p == r.size();
}

decoded_stream decode_flv_video(const std::vector<uint8_t>& flv, AVCodecID codec) {
  decoded_stream d;
  std::vector<flv_tag> tags;
  if (!parse_flv(flv, tags)) {
    d.errors = 1;
    return d;
  }
  // FLV video codec ids: 12 for HEVC, 7 for H.264; tags of the other codec are skipped.
  const int id = codec == AV_CODEC_ID_HEVC ? 12 : 7;
  const AVCodec* dec = avcodec_find_decoder(codec);
  AVCodecContext* ctx = avcodec_alloc_context3(dec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  bool opened = false;
  // Counts every frame available but keeps only the last frame's size and format.
  auto drain = [&] {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      ++d.frames;
      d.width = frame->width;
      d.height = frame->height;
      d.pix_fmt = frame->format;
    }
  };
  for (const flv_tag& t : tags) {
    // Only video tags (type 9) long enough for the 5-byte video header are used; that header is
    // cut off before the payload is used.
    if (t.type != 9 || t.data.size() < 5 || (t.data[0] & 0x0f) != id) continue;
    // Only the first sequence header opens the decoder; later ones, and frame tags that come
    // before it, are ignored.
    if (t.data[1] == 0 && !opened) {  // sequence header: the record
      std::vector<uint8_t> record(t.data.begin() + 5, t.data.end());
      if (codec == AV_CODEC_ID_HEVC && !parse_hvcc(record, d.hvcc)) ++d.errors;
      ctx->extradata = static_cast<uint8_t*>(av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      memcpy(ctx->extradata, record.data(), record.size());
      ctx->extradata_size = static_cast<int>(record.size());
      // An open failure stops the walk, so no packets are decoded and profile and level stay -1.
      if (avcodec_open2(ctx, dec, nullptr) < 0) {
        ++d.errors;
        break;
      }
      opened = true;
    } else if (t.data[1] == 1 && opened) {
      ++d.packets;
      av_new_packet(pkt, static_cast<int>(t.data.size() - 5));
      memcpy(pkt->data, t.data.data() + 5, t.data.size() - 5);
      if (avcodec_send_packet(ctx, pkt) < 0) ++d.errors;
      av_packet_unref(pkt);
      drain();
    }
  }
  if (opened) {
    // A null packet starts draining, so frames held back for reordering come out.
    avcodec_send_packet(ctx, nullptr);
    drain();
    d.profile = ctx->profile;
    d.level = ctx->level;
  }
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return d;
}

}  // namespace muxtest
