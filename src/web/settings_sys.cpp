// /set_sys (network, ports, password, language, 4G, WiFi, audio options of
// group 0) and /set_time (= /set_misc: clock, recording, disk).
#include <cstdio>
#include <mutex>

#include "web/http_service.h"
#include "web/setting_params.h"
#include "network/route_check.h"
#include "config/config.h"
#include "config/net_text.h"
#include "config/settings.h"
#include "system/sysutil.h"
#include "storage/record_control.h"
#include "network/clock_ntp.h"
#include "network/wifi.h"

using namespace setting_params;

namespace {

void set_reply(http_reply& reply, const char* body)
{
    reply.content_type = "text/html";
    reply.body = body;
}

// These audio options always write group 0, whatever group /set_output edits.
void audio_and_ports(const http_param_list& p)
{
    device_settings& d = g_settings;
    group_settings& g0 = d.groups[0];
    uint_flag(p, "rtsp_g711", g0.rtsp_g711);
    uint_flag(p, "rtsp_g711_8k", g0.rtsp_g711_8k);
    uint_flag(p, "rtsp_g711_mu", g0.rtsp_g711_mu);
    uint_any(p, "audio_left_right", g0.audio_left_right);
    uint_flag(p, "pte_g711", g0.pte_g711);
    ipv4(p, "dns0", d.dns0);
    ipv4(p, "dns1", d.dns1);
    uint_in(p, "http_port", d.http_port, 1, 65500);
    uint_in(p, "rtsp_port", d.rtsp_port, 1, 65500);
    uint_flag(p, "ts_over_rtsp", d.ts_over_rtsp);
    uint_any(p, "rtp_multicast", d.rtp_multicast);
    uint32_t v = 0;
    if (http_get_param_uint(p, "udp_ttl", v))
        d.udp_ttl = v == 0 ? 1 : v > 255 ? 128 : v;
    const char* buffers[] = {"udp_sock_buf_size", "rtsp_udp_sock_buf_size"};
    uint32_t* buffer_settings[] = {&d.udp_sock_buf_size, &d.rtsp_udp_sock_buf_size};
    for (int i = 0; i < 2; ++i)
        if (http_get_param_uint(p, buffers[i], v))
            *buffer_settings[i] = v == 0 ? 1048576 : v > 20971520 ? 20971520 : v;
    if (http_get_param_uint(p, "srt_latency", v))
        d.srt_latency = v > 10000 ? 10000 : v;
    uint_flag(p, "debug_off_stream", d.debug_off_stream);
    uint_any(p, "edid_index", d.edid_index);
    uint_any(p, "color_gamut", d.color_gamut);
    uint_any(p, "sdr_hdr", d.sdr_hdr);
    uint_any(p, "pc_tv", d.pc_tv);
}

// The old password must match the stored one exactly. Only the outcome is
// printed: the passwords themselves never reach the log.
void password(const http_param_list& p, http_reply& reply)
{
    std::string old_password, new_password;
    // Both fields must be present; otherwise this section does nothing and the reply stays as
    // set_sys set it.
    if (!http_get_param(p, "old_password", old_password) || !http_get_param(p, "html_password", new_password))
        return;
    // The lock covers both the comparison and the write, so no other settings_lock() holder can
    // change the password in between.
    std::lock_guard<std::recursive_mutex> lock(settings_lock());
    if (old_password == g_settings.html_password && config_text_ok(new_password)) {
        g_settings.html_password = new_password;
        printf("password changed\n");
    } else {
        // A new password that cannot be stored is a refusal too, not a success.
        printf("password refused\n");
        // Overwrites the "succeed" body that set_sys set earlier. The later sections still run and
        // the settings are still saved.
        set_reply(reply, "failed");
    }
}

void wired(const http_param_list& p)
{
    device_settings& d = g_settings;
    // The language is stored only when it is exactly "english" or "chinese".
    text_if(p, "language", d.language, [](std::string& v) { return v == "english" || v == "chinese"; });
    ipv4(p, "ip", d.ip);
    ipv4(p, "netmask", d.netmask);
    ipv4(p, "gateway", d.gateway);
    text_if(p, "mac", d.mac, [](std::string& v) { return mac_text_ok(v); });
    uint_flag(p, "dhcp_enable", d.dhcp_enable);
}

// "0" clears a modem text; texts the modem's commands cannot quote are refused.
bool g4_text(std::string& v)
{
    if (v == "0")
        v.clear();
    return g4_text_ok(v);
}

void modem(const http_param_list& p)
{
    device_settings& d = g_settings;
    uint_flag(p, "g4_enable", d.g4_enable);
    text_if(p, "g4_apn", d.g4_apn, g4_text);
    text_if(p, "g4_username", d.g4_username, g4_text);
    // Checked after g4_username may have changed in this request. An empty username, including one
    // cleared by sending "0", clears the password and ignores any g4_password sent.
    if (copy_text(d.g4_username).empty())
        store_text(d.g4_password, "");
    else
        text_if(p, "g4_password", d.g4_password, g4_text);
    uint_any(p, "g4_auth_type", d.g4_auth_type);
}

// Stores a text; true when the stored text changed.
bool replace_text(std::string& setting, const std::string& value)
{
    std::lock_guard<std::recursive_mutex> lock(settings_lock());
    // The comparison and the write happen under one lock, so the returned flag matches the text
    // that was replaced.
    bool changed = setting != value;
    setting = value;
    return changed;
}

bool replace_flag(uint32_t& setting, uint32_t value)
{
    // The comparison is done as a flag: sending 7 over a stored 1 reports no change.
    bool changed = setting != flag(value);
    setting = flag(value);
    return changed;
}

// Returns true when a change needs the WiFi daemons restarted.
bool wifi(const http_param_list& p)
{
    device_settings& d = g_settings;
    bool changed = false;
    uint32_t v = 0;
    std::string t;
    if (http_get_param_uint(p, "wifi_enable", v))
        changed |= replace_flag(d.wifi_enable, v);
    if (http_get_param_uint(p, "wifi_ap_mode", v))
        changed |= replace_flag(d.wifi_ap_mode, v);
    if (text(p, "wifi_hostap_hw_mode", t))
        changed |= replace_text(d.wifi_hostap_hw_mode, t);
    if (text(p, "wifi_hostap_essid", t))
        changed |= replace_text(d.wifi_hostap_essid, t);
    // A hotspot psk shorter than 8 characters is ignored.
    if (text(p, "wifi_hostap_psk", t) && t.size() >= 8)
        changed |= replace_text(d.wifi_hostap_psk, t);
    if (http_get_param_uint(p, "wifi_hostap_channel", v) && v >= 1 && v <= 161) {
        // A channel in 1..161 is stored, and it counts as a change only when it differs.
        changed |= d.wifi_hostap_channel != v;
        d.wifi_hostap_channel = v;
    }

    int32_t index = 0;
    // A missing or out-of-range wifi_index edits profile 0.
    if (!http_get_param_int(p, "wifi_index", index) || index < 0 || index > 2)
        index = 0;
    wifi_profile& profile = d.wifi_profiles[index];
    bool profile_changed = false;
    const char* addresses[] = {"wifi_ip", "wifi_netmask", "wifi_gateway"};
    std::string* address_settings[] = {&profile.ip, &profile.netmask, &profile.gateway};
    for (int i = 0; i < 3; ++i)
        if (text(p, addresses[i], t) && ipv4_canonical(t, t))
            profile_changed |= replace_text(*address_settings[i], t);
    if (http_get_param_uint(p, "wifi_dhcp_enable", v))
        profile_changed |= replace_flag(profile.dhcp_enable, v);
    std::string essid;
    if (http_get_param(p, "wifi_essid", essid)) {
        if (config_text_ok(essid)) {
            profile_changed |= replace_text(profile.essid, essid);
            std::string psk;
            // An essid sent without wifi_psk clears the stored psk. A psk that fails
            // config_text_ok leaves the old one in place.
            if (!http_get_param(p, "wifi_psk", psk))
                profile_changed |= replace_text(profile.psk, "");
            else if (config_text_ok(psk))
                profile_changed |= replace_text(profile.psk, psk);
        }
    } else if (index != 0) {
        // No essid deletes profile 1 or 2; profile 0 is never deleted.
        replace_text(profile.essid, "");
        // Deleting a profile does not feed profile_changed; only index 0 can make it count.
        replace_text(profile.psk, "");
    }
    // Changes to profiles 1 and 2 are saved without restarting the daemons; only global changes
    // and changes to profile 0 return true.
    return changed || (index == 0 && profile_changed);
}

} // namespace

bool http_service::set_sys(const std::string&, http_param_list params, http_reply& reply, const std::string&,
                           const std::string&, uint64_t, int32_t)
{
    audio_and_ports(params);
    // The reply is set before password() runs, so a refused password can replace it with "failed".
    set_reply(reply, "succeed");
    password(params, reply);
    wired(params);
    // Modem and WiFi parameters are ignored entirely when their device is absent. The &&
    // short-circuits, so wifi() does not run then.
    if (g_settings.g4_dev_exist)
        modem(params);
    bool wifi_changed = g_settings.wifi_dev_exist && wifi(params);
    config_save();
    if (wifi_changed) {
        // This runs only after config_save has stored the new WiFi settings.
        stop_wifi_daemons();
        route_check_start();
    }
    return true;
}

bool http_service::set_time(const std::string&, http_param_list params, http_reply& reply, const std::string&,
                            const std::string&, uint64_t, int32_t)
{
    uint32_t v = 0;
    // A sync_time of 1200000000 or less is ignored.
    if (http_get_param_uint(params, "sync_time", v) && v > 1200000000)
        set_clock(v);
    // Any nonzero value is passed as 1. The reply is "succeed" whatever these requests do.
    if (http_get_param_uint(params, "file_record", v))
        record_request(flag(v));
    if (http_get_param_uint(params, "mount_disk", v))
        disk_request(flag(v));
    set_reply(reply, "succeed");
    return true;
}
