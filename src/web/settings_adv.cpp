// /set_adv: transport stream, HLS, encoder quality, colour correction and
// picture processing, time zone and NTP, serial bridge, scheduled restart.
#include "web/http_service.h"
#include "web/setting_params.h"
#include "network/clock_ntp.h"
#include "config/config.h"
#include "config/net_text.h"
#include "config/settings.h"

using namespace setting_params;

namespace {

// One row of a range table: the parameter name, a pointer to the device_settings member it writes,
// and the inclusive bounds that uint_in checks.
struct uint_range {
    const char* name;
    uint32_t device_settings::*setting;
    uint32_t lo, hi;
};

// Applies uint_in to every row against g_settings. Rows are independent, so an absent or
// out-of-range parameter only skips its own row.
void ranges(const http_param_list& p, const uint_range* table, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        uint_in(p, table[i].name, g_settings.*table[i].setting, table[i].lo, table[i].hi);
}

// Used as the upper bound of a row so that any value that parses as uint32_t is accepted.
constexpr uint32_t kAny = UINT32_MAX;

void interlace(const http_param_list& p)
{
    device_settings& d = g_settings;
    uint_any(p, "interlaced_only_bottom", d.interlaced_only_bottom);
    uint_any(p, "field_to_frame", d.field_to_frame);
    // The normalisation runs on every request, even when neither parameter was sent. A value of 2
    // is stored as 1 and forces field_to_frame to 1. Values 1 and 0 force field_to_frame to 0,
    // overriding any field_to_frame sent in the same request. Values above 2 leave both settings
    // as sent.
    if (d.interlaced_only_bottom == 2) {
        d.interlaced_only_bottom = 1;
        d.field_to_frame = 1;
    } else if (d.interlaced_only_bottom == 1) {
        d.field_to_frame = 0;
    } else if (d.interlaced_only_bottom == 0) {
        d.field_to_frame = 0;
    }
}

void transport(const http_param_list& p)
{
    device_settings& d = g_settings;
    static const uint_range first[] = {
        {"hls_splitter_time", &device_settings::hls_splitter_time, 3, 20},
        {"hls_buffer_number", &device_settings::hls_buffer_number, 3, 20},
        {"ts_muxer", &device_settings::ts_muxer, 0, kAny},
    };
    ranges(p, first, sizeof first / sizeof first[0]);
    uint32_t v = 0;
    // ts_once is clamped, not refused: 1 becomes 3 and 500 becomes 128.
    if (http_get_param_uint(p, "ts_once", v))
        d.ts_once = v < 3 ? 3 : v > 128 ? 128 : v;
    static const uint_range second[] = {
        {"ts_transport_stream_id", &device_settings::ts_transport_stream_id, 1, 65535},
        {"ts_pmt_start_pid", &device_settings::ts_pmt_start_pid, 16, 7936},
        {"ts_start_pid", &device_settings::ts_start_pid, 32, 3840},
        {"ts_tables_version", &device_settings::ts_tables_version, 0, 31},
        {"ts_rc_mode", &device_settings::ts_rc_mode, 0, kAny},
    };
    ranges(p, second, sizeof second / sizeof second[0]);
    // The name and provider only need to pass config_text_ok, because their accept callbacks
    // always return true.
    text_if(p, "ts_service_name", d.ts_service_name, [](std::string&) { return true; });
    text_if(p, "ts_service_provider", d.ts_service_provider, [](std::string&) { return true; });
    uint_flag(p, "vmix_compatible", d.vmix_compatible);
    uint_flag(p, "audio_only", d.audio_only);
    uint_flag(p, "video_only", d.video_only);
    // The check uses the stored values after this request's updates. So if both flags end up at 1,
    // whether from this request or one of them from earlier, both are cleared.
    if (d.audio_only == 1 && d.video_only == 1)
        d.audio_only = d.video_only = 0;
    // With bounds INT32_MIN..INT32_MAX, any value that parses as an int is stored.
    int_in(p, "vo_intf_sync", d.vo_intf_sync, INT32_MIN, INT32_MAX);
    int_in(p, "hdmi_output_enable", d.hdmi_output_enable, INT32_MIN, INT32_MAX);
    int_in(p, "analog_audio_output_enable", d.analog_audio_output_enable, INT32_MIN, INT32_MAX);
    uint_flag(p, "httpts_password_enable", d.httpts_password_enable);
    uint_flag(p, "g4_gw_as_dns", d.g4_gw_as_dns);
}

void clock_and_ntp(const http_param_list& p)
{
    device_settings& d = g_settings;
    int32_t zone = 0;
    // A zone is stored and applied at once only for -12..12; any other zone is ignored and
    // apply_time_zone is not called.
    if (http_get_param_int(p, "time_zone", zone) && zone >= -12 && zone <= 12) {
        d.time_zone = zone;
        apply_time_zone();
    }
    // "0" clears the server; any other value must be a host name or an address,
    // since it ends up on the NTP client's command line.
    text_if(p, "ntp_server", d.ntp_server, [](std::string& v) {
        // The clearing happens inside accept, so an empty server passes through text_if and is
        // stored like any other value.
        if (v == "0")
            v.clear();
        return v.empty() || ntp_server_ok(v);
    });
    uint32_t v = 0;
    if (http_get_param_uint(p, "ntp_enable", v)) {
        if (v == 1) {
            // The server is read with copy_text after text_if may have just replaced it in this
            // request. Enabling with no server stored leaves ntp_enable at 0, but ntp_start() is
            // still called.
            d.ntp_enable = copy_text(d.ntp_server).empty() ? 0 : 1;
            ntp_start();
        } else {
            d.ntp_enable = 0;
        }
    }
}

void quality_and_picture(const http_param_list& p)
{
    device_settings& d = g_settings;
    uint32_t v = 0;
    if (http_get_param_uint(p, "sap_enable", v))
        d.sap_enable = v == 1 ? 1 : 0;
    static const uint_range first[] = {
        {"sar_present", &device_settings::sar_present, 0, kAny},
        {"sar_width", &device_settings::sar_width, 0, kAny},
        {"sar_height", &device_settings::sar_height, 0, kAny},
        {"auto_super_frame_reencode", &device_settings::auto_super_frame_reencode, 0, kAny},
        {"slice_split_enable", &device_settings::slice_split_enable, 0, kAny},
        {"slice_split_size", &device_settings::slice_split_size, 0, kAny},
        {"file_split_time", &device_settings::file_split_time, 60, kAny},
    };
    ranges(p, first, sizeof first / sizeof first[0]);
    uint32_t min_qp = 0;
    bool have_min = http_get_param_uint(p, "min_qp", min_qp);
    // A min_qp outside 1..35 is ignored.
    if (have_min && min_qp >= 1 && min_qp <= 35)
        d.min_qp = min_qp;
    // Without a min_qp in the request, max_qp is held against the stored one.
    uint32_t floor = have_min ? min_qp : d.min_qp;
    // The floor is the requested min_qp even when that value was refused. With min_qp=40 in the
    // request, the stored min_qp is kept, but max_qp is only accepted in 41..50.
    if (http_get_param_uint(p, "max_qp", v) && v <= 50 && v > floor)
        d.max_qp = v;
    static const uint_range second[] = {
        {"udp_private_package_size", &device_settings::udp_private_package_size, 0, kAny},
        {"remserial_baudrate", &device_settings::remserial_baudrate, 0, kAny},
        {"remserial_tcp_port", &device_settings::remserial_tcp_port, 0, kAny},
    };
    ranges(p, second, sizeof second / sizeof second[0]);
    uint_flag(p, "schedule_restart_enable", d.schedule_restart_enable);
    static const uint_range third[] = {
        {"schedule_restart_time", &device_settings::schedule_restart_time, 0, 1439},
        {"net_packet_drop_threshold", &device_settings::net_packet_drop_threshold, 50, 50000},
        {"csc_enable", &device_settings::csc_enable, 0, kAny},
        {"csc_luminance", &device_settings::csc_luminance, 0, 100},
        {"csc_contrast", &device_settings::csc_contrast, 0, 100},
        {"csc_hue", &device_settings::csc_hue, 0, 100},
        {"csc_satuature", &device_settings::csc_satuature, 0, 100},
        {"vpss_contrast", &device_settings::vpss_contrast, 0, 63},
        {"vpss_tf_strength", &device_settings::vpss_tf_strength, 0, 63},
        {"vpss_ie_strength", &device_settings::vpss_ie_strength, 0, 16},
        {"vpss_sf_strength", &device_settings::vpss_sf_strength, 0, 255},
        {"vpss_cf_strength", &device_settings::vpss_cf_strength, 0, 255},
        {"vpss_ctf_strength", &device_settings::vpss_ctf_strength, 0, 32},
    };
    ranges(p, third, sizeof third / sizeof third[0]);
}

} // namespace

// The sections run in a fixed order and each writes g_settings directly. Nothing is undone when a
// later parameter is refused, and the reply is always "succeed".
bool http_service::set_adv(const std::string&, http_param_list params, http_reply& reply, const std::string&,
                           const std::string&, uint64_t, int32_t)
{
    interlace(params);
    transport(params);
    clock_and_ntp(params);
    quality_and_picture(params);
    // Read for old pages; the adjustment it asked for does nothing on this board.
    uint32_t vga_auto_adjust = 0;
    (void)http_get_param_uint(params, "vga_auto_adjust", vga_auto_adjust);
    reply.content_type = "text/html";
    reply.body = "succeed";
    // Saves whatever the sections stored; this handler starts no pipeline or group restart.
    config_save();
    return true;
}
