// Building TS outputs in the muxer tests.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mux_support.h"
#include "formats/mpegts_muxer.h"

namespace muxtest {

// An output context on our TS format writing into a byte_output. Streams are
// added by the test; open() writes the header with the options.
struct ts_output {
  explicit ts_output(int buffer_size = 1316);
  ~ts_output();
  AVStream* add_stream(const AVCodecParameters* par);
  AVStream* add_stream(AVMediaType type, AVCodecID codec);
  int open(const std::map<std::string, std::string>& options = {});
  int write(int stream, const uint8_t* data, int size, int64_t pts, int64_t dts, bool key);
  // Straight into the format's write_packet, past the library's timestamp
  // completion (which would give a packet without dts one).
  int write_direct(int stream, const uint8_t* data, int size, int64_t pts, int64_t dts, bool key);
  int finish();  // trailer + flush; bytes complete afterwards
  mpegts_muxer* muxer() const { return static_cast<mpegts_muxer*>(ctx->priv_data); }
  byte_output out;
  AVFormatContext* ctx = nullptr;
  bool opened = false;
};

// 188-byte packets of a TS byte string.
struct ts_packet {
  const uint8_t* p;
  int pid() const { return (p[1] & 0x1f) << 8 | p[2]; }
  bool start() const { return p[1] & 0x40; }
  int cc() const { return p[3] & 0x0f; }
  bool has_af() const { return p[3] & 0x20; }
  bool has_payload() const { return p[3] & 0x10; }
  int af_length() const { return has_af() ? p[4] : -1; }
  int af_flags() const { return has_af() && p[4] > 0 ? p[5] : 0; }
  const uint8_t* payload() const { return has_af() ? p + 5 + p[4] : p + 4; }
};
std::vector<ts_packet> packets_of(const std::vector<uint8_t>& ts);

// PES packets of one PID, reassembled: header bytes and payload.
struct pes {
  std::vector<uint8_t> bytes;  // from 00 00 01
  int stream_id() const { return bytes[3]; }
  int length_field() const { return bytes[4] << 8 | bytes[5]; }
  int header_data_length() const { return bytes[8]; }
  size_t payload_size() const { return bytes.size() - 9 - header_data_length(); }
  const uint8_t* payload() const { return bytes.data() + 9 + header_data_length(); }
  int64_t pts() const;
};
std::vector<pes> pes_of(const std::vector<uint8_t>& ts, int pid);

// One 188-byte TS packet per letter: 'P' a PAT, 'k' a key video PES start
// (random-access indicator set), 'v' another video PES start, 'c' a video
// continuation, 'a' an audio PES start. Every byte after the header is the
// piece's tag, so a client's bytes tell which pieces it got.
std::string ts_piece(const std::string& packets, char tag);

// ffprobe's flat output as key -> value (quotes removed).
std::map<std::string, std::string> ffprobe_flat(const std::string& path, const std::string& what);

}  // namespace muxtest
