/*
 * Builds the XML body of the status document by writing elements straight to the caller's stream.
 * status_page copies the global settings once under the settings lock. It then writes the system
 * fields, the disk and network blocks, one <ai> block per group and, through group, one <vi> block
 * per input group. Each <vi> block holds four <venc> blocks, and addresses fills in their delivery
 * URLs. Enable flags and configured values come from the settings copy. Live figures (storage
 * space, ping, modem, Wi-Fi, capture and encoder counters, LED states) are queried as each element
 * is written.
 */
#include "web/status_page.h"

#include <cstring>
#include <mutex>
#include <string>

#include "audio/audio_frame_path.h"
#include "board/board_devices.h"
#include "board/board_registers.h"
#include "network/g4_modem.h"
#include "web/iface_traffic.h"
#include "config/net_address.h"
#include "network/net_setup.h"
#include "network/ping_status.h"
#include "delivery/muxer_manager.h"
#include "config/settings.h"
#include "system/sysutil.h"
#include "config/xml.h"
#include "mpi_venc.h"
#include "mpi_vi.h"
#include "storage/storage.h"
#include "network/wifi.h"

namespace {

const double k_version = 1.49;

// Only exist and unformat are always written; every other disk element appears only when
// disk_exist is set, so a client must read a missing element as no disk. The two space figures are
// queried from storage at this moment, while the flags come from the settings copy.
void disk(std::ostream& out, const device_settings& d)
{
    out << "<disk>\r\n";
    xml_element_uint(out, "exist", d.disk_exist);
    xml_element_uint(out, "unformat", d.disk_unformat);
    if (d.disk_exist) {
        xml_element_uint(out, "full", d.disk_full);
        xml_element_uint(out, "slow", d.disk_slow);
        xml_element_uint(out, "totalspace", storage_total());
        xml_element_uint(out, "freespace", storage_free());
        xml_element_uint(out, "disk_mount", d.disk_mount);
        xml_element_uint(out, "is_usb", d.disk_is_usb);
        xml_element_uint(out, "record", d.record);
        xml_element_uint(out, "recording", d.recording);
    }
    out << "</disk>\r\n";
}

void networks(std::ostream& out, const device_settings& d)
{
    // Signed, unlike the counters around it, and read live from the ping status rather than from
    // the settings copy.
    xml_element_int(out, "net_status", ping_status_value());
    xml_element_uint(out, "net_packet_sent", d.net_packet_sent);
    xml_element_uint(out, "net_packet_dropped", d.net_packet_dropped);
    out << "<lan_dhcp>\r\n";
    xml_element_uint(out, "enable", d.dhcp_enable);
    // The three lease files are read only while DHCP is enabled; otherwise <lan_dhcp> holds just
    // the enable flag.
    if (d.dhcp_enable) {
        // Whole file contents, line ends included, as the client script wrote them.
        xml_element(out, "ip", file_to_string("/tmp/eth0_dhcp_ip"));
        xml_element(out, "mask", file_to_string("/tmp/eth0_dhcp_mask"));
        xml_element(out, "route", file_to_string("/tmp/eth0_dhcp_route"));
    }
    out << "</lan_dhcp>\r\n";
    xml_element_uint(out, "aisamplerate", d.groups[0].ai_samplerate);
    // Only input 0's frame counter is reported here, next to group 0's sample rate, converted to
    // 32 bits.
    xml_element_uint(out, "aitick", uint32_t(audio_frame_counter(0)));

    out << "<g4>\r\n";
    xml_element_uint(out, "dev_exist", d.g4_dev_exist);
    if (d.g4_dev_exist) {
        xml_element_uint(out, "enable", d.g4_enable);
        xml_element(out, "imei", g4_modem::imei());
        std::string mode;
        // All values start at zero, so any that get_status or iface_traffic_kbytes leave untouched
        // are written as 0.
        uint32_t strength = 0, status = 0, online = 0, cme = 0, in_kb = 0, out_kb = 0;
        g4_modem::get_status(mode, strength, status, online, cme);
        xml_element(out, "mode", mode);
        xml_element_uint(out, "strength", strength);
        xml_element_uint(out, "status", status);
        xml_element_uint(out, "cme_err", cme);
        xml_element_uint(out, "online_time", online);
        // The in and out kilobytes of interface usb0.
        iface_traffic_kbytes("usb0", in_kb, out_kb);
        xml_element_uint(out, "in_kbyte", in_kb);
        xml_element_uint(out, "out_kbyte", out_kb);
        xml_element(out, "gateway", g4_lease_gateway());
        xml_element(out, "ip", g4_lease_ip());
    }
    out << "</g4>\r\n";

    out << "<wifi>\r\n";
    xml_element_uint(out, "dev_exist", d.wifi_dev_exist);
    if (d.wifi_dev_exist) {
        xml_element_uint(out, "enable", d.wifi_enable);
        xml_element(out, "mac", d.wifi_mac);
        xml_element_uint(out, "ap_mode", d.wifi_ap_mode);
        // With ap_mode 0, state, ssid, ip, freq and level are read live from wifi_status. With any
        // other value the hostap mode and ESSID come from the settings copy and the address is a
        // fixed text.
        if (d.wifi_ap_mode == 0) {
            std::string state, ssid, ip, freq, level;
            wifi_status(state, ssid, ip, freq, level);
            xml_element(out, "state", state);
            xml_element(out, "ssid", ssid);
            xml_element(out, "ip", ip);
            xml_element(out, "freq", freq);
            xml_element(out, "level", level);
        } else {
            xml_element(out, "hw_mode", d.wifi_hostap_hw_mode);
            xml_element(out, "ssid", d.wifi_hostap_essid);
            xml_element(out, "ip", "192.168.8.8");
        }
    }
    out << "</wifi>\r\n";
}

// Writes the delivery URLs of one stream. Here a is the device address placed after each scheme,
// and n is the stream's index (4*g+s) used to query the push states. Each element appears only
// when its enable flag is set.
void addresses(std::ostream& out, const device_settings& d, const stream_settings& st, int n,
               const std::string& a)
{
    struct {
        uint32_t enable;
        const char* element;
        const char* scheme;
        const std::string& uri;
    } http[] = {
        {st.http_ts_enable, "ts_url0", "http://", st.http_ts_uri},
        {st.http_jpg_enable, "jpg_url0", "http://", st.http_jpg_uri},
        {st.http_mjpg_enable, "mjpg_url0", "http://", st.http_mjpg_uri},
        {st.http_hls_enable, "hls_url0", "http://", st.http_hls_uri},
        {st.http_flv_enable, "flv_url0", "http://", st.http_flv_uri},
        {st.rtsp_enable, "rtsp_url0", "rtsp://", st.rtsp_uri},
    };
    for (const auto& h : http)
        if (h.enable)
            xml_element(out, h.element, h.scheme + a + h.uri);
    if (st.rtmp_enable)
        xml_element(out, "rtmp_url0", "rtmp://" + a + "/live" + st.rtmp_uri);
    if (st.rtmp_publish_enable) {
        xml_element(out, "rtmp_publish_url", st.rtmp_publish_uri);
        xml_element_int(out, "rtmp_status", mux_push_status(n));
    }
    if (st.multicast_enable) {
        // rtp_multicast 0 selects udp, 1 selects rtp and any other value ptl. The URL uses the
        // configured group address and port, never a.
        const char* scheme = d.rtp_multicast == 0 ? "udp://@" : d.rtp_multicast == 1 ? "rtp://@" : "ptl://@";
        xml_element(out, "multicast_url0",
                    scheme + st.multicast_ip + ":" + std::to_string(st.multicast_port));
    }
    if (st.srt_enable)
        xml_element(out, "srt_url0", "srt://" + a + ":" + std::to_string(st.srt_port));
    if (st.srt_publish_enable) {
        xml_element(out, "srt_publish_url0", st.srt_publish_uri);
        xml_element_int(out, "srt_publish_status", mux_srt_client_state(n));
    }
}

// Writes one input group. The capture channel is 8*(3-g), so g=0 queries 24 and g=3 queries 0. The
// encoder channel is 12-4g+s, so g=0 uses 12..15 and g=3 uses 0..3: groups map to channels in
// reverse order.
void group(std::ostream& out, const device_settings& d, int g, const std::string& a)
{
    const group_settings& gr = d.groups[g];
    VI_CHN_STAT_S vi;
    memset(&vi, 0, sizeof vi);
    if (VX_MPI_VI_Query(8 * (3 - g), &vi) != 0)
        memset(&vi, 0, sizeof vi);
    // For interlaced capture the height is doubled when interlaced_only_bottom is set, and the
    // frame rate is doubled when field_to_frame is 0, e.g. 25 becomes 50.
    if (gr.vi_cap_interlaced) {
        if (d.interlaced_only_bottom)
            vi.u32PicHeight *= 2;
        if (d.field_to_frame == 0)
            vi.u32FrmRate *= 2;
    }
    // Without a signal the counters and the frame rate read 0, while width and height keep what
    // the query returned.
    if (gr.signal_present == 0)
        vi.u32IntCnt = vi.u32FrmRate = vi.u32LostInt = 0;
    out << "<vi id='" << g << "'>\r\n";
    xml_element_uint(out, "framerate", vi.u32FrmRate);
    xml_element_uint(out, "int_cnt", vi.u32IntCnt);
    xml_element_uint(out, "lost_int", vi.u32LostInt);
    xml_element_uint(out, "width", vi.u32PicWidth);
    xml_element_uint(out, "height", vi.u32PicHeight);
    xml_element_uint(out, "interlaced", gr.vi_cap_interlaced);
    xml_element_int(out, "video_ok", board_video_led_state(g));
    for (int s = 0; s < 4; ++s) {
        const stream_settings& st = gr.streams[s];
        VencChnStatus venc;
        memset(&venc, 0, sizeof venc);
        if (VX_MPI_VENC_Query(12 - 4 * g + s, &venc) != 0)
            memset(&venc, 0, sizeof venc);
        out << "<venc id='" << s << "'>\r\n";
        xml_element_uint(out, "left_pics", venc.u32LeftPics);
        xml_element_uint(out, "left_stream_bytes", venc.u32LeftStreamBytes);
        xml_element_uint(out, "left_stream_frames", venc.u32LeftStreamFrames);
        xml_element_uint(out, "packs", venc.u32CurPacks);
        xml_element_uint(out, "enable", st.venc_enable);
        xml_element_uint(out, "no_use", st.no_use);
        xml_element_uint(out, "codec", st.venc_codec);
        xml_element_uint(out, "width", st.venc_width);
        xml_element_uint(out, "height", st.venc_height);
        // Uses the adjusted capture rate, e.g. 25 measured with 30 configured reports 25; 50
        // measured, or 0 without a signal, reports the configured 30.
        xml_element_uint(out, "framerate", status_stream_framerate(vi.u32FrmRate, st.venc_framerate));
        // A nonzero TS mux rate is reported in place of the encoder bitrate.
        xml_element_uint(out, "bitrate", st.venc_ts_muxrate ? st.venc_ts_muxrate : st.venc_bitrate);
        // The push-state index 4g+s differs from the encoder channel, e.g. g=2, s=1 gives 9 here
        // but channel 5 above.
        addresses(out, d, st, 4 * g + s, a);
        out << "</venc>\r\n";
    }
    out << "</vi>\r\n";
}

} // namespace

uint32_t status_stream_framerate(uint32_t measured, uint32_t configured)
{
    // Both ends are inclusive and the comparison is strict, so 11 below 30 reports 11, while 30
    // against 30 or 10 against 30 report 30.
    return measured >= 11 && measured <= 75 && measured < configured ? measured : configured;
}

void status_page(std::ostream& out)
{
    // The same address goes into the URLs of every group and stream.
    const std::string address = lan_dhcp_ip();
    const int32_t temperature = read_chip_temperature();
    uint32_t memory_free = 0, memory_total = 0;
    // Zero-initialised, so values the call does not set are written as 0.
    read_meminfo(&memory_free, &memory_total);

    // Texts are copied under the settings lock; the lock is not held across the
    // queries of other subsystems below.
    device_settings d;
    {
        // The block scope releases the lock right after the copy, before any element is written.
        std::lock_guard<std::recursive_mutex> lock(settings_lock());
        d = g_settings;
    }
    xml_element_double(out, "version", k_version);
    xml_element(out, "runtime", uptime_text());
    xml_element(out, "systime", local_time_text());
    // The date and time at which this file was compiled.
    xml_element(out, "buildtime", __DATE__ " " __TIME__);
    xml_element(out, "cpuinfo", "VX8800A INPUTx4");
    xml_element_int(out, "cpuusage", cpu_usage());
    xml_element_int(out, "cpu_junction_temperature", temperature);
    xml_element_int(out, "memoryfree", int32_t(memory_free));
    xml_element_int(out, "memorytotal", int32_t(memory_total));
    disk(out, d);
    networks(out, d);
    // Read once; all four <ai> blocks report the same state.
    const int audio_ok = board_audio_led_state();
    for (int g = 0; g < 4; ++g) {
        out << "<ai id='" << g << "'>\r\n";
        xml_element_uint(out, "samplerate", d.groups[g].ai_samplerate);
        xml_element_int(out, "audio_ok", audio_ok);
        out << "</ai>\r\n";
    }
    for (int g = 0; g < 4; ++g)
        group(out, d, g, address);
}
