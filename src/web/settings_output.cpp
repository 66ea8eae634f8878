// /set_output: one stream's encoder, audio and output settings. Frame rate and
// bitrate go into the running encoder; any other change restarts the group.
#include <cstdio>
#include <cstring>

#include "capture/input_monitor.h"
#include "capture/pipeline.h"
#include "capture/vx88xxx_comm.h"
#include "web/http_service.h"
#include "web/setting_params.h"
#include "config/config.h"
#include "config/net_text.h"
#include "config/settings.h"

using namespace setting_params;

namespace {

// Bitrate range (bit/s) of an audio codec number; false for an unknown codec.
bool audio_bitrate_ok(int32_t codec, int32_t bitrate)
{
    // A codec number missing from the table, such as 3, makes the function return false, and the
    // caller then keeps both codec and bitrate. Codec 1 at 32000 passes; codec 2 at 48000 fails.
    static const struct {
        int32_t codec, lo, hi;
    } k_ranges[] = {{0, 48000, 320000}, {1, 24000, 48000}, {2, 12000, 32000}, {4, 32000, 320000},
                    {6, 32000, 320000}, {7, 40000, 640000}, {10, 8000, 256000}};
    for (const auto& r : k_ranges)
        if (r.codec == codec)
            return bitrate >= r.lo && bitrate <= r.hi;
    return false;
}

// A stream path a client can request: not empty, not "/" alone, no blank,
// control character or '?' (a raw '?' ends the path of a request); a "/" is put
// in front when missing.
bool normalize_stream_uri(std::string& uri)
{
    // The empty string and "/" are refused before the slash is added. "live" becomes "/live",
    // while "live now" and "a?b" are refused.
    if (uri.empty() || uri == "/")
        return false;
    for (unsigned char c : uri)
        if (c <= 0x20 || c == 0x7F || c == '?')
            return false;
    if (uri[0] != '/')
        uri.insert(0, "/");
    return true;
}

bool starts_with(const std::string& text, const char* prefix) { return text.compare(0, strlen(prefix), prefix) == 0; }

// Decides what set_output does. unchanged starts true, and any helper that sees a differing value
// clears it, which selects a group restart instead of the live encoder update. It keeps a
// reference to the request's parameter list, so it must not outlive that list.
class output_request {
public:
    explicit output_request(const http_param_list& p) : p_(p) {}
    bool unchanged = true;

    // int in lo..hi; counts as changed when the requested value differs,
    // accepted or not.
    void int_any_change(const char* name, uint32_t& setting, int32_t lo, int32_t hi)
    {
        int32_t v = 0;
        if (!http_get_param_int(p_, name, v))
            return;
        // The comparison comes before the range check. venc_gop=500 over a stored 60 clears
        // unchanged even though 500 is refused.
        if (uint32_t(v) != setting)
            unchanged = false;
        if (v >= lo && v <= hi)
            setting = uint32_t(v);
    }
    // int in lo..hi; counts as changed only when accepted and different.
    void int_accepted_change(const char* name, uint32_t& setting, int32_t lo, int32_t hi)
    {
        int32_t v = 0;
        // An out-of-range value returns before the comparison, so it neither changes the setting
        // nor forces a restart.
        if (!http_get_param_int(p_, name, v) || v < lo || v > hi)
            return;
        if (uint32_t(v) != setting)
            unchanged = false;
        setting = uint32_t(v);
    }
    void uint_flag_change(const char* name, uint32_t& setting)
    {
        uint32_t v = 0;
        if (!http_get_param_uint(p_, name, v))
            return;
        // The comparison is on the normalised value: sending 5 when 1 is stored counts as
        // unchanged.
        if (flag(v) != setting)
            unchanged = false;
        setting = flag(v);
    }
    // Text checked by accept (which may rewrite it); counts as changed when the
    // text as received differs, or, with only_accepted, when the stored text changes.
    void text_change(const char* name, std::string& setting, bool only_accepted,
                     bool (*accept)(std::string&))
    {
        std::string v;
        if (!http_get_param(p_, name, v))
            return;
        // The raw text is kept aside because accept may rewrite v, for example by adding a leading
        // slash.
        std::string received = v;
        bool ok = config_text_ok(v) && accept(v);
        std::string old = copy_text(setting);
        // With only_accepted false, sending "live" while "/live" is stored counts as a change,
        // even though the stored text ends up the same after normalising.
        if (only_accepted ? (ok && v != old) : received != old)
            unchanged = false;
        if (ok)
            store_text(setting, v);
    }

private:
    const http_param_list& p_;
};

bool publish_uri(std::string& v)
{
    return starts_with(v, "rtmp://") || starts_with(v, "rtsp://") || starts_with(v, "rtmps://") ||
           starts_with(v, "rtmpt://");
}

bool srt_uri(std::string& v) { return starts_with(v, "srt://"); }

// libsrt refuses passphrases shorter than 10 characters.
bool srt_passphrase(std::string& v) { return v.size() >= 10 && v.size() <= 32; }

void audio(output_request& r, const http_param_list& p, group_settings& g)
{
    int32_t codec = 0, bitrate = 0;
    if (http_get_param_int(p, "aenc_codec", codec) && http_get_param_int(p, "aenc_bitrate", bitrate)) {
        // Codec and bitrate are only taken as a pair; either one alone is ignored. A differing
        // pair clears unchanged even when audio_bitrate_ok then refuses it.
        if (uint32_t(codec) != g.aenc_codec || uint32_t(bitrate) != g.aenc_bitrate)
            r.unchanged = false;
        if (audio_bitrate_ok(codec, bitrate)) {
            g.aenc_codec = uint32_t(codec);
            g.aenc_bitrate = uint32_t(bitrate);
        }
    }
    uint32_t v = 0;
    if (http_get_param_uint(p, "aenc_samplerate", v)) {
        if (v != g.aenc_samplerate)
            r.unchanged = false;
        // Any sample rate other than 44100 is stored as 48000, and a change is judged against the
        // raw value sent.
        g.aenc_samplerate = v == 44100 ? 44100 : 48000;
    }
    if (http_get_param_uint(p, "aenc_input", v)) {
        if (v != g.aenc_input)
            r.unchanged = false;
        g.aenc_input = v;
        // Called after the store, so it sees the new input. It is called whenever the parameter is
        // present, even when the value is the same.
        receiver_audio_select();
    }
    // The volumes go through plain int_in and never touch unchanged, so changing only them does
    // not restart the group.
    int_in(p, "analog_vol", g.analog_vol, -87, 86);
    int_in(p, "digital_vol", g.digital_vol, -50, 50);
    r.uint_flag_change("rtsp_g711", g.rtsp_g711);
    r.uint_flag_change("rtsp_g711_8k", g.rtsp_g711_8k);
    r.uint_flag_change("rtsp_g711_mu", g.rtsp_g711_mu);
    r.uint_flag_change("pte_g711", g.pte_g711);
    uint_any(p, "audio_left_right", g.audio_left_right);
}

void video(output_request& r, const http_param_list& p, stream_settings& st, int32_t s)
{
    int32_t v = 0;
    if (http_get_param_int(p, "venc_codec", v)) {
        if (uint32_t(v) != st.venc_codec)
            r.unchanged = false;
        // Only 96, 265 and 1002 are stored. Any other value still clears unchanged when it differs
        // from the stored codec.
        if (v == 96 || v == 265 || v == 1002)
            st.venc_codec = uint32_t(v);
    }
    r.int_any_change("venc_gop", st.venc_gop, 1, 300);
    if (http_get_param_int(p, "venc_width_height_same_as_input", v)) {
        if (uint32_t(v) != st.venc_width_height_same_as_input)
            r.unchanged = false;
        // Only streams 0 and 1 store this flag. For streams 2 and 3, a differing value still
        // forces a restart but is not stored.
        if (s < 2)
            st.venc_width_height_same_as_input = uint32_t(v);
    }
    r.int_accepted_change("venc_width", st.venc_prefer_width, 176, 3840);
    r.int_accepted_change("venc_height", st.venc_prefer_height, 144, 2160);
    // Frame rate and bitrate use int_in and uint_in, which never clear unchanged. So a request
    // that changes only these two keeps set_output on its ReSetEncChnAttr path.
    int_in(p, "venc_framerate", st.venc_prefer_framerate, 1, 150);
    r.int_any_change("venc_profile", st.venc_profile, 0, 2);
    r.int_any_change("venc_rc_mode", st.venc_rc_mode, 0, 10);
    uint_in(p, "venc_bitrate", st.venc_bitrate, 32, 90000);
    uint32_t u = 0;
    if (http_get_param_uint(p, "ts_muxrate", u)) {
        if (u != st.venc_ts_muxrate)
            r.unchanged = false;
        st.venc_ts_muxrate = u;
    }
}

void outputs(output_request& r, const http_param_list& p, stream_settings& st)
{
    const struct {
        const char* name;
        uint32_t* enable;
        std::string* uri;  // nullptr: no URI of its own
    } k_outputs[] = {
        {"http_ts", &st.http_ts_enable, &st.http_ts_uri},
        {"http_jpg", &st.http_jpg_enable, &st.http_jpg_uri},
        {"http_mjpg", &st.http_mjpg_enable, &st.http_mjpg_uri},
        {"http_hls", &st.http_hls_enable, &st.http_hls_uri},
        {"http_flv", &st.http_flv_enable, &st.http_flv_uri},
        {"rtsp", &st.rtsp_enable, &st.rtsp_uri},
        {"rtmp", &st.rtmp_enable, &st.rtmp_uri},
        {"rtmp_publish", &st.rtmp_publish_enable, nullptr},
        {"multicast", &st.multicast_enable, nullptr},
    };
    // All enable flags are read before any URI. Each name is built as name + "_enable", for
    // example "http_ts_enable"; the temporary string lives until the call returns.
    for (const auto& o : k_outputs)
        r.int_any_change((std::string(o.name) + "_enable").c_str(), *o.enable, 0, 1);
    // Rows with a null uri, rtmp_publish and multicast, are handled by the separate calls that
    // follow.
    for (const auto& o : k_outputs)
        if (o.uri)
            r.text_change((std::string(o.name) + "_uri").c_str(), *o.uri, false, normalize_stream_uri);
    r.text_change("rtmp_publish_uri", st.rtmp_publish_uri, false, publish_uri);
    // Refused unless a dotted IPv4 address (stored canonical): the senders would
    // read anything else as the broadcast address or as octal.
    r.text_change("multicast_ip", st.multicast_ip, false, [](std::string& v) { return ipv4_canonical(v, v); });
    r.int_any_change("multicast_port", st.multicast_port, 1, 65500);
    int_in(p, "unicast_enable", st.unicast_enable, 0, 1);
    ipv4(p, "unicast_ip", st.unicast_ip);
    int_in(p, "unicast_port", st.unicast_port, 1, 65500);
    r.int_accepted_change("srt_enable", st.srt_enable, 0, 1);
    r.int_accepted_change("srt_publish_enable", st.srt_publish_enable, 0, 1);
    r.int_accepted_change("srt_port", st.srt_port, 1, 65500);
    // The publish URI and the key use only_accepted, so text that is refused or equal to the
    // stored one never forces a restart.
    r.text_change("srt_publish_uri", st.srt_publish_uri, true, srt_uri);
    uint32_t v = 0;
    if (http_get_param_uint(p, "srt_key_enable", v)) {
        // A value above 1 is refused, but it still counts as a change when it differs from the
        // stored one.
        if (v != st.srt_key_enable)
            r.unchanged = false;
        if (v <= 1)
            st.srt_key_enable = v;
    }
    r.text_change("srt_key", st.srt_key, true, srt_passphrase);
}

} // namespace

bool http_service::set_output(const std::string&, http_param_list p, http_reply& reply, const std::string&,
                              const std::string&, uint64_t, int32_t)
{
    // Both selectors clamp to 0..3. s indexes group.streams and is also passed to video() for its
    // per-stream rule.
    int32_t g = selector(p, "input");
    int32_t s = selector(p, "output");
    group_settings& group = g_settings.groups[g];
    stream_settings& st = group.streams[s];
    output_request r(p);
    audio(r, p, group);
    video(r, p, st, s);
    outputs(r, p, st);
    // Read for old pages: the choice below never depends on it.
    int32_t restart = 1;
    (void)http_get_param_int(p, "restart", restart);
    config_validate();
    config_save();
    // When no restarting change was seen, the running encoder channel is reconfigured. Its number
    // is computed from g and s: group 1, stream 2 gives 12 - 4 + 2 = 10.
    if (r.unchanged) {
        ReSetEncChnAttr(12 - 4 * g + s, st);
    } else {
        printf("Request Reset Group %d\n", g);
        // Any other change restarts the whole group, after the settings have been validated and
        // saved.
        request_group_restart(g, 1);
    }
    reply.content_type = "text/html";
    reply.body = "succeed";
    return true;
}
