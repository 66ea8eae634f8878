// Per-stream registry of the RTSP connections that are playing a stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

// One playing client. It names its connection only by id, so the registry needs
// nothing of the RTSP server's connection objects.
struct rtsp_client {
  uint32_t connection_id = 0;
  int32_t video_rtp = -1;   // client RTP port (UDP) or first interleaved channel (TCP)
  int32_t video_rtcp = -1;
  int32_t audio_rtp = -1;   // -1: no audio track set up
  int32_t audio_rtcp = -1;
  uint32_t address = 0;     // peer IPv4 address, host byte order
  int32_t udp = 0;          // non-zero: RTP over UDP; 0: interleaved
};
static_assert(sizeof(rtsp_client) == 28, "rtsp_client: seven 32-bit fields");

class rtsp_client_table {
 public:
  static constexpr int streams = 16;

  // A stream outside 0-15 selects the table of stream 0.
  static void add(int stream, const rtsp_client& client);  // keeps an existing entry
  static bool remove(int stream, uint32_t connection_id);
  static bool remove_all(uint32_t connection_id);           // result of the last table
  // Fills the caller's empty collection in connection-id order, so the caller
  // sends without holding the lock.
  static void copy(int stream, std::vector<rtsp_client>& out);
  // Changes whenever the stream's table does, so a sender can keep a copy
  // until then. copy_versioned gives the version the copy belongs to.
  static uint64_t version(int stream);
  static uint64_t copy_versioned(int stream, std::vector<rtsp_client>& out);

 private:
  struct table {
    std::map<uint32_t, rtsp_client> clients;
    std::recursive_mutex mutex;
    std::atomic<uint64_t> version{0};
  };
  static table& at(int stream);
};
