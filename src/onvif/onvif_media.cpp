// Media service replies: one profile per listed stream (encoder on and RTSP
// output on), its RTSP address, and fixed source and option descriptions.
#include <cstdio>
#include <mutex>

#include "config/net_address.h"
#include "onvif/onvif.h"
#include "onvif/onvif_text.h"
#include "config/settings.h"

namespace {

// Fixed multicast block with zero address, port and TTL and a zero session timeout. It is appended
// to every video and audio encoder configuration built here.
const char k_multicast[] = "<tt:Multicast><tt:Address><tt:Type>IPv4</tt:Type><tt:IPv4Address>0.0.0.0"
                           "</tt:IPv4Address></tt:Address><tt:Port>0</tt:Port><tt:TTL>0</tt:TTL>"
                           "<tt:AutoStart>false</tt:AutoStart></tt:Multicast><tt:SessionTimeout>PT0S"
                           "</tt:SessionTimeout>";

// Flat stream numbers 0..15 map to four groups of four: n = 6 gives groups[1].streams[2]. Callers
// keep n in that range, either by looping 0..15 or by rejecting a -1 token.
const stream_settings& stream_of(int32_t n) { return g_settings.groups[n / 4].streams[n % 4]; }

// A stream is reported only when both its encoder and its RTSP output are on. The profile and
// video-encoder lists both use this test.
bool listed(int32_t n) { return stream_of(n).venc_enable && stream_of(n).rtsp_enable; }

std::string video_encoder_content()
{
    // Returns a template whose %%...%% placeholders are left for fill_stream, so the text must be
    // filled before it is sent.
    return std::string("<tt:Name>VideoEncoderConfig%%index%%</tt:Name><tt:UseCount>2</tt:UseCount>"
                       "<tt:Encoding>H264</tt:Encoding><tt:Resolution><tt:Width>%%video_width%%</tt:Width>"
                       "<tt:Height>%%video_height%%</tt:Height></tt:Resolution><tt:Quality>5</tt:Quality>"
                       "<tt:RateControl><tt:FrameRateLimit>%%video_framerate%%</tt:FrameRateLimit>"
                       "<tt:EncodingInterval>1</tt:EncodingInterval><tt:BitrateLimit>512</tt:BitrateLimit>"
                       "</tt:RateControl><tt:H264><tt:GovLength>30</tt:GovLength>"
                       "<tt:H264Profile>Baseline</tt:H264Profile></tt:H264>") +
           k_multicast;
}

std::string audio_encoder_content(const char* bitrate, const char* samplerate)
{
    // Bitrate and sample rate are pasted in verbatim. They are either placeholders later filled by
    // fill_stream or the fixed "64" and "8" of the audio configuration replies.
    return std::string("<tt:Name>AudioEncoderConfig</tt:Name><tt:UseCount>2</tt:UseCount>"
                       "<tt:Encoding>G711</tt:Encoding><tt:Bitrate>") +
           bitrate + "</tt:Bitrate><tt:SampleRate>" + samplerate + "</tt:SampleRate>" + k_multicast;
}

// Fills the per-stream placeholders of one item.
void fill_stream(std::string& text, int32_t n)
{
    // One stream's settings fill every occurrence of each placeholder. Placeholders not named here
    // stay as written.
    const stream_settings& s = stream_of(n);
    const group_settings& g = g_settings.groups[n / 4];
    // The G.711 8k switch forces 8000; otherwise the group's rate is used, with 0 also meaning
    // 8000. The bitrate is the rate times 8 computed in 64 bits, so 8000 gives 64000.
    uint32_t rate = g.rtsp_g711_8k ? 8000 : (g.aenc_samplerate ? g.aenc_samplerate : 8000);
    onvif_fill_int(text, "index", n);
    onvif_fill_int(text, "video_width", s.venc_width);
    onvif_fill_int(text, "video_height", s.venc_height);
    onvif_fill_int(text, "video_framerate", s.venc_framerate);
    onvif_fill_int(text, "audio_samplerate", rate);
    onvif_fill_int(text, "audio_bitrate", int64_t(rate) * 8);
}

std::string profile_content(int32_t n)
{
    // The whole profile, including the embedded video and audio encoder templates, is assembled
    // before fill_stream runs, so one fill covers the placeholders in every part.
    std::string text = "<tt:Name>Stream%%index%%</tt:Name>"
                       "<tt:VideoSourceConfiguration token=\"VideoSourceToken\"><tt:Name>VideoSourceConfig</tt:Name>"
                       "<tt:UseCount>2</tt:UseCount><tt:SourceToken>VideoSourceToken</tt:SourceToken>"
                       "<tt:Bounds height=\"%%video_height%%\" width=\"%%video_width%%\" y=\"0\" x=\"0\"></tt:Bounds>"
                       "</tt:VideoSourceConfiguration>"
                       "<tt:AudioSourceConfiguration token=\"AudioSourceToken\"><tt:Name>AudioSourceConfig</tt:Name>"
                       "<tt:UseCount>2</tt:UseCount><tt:SourceToken>AudioSourceToken</tt:SourceToken>"
                       "</tt:AudioSourceConfiguration>"
                       "<tt:VideoEncoderConfiguration token=\"XVEncoderToken%%index%%\">" +
                       video_encoder_content() +
                       "</tt:VideoEncoderConfiguration>"
                       "<tt:AudioEncoderConfiguration token=\"XAEncoderToken\">" +
                       audio_encoder_content("%%audio_bitrate%%", "%%audio_samplerate%%") +
                       "</tt:AudioEncoderConfiguration>";
    fill_stream(text, n);
    return text;
}

std::string video_encoder_item(const char* element, int32_t n)
{
    // The element name is a parameter so the same item serves both the plural list and the
    // single-configuration reply.
    std::string text = std::string("<") + element + " token=\"XVEncoderToken%%index%%\">" + video_encoder_content() +
                       "</" + element + ">";
    fill_stream(text, n);
    return text;
}

void append_body(std::string& reply, const std::string& inner)
{
    // Every media reply goes through here, so each gets one Body inside one envelope appended to
    // reply.
    onvif_append_envelope(reply, "<SOAP-ENV:Body>" + inner + "</SOAP-ENV:Body>");
}

std::string video_source_configuration(const char* element)
{
    // Bounds come from group 0's capture size rather than any stream's encoder size. The same text
    // serves both the list reply and the single reply.
    std::string text = std::string("<") + element +
                       " token=\"VideoSourceToken\"><tt:Name>VideoSourceConfig</tt:Name><tt:UseCount>2</tt:UseCount>"
                       "<tt:SourceToken>VideoSourceToken</tt:SourceToken>"
                       "<tt:Bounds x=\"0\" y=\"0\" width=\"%%video_width%%\" height=\"%%video_height%%\"/></" +
                       element + ">";
    onvif_fill_int(text, "video_width", g_settings.groups[0].vi_cap_width);
    onvif_fill_int(text, "video_height", g_settings.groups[0].vi_cap_height);
    return text;
}

} // namespace

void onvif_get_profiles(std::string& reply)
{
    // Profile tokens are XProfile plus the stream number, the form onvif_read_token parses back.
    // With no listed stream, the response element is empty.
    std::string items;
    for (int32_t n = 0; n < 16; ++n)
        if (listed(n))
            items += "<trt:Profiles fixed=\"true\" token=\"XProfile" + std::to_string(n) + "\">" + profile_content(n) +
                     "</trt:Profiles>";
    append_body(reply, "<trt:GetProfilesResponse>" + items + "</trt:GetProfilesResponse>");
}

void onvif_get_profile(std::string& reply, const std::string& request)
{
    // An unparsable token or an unlisted stream appends nothing, and the dispatcher still answers
    // 200 with whatever reply holds.
    int32_t n = onvif_read_token(request, "XProfile");
    if (n < 0 || !listed(n))
        return;
    append_body(reply, "<trt:GetProfileResponse><trt:Profile fixed=\"true\" token=\"XProfile" + std::to_string(n) +
                           "\">" + profile_content(n) + "</trt:Profile></trt:GetProfileResponse>");
}

void onvif_get_stream_uri(std::string& reply, const std::string& request)
{
    // Only the RTSP switch decides the address here. When it is off, the Uri element is sent
    // empty.
    int32_t n = onvif_read_token(request, "XProfile");
    if (n < 0)
        return;
    std::string uri;
    if (stream_of(n).rtsp_enable) {
        std::string path;
        {
            // The path is copied under the settings lock, then joined to the address from
            // lan_dhcp_ip after the lock is released.
            std::lock_guard<std::recursive_mutex> lock(settings_lock());
            path = stream_of(n).rtsp_uri;
        }
        // The address and the stored path are joined with nothing between them.
        uri = "rtsp://" + lan_dhcp_ip() + path;
    }
    append_body(reply, "<trt:GetStreamUriResponse><trt:MediaUri><tt:Uri>" + uri +
                           "</tt:Uri><tt:InvalidAfterConnect>false</tt:InvalidAfterConnect>"
                           "<tt:InvalidAfterReboot>false</tt:InvalidAfterReboot><tt:Timeout>PT0S</tt:Timeout>"
                           "</trt:MediaUri></trt:GetStreamUriResponse>");
}

void onvif_get_audio_encoder_configuration_options(std::string& reply)
{
    // Fixed options with one G711 entry, matching the fixed 64 and 8 used by the audio
    // configuration replies below.
    append_body(reply, "<trt:GetAudioEncoderConfigurationOptionsResponse><trt:Options><tt:Options>"
                       "<tt:Encoding>G711</tt:Encoding><tt:BitrateList><tt:Items>64</tt:Items></tt:BitrateList>"
                       "<tt:SampleRateList><tt:Items>8</tt:Items></tt:SampleRateList>"
                       "</tt:Options></trt:Options></trt:GetAudioEncoderConfigurationOptionsResponse>");
}

void onvif_get_video_encoder_configuration_options(std::string& reply)
{
    // A constant list of H264 choices, not derived from any stream's settings.
    append_body(reply,
                "<trt:GetVideoEncoderConfigurationOptionsResponse><trt:Options>"
                "<tt:QualityRange><tt:Min>1</tt:Min><tt:Max>5</tt:Max></tt:QualityRange><tt:H264>"
                "<tt:ResolutionsAvailable><tt:Width>3840</tt:Width><tt:Height>2160</tt:Height></tt:ResolutionsAvailable>"
                "<tt:ResolutionsAvailable><tt:Width>1920</tt:Width><tt:Height>1080</tt:Height></tt:ResolutionsAvailable>"
                "<tt:ResolutionsAvailable><tt:Width>1280</tt:Width><tt:Height>720</tt:Height></tt:ResolutionsAvailable>"
                "<tt:GovLengthRange><tt:Min>1</tt:Min><tt:Max>300</tt:Max></tt:GovLengthRange>"
                "<tt:FrameRateRange><tt:Min>1</tt:Min><tt:Max>30</tt:Max></tt:FrameRateRange>"
                "<tt:EncodingIntervalRange><tt:Min>1</tt:Min><tt:Max>1</tt:Max></tt:EncodingIntervalRange>"
                "<tt:H264ProfilesSupported>Baseline</tt:H264ProfilesSupported>"
                "<tt:H264ProfilesSupported>Main</tt:H264ProfilesSupported>"
                "</tt:H264></trt:Options></trt:GetVideoEncoderConfigurationOptionsResponse>");
}

void onvif_get_audio_encoder_configurations(std::string& reply)
{
    // Audio configuration replies use fixed 64 and 8, not the per-group rate that fill_stream
    // writes into profiles.
    append_body(reply, "<trt:GetAudioEncoderConfigurationsResponse><trt:Configurations token=\"XAEncoderToken\">" +
                           audio_encoder_content("64", "8") +
                           "</trt:Configurations></trt:GetAudioEncoderConfigurationsResponse>");
}

void onvif_get_video_encoder_configurations(std::string& reply)
{
    std::string items;
    // Uses the same listed() filter as GetProfiles, so encoder token numbers match the profile
    // numbers.
    for (int32_t n = 0; n < 16; ++n)
        if (listed(n))
            items += video_encoder_item("trt:Configurations", n);
    append_body(reply, "<trt:GetVideoEncoderConfigurationsResponse>" + items +
                           "</trt:GetVideoEncoderConfigurationsResponse>");
}

void onvif_get_audio_encoder_configuration(std::string& reply)
{
    append_body(reply, "<trt:GetAudioEncoderConfigurationResponse><trt:Configuration token=\"XAEncoderToken\">" +
                           audio_encoder_content("64", "8") +
                           "</trt:Configuration></trt:GetAudioEncoderConfigurationResponse>");
}

void onvif_get_video_encoder_configuration(std::string& reply, const std::string& request)
{
    // Any token number from 0 to 15 is answered from that stream's settings, without the listed()
    // test that the list replies apply.
    int32_t n = onvif_read_token(request, "XVEncoderToken");
    if (n < 0)
        return;
    append_body(reply, "<trt:GetVideoEncoderConfigurationResponse>" + video_encoder_item("trt:Configuration", n) +
                           "</trt:GetVideoEncoderConfigurationResponse>");
}

void onvif_get_audio_source_configurations(std::string& reply)
{
    append_body(reply, "<trt:GetAudioSourceConfigurationsResponse><trt:Configurations token=\"AudioSourceToken\">"
                       "<tt:Name>AudioSourceConfig</tt:Name><tt:UseCount>2</tt:UseCount>"
                       "<tt:SourceToken>AudioSourceToken</tt:SourceToken>"
                       "</trt:Configurations></trt:GetAudioSourceConfigurationsResponse>");
}

void onvif_get_video_source_configurations(std::string& reply)
{
    append_body(reply, "<trt:GetVideoSourceConfigurationsResponse>" +
                           video_source_configuration("trt:Configurations") +
                           "</trt:GetVideoSourceConfigurationsResponse>");
}

void onvif_get_video_source_configuration(std::string& reply)
{
    append_body(reply, "<trt:GetVideoSourceConfigurationResponse>" + video_source_configuration("trt:Configuration") +
                           "</trt:GetVideoSourceConfigurationResponse>");
}

void onvif_get_video_sources(std::string& reply)
{
    // Framerate and size come from group 0's capture settings. Every imaging value is a constant.
    std::string text =
        "<trt:GetVideoSourcesResponse><trt:VideoSources token=\"VideoSourceToken\">"
        "<tt:Framerate>%%video_fps%%</tt:Framerate><tt:Resolution><tt:Width>%%video_width%%</tt:Width>"
        "<tt:Height>%%video_height%%</tt:Height></tt:Resolution><tt:Imaging>"
        "<tt:Brightness>50</tt:Brightness><tt:ColorSaturation>50</tt:ColorSaturation><tt:Contrast>50</tt:Contrast>"
        "<tt:BacklightCompensation><tt:Mode>OFF</tt:Mode><tt:Level>0</tt:Level></tt:BacklightCompensation>"
        "<tt:Exposure><tt:Mode>AUTO</tt:Mode><tt:Priority>LowNoise</tt:Priority>"
        "<tt:Window bottom=\"0\" top=\"0\" right=\"0\" left=\"0\"/>"
        "<tt:MinExposureTime>10</tt:MinExposureTime><tt:MaxExposureTime>40000</tt:MaxExposureTime>"
        "<tt:MinGain>0</tt:MinGain><tt:MaxGain>100</tt:MaxGain><tt:MinIris>0</tt:MinIris><tt:MaxIris>0</tt:MaxIris>"
        "<tt:ExposureTime>40000</tt:ExposureTime><tt:Gain>100</tt:Gain><tt:Iris>0</tt:Iris></tt:Exposure>"
        "<tt:IrCutFilter>AUTO</tt:IrCutFilter><tt:Sharpness>50</tt:Sharpness>"
        "<tt:WideDynamicRange><tt:Mode>OFF</tt:Mode><tt:Level>0</tt:Level></tt:WideDynamicRange>"
        "<tt:WhiteBalance><tt:Mode>AUTO</tt:Mode><tt:CrGain>0</tt:CrGain><tt:CbGain>0</tt:CbGain></tt:WhiteBalance>"
        "</tt:Imaging></trt:VideoSources></trt:GetVideoSourcesResponse>";
    onvif_fill_int(text, "video_fps", g_settings.groups[0].vi_cap_framerate);
    onvif_fill_int(text, "video_width", g_settings.groups[0].vi_cap_width);
    onvif_fill_int(text, "video_height", g_settings.groups[0].vi_cap_height);
    append_body(reply, text);
}

void onvif_get_osd_options(std::string& reply)
{
    // Reports zero OSDs available.
    append_body(reply, "<timg:GetOSDOptionsResponse><timg:OSDOptions><tt:MaximumNumberOfOSDs Total=\"0\"/>"
                       "</timg:OSDOptions></timg:GetOSDOptionsResponse>");
}

// Routes a media request by substring search over the whole request text. The first table entry
// whose action name appears anywhere wins, and its reply is built with status 200.
int32_t onvif_media_dispatch(std::string& reply, const std::string& request, bool)
{
    // Each entry sets exactly one of build or build_with_request. Order matters because some names
    // are prefixes of others. A GetProfiles request also contains GetProfile, and an Options or
    // plural request also contains the singular Configuration name, so the longer names are listed
    // first and catch those requests.
    static const struct {
        const char* action;
        void (*build)(std::string&);
        void (*build_with_request)(std::string&, const std::string&);
    } k_table[] = {
        {"GetProfiles", onvif_get_profiles, nullptr},
        {"GetProfile", nullptr, onvif_get_profile},
        {"GetStreamUri", nullptr, onvif_get_stream_uri},
        {"GetAudioEncoderConfigurationOptions", onvif_get_audio_encoder_configuration_options, nullptr},
        {"GetVideoEncoderConfigurationOptions", onvif_get_video_encoder_configuration_options, nullptr},
        {"GetAudioEncoderConfigurations", onvif_get_audio_encoder_configurations, nullptr},
        {"GetVideoEncoderConfigurations", onvif_get_video_encoder_configurations, nullptr},
        {"GetAudioEncoderConfiguration", onvif_get_audio_encoder_configuration, nullptr},
        {"GetVideoEncoderConfiguration", nullptr, onvif_get_video_encoder_configuration},
        {"GetAudioSourceConfigurations", onvif_get_audio_source_configurations, nullptr},
        {"GetVideoSourceConfigurations", onvif_get_video_source_configurations, nullptr},
        {"GetVideoSourceConfiguration", onvif_get_video_source_configuration, nullptr},
        {"GetVideoSources", onvif_get_video_sources, nullptr},
        {"GetOSDOptions", onvif_get_osd_options, nullptr},
    };
    for (const auto& entry : k_table) {
        if (request.find(entry.action) == std::string::npos)
            continue;
        if (entry.build)
            entry.build(reply);
        else
            entry.build_with_request(reply, request);
        return 200;
    }
    // With no match, a marker is printed and 200 is returned with reply unchanged.
    std::puts("onvif_media");
    return 200;
}
