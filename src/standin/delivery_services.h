// Stand-ins for the stream delivery services that start-up and the media loop
// call, until that subsystem lands.
#pragma once

// Listens on 554 and rtsp_port; on failure prints "start manager failed" and
// requests a reboot once. Returns 0 in every case.
int start_rtsp_manager();
struct flv_tag_splitter {
    static void reset_all();
};
struct hls_segment_buffer {
    static void clear_all();
};
void open_all_streams();
void close_all_streams();
struct sap_announcer {
    static void start();
};
