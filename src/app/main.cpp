// tarkad: start-up, then the media loop for the life of the device.
#include <stdio.h>

#include "capture/pipeline.h"
#include "web/web_manager.h"
#include "onvif/broadcast.h"
#include "onvif/discover.h"
#include "config/config.h"
#include "capture/media_loop.h"
#include "system/sysutil.h"
#include "system/thread_registry.h"
#include "audio/audio_encoders.h"
#include "audio/audio_frame_path.h"
#include "board/board_devices.h"
#include "capture/input_monitor.h"
#include "capture/nosig_picture.h"
#include "osd/osd_regions.h"
#include "app/timer_monitor.h"
#include "network/net_setup.h"
#include "network/route_check.h"
#include "storage/storage.h"
#include "storage/usb_monitor.h"
#include "network/clock_ntp.h"
#include "network/g4_modem.h"
#include "network/tty.h"
#include "delivery/muxer_manager.h"
#include "delivery/packaging.h"
#include "delivery/sap_announcer.h"
#include "rtsp/rtsp_manager.h"

namespace {

// Binds start-up and the media loop to the services of the other subsystems.
class live_services : public app_services {
public:
    // These first overrides are the steps start_up calls. Each one forwards to the subsystem's own
    // free function or static member.
    void set_thread_name_main() override { ::set_thread_name("main"); }
    void config_load() override { ::config_load(); }
    void apply_time_zone() override { ::apply_time_zone(); }
    void init_clock() override { ::init_clock(); }
    void mark_start_time() override { ::mark_start_time(); }
    void storage_init() override { ::storage_init(); }
    void tty_hook_noop() override { ::tty_hook_noop(); }
    void it66021_monitor_start() override { it66021_monitor::start(); }
    void usb_monitor_start() override { usb_monitor::start(); }
    void eth0_apply() override { ::eth0_apply(); }
    void g711_tables_init() override { ::g711_tables_init(); }
    void ntp_start() override { ::ntp_start(); }
    void route_check_start() override { ::route_check_start(); }
    void start_web_manager() override { ::start_web_manager(); }
    void start_rtsp_manager() override { ::start_rtsp_manager(); }
    void start_remserial() override { ::start_remserial(); }
    void discover_start() override { ::discover_start(); }
    void broadcast_start() override { ::broadcast_start(); }
    void timer_monitor_start() override { ::timer_monitor_start(); }
    void g4_modem_start() override { g4_modem::start(); }

    // The overrides from here on serve the media loop as it builds and tears down the pipeline for
    // each stream generation.
    void config_validate() override { ::config_validate(); }
    void flv_tag_splitter_reset_all() override { flv_tag_splitter::reset_all(); }
    void hls_segment_buffer_clear_all() override { hls_segment_buffer::clear_all(); }
    void audio_encoders_open_all() override { ::audio_encoders_open_all(); }
    void open_all_streams() override { ::open_all_streams(); }
    void osd_destroy_all() override { ::osd_destroy_all(); }
    void osd_render_all() override { ::osd_render_all(); }
    void sap_announcer_start() override { sap_announcer::start(); }
    // These take the same mutex that the timer thread try-locks, so the loop holding it across a
    // teardown and rebuild makes the timer skip its capture checks.
    void pipeline_lock() override { pipeline_mutex().lock(); }
    void pipeline_unlock() override { pipeline_mutex().unlock(); }
    void StartSys() override { ::StartSys(); }
    void nosig_picture_load() override { ::nosig_picture_load(); }
    // Group g gets a capture rate and an encoder rate. They are passed separately, so the encoder
    // can resample when the two differ.
    void audio_set_group_rates(int g, uint32_t capture, uint32_t encoder) override {
        ::audio_set_group_rates(g, capture, encoder);
    }
    // Capture of group g is configured from the group settings and its first stream (streams[0]).
    void StartVi(int g) override {
        ::StartVi(g, g_settings.groups[g], g_settings.groups[g].streams[0], g_settings);
    }
    void nosig_set_user_pic(int g) override { ::nosig_set_user_pic(g); }
    void nosig_enable_user_pic(int g) override { ::nosig_enable_user_pic(g); }
    // Stream s of group g is encoded with its own stream settings and the group's shared settings.
    void StartVenc(int g, int s) override {
        ::StartVenc(g, s, g_settings.groups[g], g_settings.groups[g].streams[s], g_settings);
    }
    void osd_create_region(int g, int s) override { ::osd_create_region(g, s); }
    // Audio input gets both the capture rate and the resample rate chosen for the group.
    void StartAi(int g, uint32_t rate, uint32_t resample) override { ::StartAi(g, rate, resample); }
    void StartAenc(int g) override { ::StartAenc(g); }
    void audio_frame_counters_reset() override { ::audio_frame_counters_reset(); }
    // The generation number is handed through unchanged to the stream loop.
    void run_stream_loop(uint32_t generation) override { ::run_stream_loop(generation); }
    void StopAenc(int g) override { ::StopAenc(g); }
    void StopAi(int g) override { ::StopAi(g); }
    void osd_destroy_region(int g, int s) override { ::osd_destroy_region(g, s); }
    void StopVenc(int g, int s) override { ::StopVenc(g, s); }
    void StopVi(int g) override { ::StopVi(g); }
    void nosig_picture_release() override { ::nosig_picture_release(); }
    void StopSys() override { ::StopSys(); }
    void close_all_streams() override { ::close_all_streams(); }
    void audio_encoders_close_all() override { ::audio_encoders_close_all(); }
};

}  // namespace

int main(int, char**) {
    // The console is read line by line (and by the board's tests through a pipe).
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // Static storage keeps the services alive for the whole process, beyond main's frame, for
    // start_up and the loop, which both take it by reference.
    static live_services services;
    start_up(services);
    // The loop drives the same services object start_up used, timed by the steady loop clock.
    media_loop loop(services, steady_loop_clock());
    loop.run_forever();
}
