/*
 * Supplies the muxer tests' inputs and outputs. fixture makes each named media file once per
 * process with ffmpeg, in a temporary folder that is removed at exit. read_elementary loads a
 * file's first stream through libavformat, and parameter_sets pulls the SPS and PPS, or VPS, SPS
 * and PPS, from its first key packet. byte_output is an AVIOContext whose write callback appends
 * to a vector. run executes the shell commands used for fixtures and oracles.
 */
#include "mux_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "formats/annexb.h"

extern "C" {
#include <libavutil/mem.h>
}

namespace muxtest {

namespace {

// The size of every write is recorded next to the bytes, so a test can check how the output was
// cut into writes.
int write_cb(void* opaque, uint8_t* buf, int size) {
  byte_output* out = static_cast<byte_output*>(opaque);
  out->bytes.insert(out->bytes.end(), buf, buf + size);
  out->callback_sizes.push_back(size);
  return 0;
}

struct work_folder {
  std::string path;
  work_folder() {
    // mkdtemp replaces the XXXXXX in place with a unique name.
    char tmpl[] = "/tmp/tarka-muxtest-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    path = tmpl;
  }
  ~work_folder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal during exit from throwing.
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

byte_output::byte_output(int buffer_size) {
  uint8_t* buf = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(buffer_size)));
  // Opens for writing only, with no read or seek callback. The opaque pointer is this, so the
  // object must stay where it is; its copies are deleted, and that also rules out moves.
  pb = avio_alloc_context(buf, buffer_size, 1, this, nullptr, write_cb, nullptr);
}

byte_output::~byte_output() {
  // The context may have replaced the buffer it was given, so it frees pb->buffer rather than the
  // original pointer, and does so before freeing the context.
  if (pb) av_freep(&pb->buffer);
  avio_context_free(&pb);
}

const std::string& work_dir() {
  // Created on the first call; its destructor removes the folder when the process exits.
  static work_folder folder;
  return folder.path;
}

int run(const std::string& command, std::string* output, bool merge_stderr) {
  std::string cmd = command + (merge_stderr ? " 2>&1" : "");
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  // The pipe is always read to its end, even when output is null, so the child never blocks on a
  // full pipe.
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    if (output) output->append(buf, n);
  int status = pclose(p);
  // A command ended by a signal reports -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string fixture(const std::string& kind) {
  // Only successful builds are cached, so an unknown or failing kind throws again on every call.
  static std::map<std::string, std::string> made;
  auto it = made.find(kind);
  if (it != made.end()) return it->second;
  const std::string video = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 25 ";
  const std::string audio = "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 ";
  std::map<std::string, std::pair<std::string, std::string>> recipes = {
      {"h264", {"x.h264", video + "-pix_fmt yuv420p -c:v libx264 -preset ultrafast -bf 0 -g 10 -f h264"}},
      {"h264_high", {"xh.h264", video + "-pix_fmt yuv420p -c:v libx264 -preset veryfast -profile:v high -bf 0 "
                                        "-g 10 -f h264"}},
      {"mjpeg_fitted_tables", {"fitted.mjpeg", video + "-pix_fmt yuvj420p -c:v mjpeg -huffman optimal -f mjpeg"}},
      {"mjpeg_444", {"x444.mjpeg", video + "-pix_fmt yuvj444p -c:v mjpeg -huffman default -f mjpeg"}},
      {"hevc", {"x.hevc", video + "-pix_fmt yuv420p -c:v libx265 -preset ultrafast "
                                  "-x265-params keyint=10:min-keyint=10:bframes=0:log-level=error -f hevc"}},
      {"aac", {"x.aac", audio + "-ac 2 -c:a aac -b:a 128k -f adts"}},
      {"mp2", {"x.mp2", audio + "-ac 2 -c:a mp2 -b:a 192k -f mp2"}},
      {"mp3", {"x.mp3", audio + "-ac 2 -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 -f mp3"}},
      {"mp3_24k", {"x24.mp3", audio + "-ar 24000 -ac 1 -c:a libmp3lame -b:a 64k -write_xing 0 -id3v2_version 0 -f mp3"}},
      {"ac3", {"x.ac3", audio + "-ac 2 -c:a ac3 -b:a 192k -f ac3"}},
      {"opus", {"x.opus", audio + "-ac 2 -c:a libopus -b:a 96k -f ogg"}},
  };
  auto r = recipes.find(kind);
  if (r == recipes.end()) throw std::runtime_error("no fixture " + kind);
  std::string path = work_dir() + "/" + r->second.first;
  if (run(r->second.second + " " + path) != 0) throw std::runtime_error("ffmpeg failed for " + kind);
  made[kind] = path;
  return path;
}

// Takes the packets and the parameters, and sets the source's par to null, so the source's
// destructor frees nothing twice.
elementary::elementary(elementary&& o) noexcept : par(o.par), tb(o.tb), packets(std::move(o.packets)) { o.par = nullptr; }

elementary::~elementary() {
  for (AVPacket*& p : packets) av_packet_free(&p);
  avcodec_parameters_free(&par);
}

elementary read_elementary(const std::string& path, size_t max_packets) {
  elementary e;
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) throw std::runtime_error("open " + path);
  // Raw elementary files carry no container header, so this probe fills in the codec parameters
  // from the packets.
  avformat_find_stream_info(in, nullptr);
  e.par = avcodec_parameters_alloc();
  avcodec_parameters_copy(e.par, in->streams[0]->codecpar);
  e.tb = in->streams[0]->time_base;
  AVPacket* pkt = av_packet_alloc();
  while (e.packets.size() < max_packets && av_read_frame(in, pkt) >= 0) {
    // Packets of other streams are skipped. The clone keeps its own reference, so the read packet
    // can be unreferenced for the next read.
    if (pkt->stream_index == 0) e.packets.push_back(av_packet_clone(pkt));
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&in);
  return e;
}

std::vector<uint8_t> parameter_sets(const elementary& video, bool hevc) {
  std::vector<uint8_t> out;
  for (const AVPacket* p : video.packets) {
    if (!(p->flags & AV_PKT_FLAG_KEY)) continue;
    for (const nal_unit& n : annexb_split(p->data, static_cast<size_t>(p->size))) {
      int type = hevc ? hevc_nal_type(n) : h264_nal_type(n);
      // HEVC types 32 to 34 are VPS, SPS and PPS; H.264 types 7 and 8 are SPS and PPS.
      bool ps = hevc ? (type >= 32 && type <= 34) : (type == 7 || type == 8);
      if (!ps) continue;
      static const uint8_t sc[4] = {0, 0, 0, 1};
      out.insert(out.end(), sc, sc + 4);
      out.insert(out.end(), n.data, n.data + n.size);
    }
    // Only the first key packet is used, and with no key packet the result is empty.
    break;
  }
  return out;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace muxtest
