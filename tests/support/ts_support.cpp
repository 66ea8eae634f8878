/*
 * Builds MPEG-TS output through libavformat into an in-memory byte_output and takes the resulting
 * bytes apart again for checks. A test constructs ts_output, adds streams, calls open() to write
 * the header, writes packets with write() or write_direct(), and calls finish() so the trailer and
 * any buffered bytes reach out. packets_of splits the bytes into 188-byte packets, and pes_of
 * joins the payloads of one PID into PES units. ts_piece makes hand-built packets, and
 * ffprobe_flat parses ffprobe's flat output into a map.
 */
#include "ts_support.h"

#include <cstring>

extern "C" {
#include <libavutil/opt.h>
}

namespace muxtest {

ts_output::ts_output(int buffer_size) : out(buffer_size) {
  // The context writes through out.pb instead of opening a file, and the custom-IO flag keeps
  // libavformat from closing that pb. max_delay is in microseconds, here 0.3 s.
  avformat_alloc_output_context2(&ctx, mpegts_output_format(), nullptr, nullptr);
  ctx->pb = out.pb;
  ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
  // With flush_packets off, bytes reach out only as the IO buffer fills or when finish() flushes
  // it.
  ctx->flush_packets = 0;
  ctx->max_delay = 300000;
}

ts_output::~ts_output() {
  // Writes the trailer only when open() succeeded and finish() has not already done so.
  if (opened) av_write_trailer(ctx);
  avformat_free_context(ctx);
}

AVStream* ts_output::add_stream(const AVCodecParameters* par) {
  AVStream* st = avformat_new_stream(ctx, nullptr);
  avcodec_parameters_copy(st->codecpar, par);
  // The copied codec tag is cleared so the TS muxer picks its own tag instead of one that belongs
  // to the source container.
  st->codecpar->codec_tag = 0;
  st->time_base = AVRational{1, 90000};
  return st;
}

AVStream* ts_output::add_stream(AVMediaType type, AVCodecID codec) {
  AVStream* st = avformat_new_stream(ctx, nullptr);
  st->codecpar->codec_type = type;
  st->codecpar->codec_id = codec;
  if (type == AVMEDIA_TYPE_AUDIO) {
    st->codecpar->sample_rate = 48000;
    av_channel_layout_default(&st->codecpar->ch_layout, 2);
    st->codecpar->frame_size = 1024;
  } else {
    st->codecpar->width = 320;
    st->codecpar->height = 240;
  }
  st->time_base = AVRational{1, 90000};
  return st;
}

int ts_output::open(const std::map<std::string, std::string>& options) {
  AVDictionary* dict = nullptr;
  for (const auto& kv : options) av_dict_set(&dict, kv.first.c_str(), kv.second.c_str(), 0);
  // avformat_write_header removes the options it recognises from dict. Whatever is left is freed
  // here without being reported.
  int ret = avformat_write_header(ctx, &dict);
  av_dict_free(&dict);
  opened = ret >= 0;
  return ret;
}

int ts_output::write(int stream, const uint8_t* data, int size, int64_t pts, int64_t dts, bool key) {
  AVPacket* pkt = av_packet_alloc();
  av_new_packet(pkt, size);
  // The caller's bytes are copied into a packet the library owns. A size of 0 gives an empty
  // payload and skips memcpy.
  if (size) memcpy(pkt->data, data, static_cast<size_t>(size));
  pkt->stream_index = stream;
  pkt->pts = pts;
  pkt->dts = dts;
  if (key) pkt->flags |= AV_PKT_FLAG_KEY;
  int ret = av_write_frame(ctx, pkt);
  av_packet_free(&pkt);
  return ret;
}

int ts_output::write_direct(int stream, const uint8_t* data, int size, int64_t pts, int64_t dts, bool key) {
  AVPacket* pkt = av_packet_alloc();
  av_new_packet(pkt, size);
  if (size) memcpy(pkt->data, data, static_cast<size_t>(size));
  pkt->stream_index = stream;
  pkt->pts = pts;
  pkt->dts = dts;
  if (key) pkt->flags |= AV_PKT_FLAG_KEY;
  int ret = ctx->oformat->write_packet(ctx, pkt);
  av_packet_free(&pkt);
  return ret;
}

int ts_output::finish() {
  int ret = av_write_trailer(ctx);
  // opened is cleared here so the destructor does not write the trailer a second time.
  opened = false;
  avio_flush(ctx->pb);
  return ret;
}

std::vector<ts_packet> packets_of(const std::vector<uint8_t>& ts) {
  std::vector<ts_packet> out;
  // A trailing piece shorter than 188 bytes is ignored, so 400 bytes give 2 packets. Sync bytes
  // are not checked.
  for (size_t i = 0; i + 188 <= ts.size(); i += 188) out.push_back(ts_packet{ts.data() + i});
  return out;
}

int64_t pes::pts() const {
  const uint8_t* q = bytes.data() + 9;
  // Reads the 33-bit PTS from the five bytes after the 9-byte fixed header and drops the marker
  // bits with the shifts. It assumes a PTS is present, which is not checked.
  return (static_cast<int64_t>(q[0] >> 1) & 7) << 30 | static_cast<int64_t>(q[1]) << 22 |
         static_cast<int64_t>(q[2] >> 1) << 15 | static_cast<int64_t>(q[3]) << 7 | (q[4] >> 1);
}

std::vector<pes> pes_of(const std::vector<uint8_t>& ts, int pid) {
  std::vector<pes> out;
  for (const ts_packet& p : packets_of(ts)) {
    if (p.pid() != pid || !p.has_payload()) continue;
    if (p.start()) out.emplace_back();
    // Continuation packets that come before the first start packet of the PID are dropped.
    if (out.empty()) continue;
    out.back().bytes.insert(out.back().bytes.end(), p.payload(), p.p + 188);
  }
  return out;
}

std::map<std::string, std::string> ffprobe_flat(const std::string& path, const std::string& what) {
  std::string text;
  run("ffprobe -v error " + what + " -of flat " + path, &text);
  std::map<std::string, std::string> m;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    size_t eq = line.find('=');
    if (eq != std::string::npos) {
      std::string v = line.substr(eq + 1);
      // Surrounding quotes are removed. Lines without '=' are skipped, and a repeated key keeps
      // its last value.
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      m[line.substr(0, eq)] = v;
    }
    pos = end + 1;
  }
  return m;
}

std::string ts_piece(const std::string& packets, char tag)
{
    std::string out;
    for (char kind : packets) {
        std::string p(188, tag);
        // 0x47 is the TS sync byte. A payload-unit-start flag is set on every kind except 'c'.
        p[0] = 0x47;
        const bool start = kind != 'c';
        const int pid = kind == 'P' ? 0 : kind == 'a' ? 0x101 : 0x100;
        p[1] = char((start ? 0x40 : 0) | (pid >> 8));
        p[2] = char(pid & 0xFF);
        size_t payload = 4;
        if (kind == 'k' || kind == 'v') {
            p[3] = 0x30; // adaptation field and payload
            // The adaptation field is one byte long and holds only its flags byte, so the payload
            // starts at offset 6.
            p[4] = 1;
            p[5] = char(kind == 'k' ? 0x40 : 0x00);
            payload = 6;
        } else {
            p[3] = 0x10;
        }
        if (kind == 'k' || kind == 'v' || kind == 'a') {
            p[payload] = 0;
            p[payload + 1] = 0;
            p[payload + 2] = 1;
            p[payload + 3] = char(kind == 'a' ? 0xC0 : 0xE0);
        } else if (kind == 'P') {
            p[4] = 0; // pointer field, then the table
        }
        out += p;
    }
    return out;
}

}  // namespace muxtest
