// Owner of every muxed network output of the sixteen streams: seven muxer
// slots per stream, the UDP destination, the SRT outputs and the publish and
// SRT threads with their queues. The free functions below are the interface
// the media loop and frame distribution use; all of them run on the main
// thread, except the publish and SRT threads' own work.
#pragma once

#include <atomic>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "delivery/muxer_slot.h"
#include "buffers/locked_buffer_list.h"
#include "srt/srt_muxer.h"

// Slot arrays of a stream (not muxer_type order).
enum {
    slot_ts = 0,
    slot_flv = 1,
    slot_publish = 2,
    slot_hls = 3,
    slot_rtsp_video = 4,
    slot_rtsp_audio = 5,
    slot_ts_rtp = 6,
    slot_count = 7,
};

struct udp_destination {
    int socket = -1;
    uint32_t address = 0;  // network order
    uint16_t port = 0;     // network order
    void send(const uint8_t* data, uint32_t length) const;
    // To another port (network order) of the same address.
    void send_to(uint16_t port, const uint8_t* data, uint32_t length) const;
};

class muxer_manager {
public:
    static const int streams = 16;
    static const uint32_t frame_queue_limit = 500;
    static const uint32_t ts_queue_limit = 300;
    // Publish threads wait on their queue; the bound only lets a stop be seen.
    static const int queue_wait_ms = 1000;
    static const int64_t srt_retry_ms = 1000;

    static muxer_manager& instance();

    void open_stream(int group, int index);
    void close_stream(int group, int index);
    void write_video(int stream, const uint8_t* data, uint32_t length, int frame_type, int64_t timestamp);
    // kind: audio_aac_lc for every AAC kind, audio_mp3 for MP3.
    void write_audio(int group, const uint8_t* data, uint32_t length, int64_t timestamp, int kind);
    void write_ts(int stream, const uint8_t* data, uint32_t length);
    // Gives both RTP tracks of the stream one time origin, taken at the first
    // frame that can open them after the stream was (re)opened.
    void share_rtp_origin(int stream, int64_t timestamp);
    // One packet of the TS over RTP slot to the stream's multicast group:
    // RTP to its port, RTCP to the port after it or nowhere.
    void send_multicast_rtp(int stream, const uint8_t* data, uint32_t length);

    muxer_slot& slot(int array, int stream) { return slots_[array][stream]; }
    udp_destination& udp(int stream) { return udp_[stream]; }
    int push_result(int stream) const { return push_result_[stream].load(); }
    uint32_t frame_queue_size(int stream) { return frame_queue_[stream].size(); }
    int srt_client_state(int stream) const { return srt_caller_[stream].status(); }

    ~muxer_manager();

private:
    muxer_manager() = default;
    void rtmp_thread(int stream, uint32_t generation);
    void srt_thread(int stream, uint32_t generation);
    bool running(int stream, uint32_t generation) const {
        return run_[stream].load() && generation_[stream].load() == generation;
    }
    void queue_frame(int stream, const dizu::shared_buffer& entry);
    void send_ts_chunk(int stream, const uint8_t* data, uint32_t length);
    uint16_t rtcp_port(int stream) const;

    muxer_slot slots_[slot_count][streams];
    udp_destination udp_[streams];
    srt_muxer srt_listener_[streams];
    srt_muxer srt_caller_[streams];
    int64_t srt_retry_at_[streams] = {};  // main thread only
    // The TS slot lets each frame out as it comes, in pieces of at most a chunk;
    // UDP, SRT and TS over RTP still get whole chunks (main thread).
    uint32_t ts_chunk_[streams] = {};  // bytes, 0: pieces pass as they come
    std::vector<uint8_t> ts_partial_[streams];
    media_time_origin rtp_origin_[streams];  // main thread only
    bool rtcp_withheld_[streams] = {};       // main thread only: said once in the log
    locked_buffer_list ts_queue_[streams];
    locked_buffer_list frame_queue_[streams];
    boost::thread srt_thread_[streams];
    boost::thread rtmp_thread_[streams];
    std::atomic<int> push_result_[streams] = {};
    std::atomic<int> run_[streams] = {};
    // Bumped at every open and close: a thread that outlived its join sees
    // that it is no longer the stream's thread and ends.
    std::atomic<uint32_t> generation_[streams] = {};
};

void open_all_streams();
void open_input_streams(int group);
void close_all_streams();
void close_input_streams(int group);
void mux_write_video(int stream, int payload, const uint8_t* data, uint32_t length, int frame_type, int64_t timestamp);
void mux_write_mjpeg(int stream, int payload, const uint8_t* data, uint32_t length, int frame_type, int64_t timestamp);
void mux_write_g711(int group, const uint8_t* data, uint32_t length, int64_t timestamp);
void mux_write_mp2(int group, const uint8_t* data, uint32_t length, int64_t timestamp);
void mux_write_ac3(int group, const uint8_t* data, uint32_t length, int64_t timestamp);
void mux_write_opus(int group, const uint8_t* data, uint32_t length, int64_t timestamp);
void mux_write_mp3(int group, const uint8_t* data, uint32_t length, int64_t timestamp);
void mux_write_aac(int group, const uint8_t* data, uint32_t length, int64_t timestamp);
void mux_write_ts(int stream, const uint8_t* data, uint32_t length);
void mux_send_rtp(int stream, const uint8_t* data, uint32_t length);
void mux_send_private(int stream, const uint8_t* data, uint32_t length);
int mux_push_status(int stream);
int mux_srt_client_state(int stream);

// The origin of RTP tracks whose time 0 is the capture instant `capture_us`:
// that instant on the wall clock (through the capture clock when it is known,
// else now), moved back to a whole millisecond, as the RTP muxer keeps only
// milliseconds of it, with the capture instant moved by the same amount.
media_time_origin rtp_time_origin(int64_t capture_us);

// The publish target accepts TCP connections (after the 14-s uptime gate).
bool push_url_reachable(const char* url);
// Test seam: replaces the reachability test of the publish threads (null: the real one).
void set_push_url_reachable_hook(bool (*hook)(const char* url));
std::string resolve_host(const std::string& host);
