// ONVIF replies checked by oracles (xmllint, ElementTree by namespace), the
// documented worked values, and the guards of the two actions that change the
// device: credentials, UsernameToken digests, replays and date ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <vector>

#include "onvif/onvif.h"
#include "onvif/onvif_auth.h"
#include "onvif/onvif_text.h"
#include "config/settings.h"
#include "vboard/board.h"
#include "soap_oracle.h"
#include "web_test_support.h"

using namespace webtest;

namespace {

const char k_declaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// Selects which of the three dispatchers dispatch() calls.
enum service { device, media, other };

// Starts the reply with the declaration, sends the request to the chosen service and discards its
// stdout. Returns the status. A dispatcher that appends nothing leaves the reply equal to
// k_declaration, which several rows expect.
int32_t dispatch(service s, std::string& reply, const std::string& request, bool credentials_ok = false)
{
    reply = k_declaration;
    testing::internal::CaptureStdout();
    int32_t status = s == device  ? onvif_device_dispatch(reply, request, credentials_ok)
                     : s == media ? onvif_media_dispatch(reply, request, credentials_ok)
                                  : onvif_other_dispatch(reply, request, credentials_ok);
    testing::internal::GetCapturedStdout();
    return status;
}

// Wraps `body` in a SOAP envelope that binds the s, tds and tt prefixes. `header` is inserted as
// given, which is how DeviceWorkedValues places a wsa:Action in the header.
std::string envelope(const std::string& body, const std::string& header = "")
{
    return std::string(k_declaration) +
           "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
           " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:tt=\"http://www.onvif.org/ver10/schema\">"
           "<s:Header>" + header + "</s:Header><s:Body>" + body + "</s:Body></s:Envelope>";
}

// xmllint and ElementTree on one reply; "" when both accept it.

class Onvif : public ::testing::Test {
protected:
    // These settings are the values the tests check against. The serial number is the MAC without
    // colons. Every stream is 1280x720 at 25, while group 0 captures at 1920x1080 and 60 fps,
    // which is why VideoSources reports 1920 and 60 while encoder Width is 1280. Clearing the
    // token cache and command log keeps earlier tests from leaking state.
    void SetUp() override
    {
        fresh_board("onvif");
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        g_settings.mac = "02:1A:2B:3C:4D:5E";
        g_settings.ip = "10.1.2.3";
        g_settings.dhcp_enable = 0;
        g_settings.time_zone = 8;
        g_settings.html_password = "trelk";
        for (auto& g : g_settings.groups)
            for (auto& s : g.streams) {
                s.venc_width = 1280;
                s.venc_height = 720;
                s.venc_framerate = 25;
            }
        g_settings.groups[0].vi_cap_width = 1920;
        g_settings.groups[0].vi_cap_height = 1080;
        g_settings.groups[0].vi_cap_framerate = 60;
        onvif_token_cache_clear();
        vboard::clear_commands();
    }
    void TearDown() override { vboard::run_clock(); }
};

// Prefix for paths under the reply's SOAP Body.
const std::string B = "SOAP-ENV:Body/";

} // namespace

TEST_F(Onvif, EveryReplyIsWellFormedWithItsPaths)
{
    // (service, action body, element paths and texts)
    const struct {
        service s;
        const char* action;
        std::vector<std::string> checks;
    } rows[] = {
        {device, "<tds:GetCapabilities/>",
         {B + "tds:GetCapabilitiesResponse/tds:Capabilities/tt:Device/tt:XAddr=http://10.1.2.3/onvif/services",
          B + "tds:GetCapabilitiesResponse/tds:Capabilities/tt:Media/tt:XAddr=http://10.1.2.3/onvif/Media",
          B + "tds:GetCapabilitiesResponse/tds:Capabilities/tt:Extension/tt:DeviceIO/tt:XAddr="
              "http://10.1.2.3/onvif/DeviceIO",
          "#" + B + "tds:GetCapabilitiesResponse/tds:Capabilities/tt:Device/tt:System/tt:SupportedVersions=3",
          B + "tds:GetCapabilitiesResponse/tds:Capabilities/tt:Media/tt:StreamingCapabilities/tt:RTP_RTSP_TCP=true"}},
        {device, "<tds:GetDeviceInformation/>",
         {B + "tds:GetDeviceInformationResponse/tds:SerialNumber=021A2B3C4D5E",
          B + "tds:GetDeviceInformationResponse/tds:FirmwareVersion=1.490000",
          B + "tds:GetDeviceInformationResponse/tds:Model=H.26x Encoder"}},
        {device, "<tds:GetNetworkProtocols/>",
         {"#" + B + "tds:GetNetworkProtocolsResponse/tds:NetworkProtocols=2",
          B + "tds:GetNetworkProtocolsResponse/tds:NetworkProtocols/tt:Port=80"}},
        {device, "<tds:GetHostname/>", {B + "tds:GetHostnameResponse/tds:HostnameInformation/tt:Name=REdarado"}},
        {device, "<tds:GetNetworkInterfaces/>",
         {B + "tds:GetNetworkInterfacesResponse/tds:NetworkInterfaces/tt:Info/tt:HwAddress=02:1A:2B:3C:4D:5E",
          B + "tds:GetNetworkInterfacesResponse/tds:NetworkInterfaces/tt:IPv4/tt:Config/tt:Manual/tt:Address="
              "10.1.2.3"}},
        {device, "<tds:GetSystemDateAndTime/>",
         {B + "tds:GetSystemDateAndTimeResponse/tds:SystemDateAndTime/tt:TimeZone/tt:TZ=CST-8:00:00"}},
        {device, "<tds:GetServices/>",
         {"#" + B + "tds:GetServicesResponse/tds:Service=3",
          B + "tds:GetServicesResponse/tds:Service/tds:XAddr=http://10.1.2.3/onvif/services"}},
        {device, "<tds:GetScopes/>",
         {"#" + B + "tds:GetScopesResponse/tds:Scopes=5",
          B + "tds:GetScopesResponse/tds:Scopes/tt:ScopeItem=onvif://www.onvif.org/type/video_encoder"}},
        {device, "<tds:GetDNS/>",
         {B + "tds:GetDNSResponse/tds:DNSInformation/tt:DNSManual/tt:IPv4Address=8.8.8.8"}},
        {other, "<timg:GetMoveOptions/>", {B + "timg:GetMoveOptionsResponse/timg:MoveOptions"}},
        {media, "<trt:GetProfiles/>",
         {"#" + B + "trt:GetProfilesResponse/trt:Profiles=4",
          B + "trt:GetProfilesResponse/trt:Profiles/tt:VideoEncoderConfiguration/tt:Resolution/tt:Width=1280",
          B + "trt:GetProfilesResponse/trt:Profiles/tt:AudioEncoderConfiguration/tt:SampleRate=8000"}},
        {media, "<trt:GetProfile><trt:ProfileToken>XProfile4</trt:ProfileToken></trt:GetProfile>",
         {B + "trt:GetProfileResponse/trt:Profile/tt:Name=Stream4"}},
        {media, "<trt:GetStreamUri><trt:ProfileToken>XProfile0</trt:ProfileToken></trt:GetStreamUri>",
         {B + "trt:GetStreamUriResponse/trt:MediaUri/tt:Uri=rtsp://10.1.2.3/0"}},
        {media, "<trt:GetAudioEncoderConfigurationOptions/>",
         {B + "trt:GetAudioEncoderConfigurationOptionsResponse/trt:Options/tt:Options/tt:Encoding=G711"}},
        {media, "<trt:GetVideoEncoderConfigurationOptions/>",
         {"#" + B + "trt:GetVideoEncoderConfigurationOptionsResponse/trt:Options/tt:H264/tt:ResolutionsAvailable=3"}},
        {media, "<trt:GetAudioEncoderConfigurations/>",
         {B + "trt:GetAudioEncoderConfigurationsResponse/trt:Configurations/tt:Bitrate=64"}},
        {media, "<trt:GetVideoEncoderConfigurations/>",
         {"#" + B + "trt:GetVideoEncoderConfigurationsResponse/trt:Configurations=4"}},
        {media, "<trt:GetAudioEncoderConfiguration/>",
         {B + "trt:GetAudioEncoderConfigurationResponse/trt:Configuration/tt:SampleRate=8"}},
        {media, "<trt:GetVideoEncoderConfiguration>XVEncoderToken5</trt:GetVideoEncoderConfiguration>",
         {B + "trt:GetVideoEncoderConfigurationResponse/trt:Configuration/tt:Name=VideoEncoderConfig5"}},
        {media, "<trt:GetAudioSourceConfigurations/>",
         {B + "trt:GetAudioSourceConfigurationsResponse/trt:Configurations/tt:SourceToken=AudioSourceToken"}},
        {media, "<trt:GetVideoSourceConfigurations/>",
         {B + "trt:GetVideoSourceConfigurationsResponse/trt:Configurations/tt:Bounds"}},
        {media, "<trt:GetVideoSourceConfiguration/>",
         {B + "trt:GetVideoSourceConfigurationResponse/trt:Configuration/tt:Bounds"}},
        {media, "<trt:GetVideoSources/>",
         {B + "trt:GetVideoSourcesResponse/trt:VideoSources/tt:Framerate=60",
          B + "trt:GetVideoSourcesResponse/trt:VideoSources/tt:Resolution/tt:Width=1920",
          B + "trt:GetVideoSourcesResponse/trt:VideoSources/tt:Imaging/tt:Exposure/tt:MaxExposureTime=40000"}},
        {media, "<trt:GetOSDOptions/>", {B + "timg:GetOSDOptionsResponse/timg:OSDOptions/tt:MaximumNumberOfOSDs"}},
    };
    for (const auto& row : rows) {
        std::string reply;
        // Every action listed here must succeed, including the imaging and OSD actions handled by
        // the "other" and media dispatchers.
        EXPECT_EQ(dispatch(row.s, reply, envelope(row.action)), 200) << row.action;
        ASSERT_EQ(reply.rfind(k_declaration, 0), 0u) << row.action;
        // The search starts just past the declaration's own CRLF (its length is sizeof minus the
        // terminator). No newline may follow it, so the rest of the reply is on one line.
        EXPECT_EQ(reply.find('\n', sizeof k_declaration - 1), std::string::npos) << row.action;
        EXPECT_EQ(soap_oracle_problems(reply, row.checks), "") << row.action;
    }
}

TEST_F(Onvif, DeviceWorkedValues)
{
    // Local 09:05:07 in a zone eight hours east: UTC is 01:05:07.
    setenv("TZ", "CST-8", 1);
    tzset();
    vboard::hold_clock_us(int64_t(1714957507) * 1000000); // 2024-05-06 01:05:07 UTC
    const struct {
        int32_t zone;
        const char* request;
        std::vector<std::string> checks; // empty: the declaration alone
    } rows[] = {
        {8, "<tds:GetSystemDateAndTime/>",
         {B + "tds:GetSystemDateAndTimeResponse/tds:SystemDateAndTime/tt:LocalDateTime/tt:Time/tt:Hour=9",
          B + "tds:GetSystemDateAndTimeResponse/tds:SystemDateAndTime/tt:LocalDateTime/tt:Time/tt:Minute=5",
          B + "tds:GetSystemDateAndTimeResponse/tds:SystemDateAndTime/tt:LocalDateTime/tt:Time/tt:Second=7",
          B + "tds:GetSystemDateAndTimeResponse/tds:SystemDateAndTime/tt:UTCDateTime/tt:Time/tt:Hour=1",
          B + "tds:GetSystemDateAndTimeResponse/tds:SystemDateAndTime/tt:UTCDateTime/tt:Date/tt:Year=2024",
          B + "tds:GetSystemDateAndTimeResponse/tds:SystemDateAndTime/tt:TimeZone/tt:TZ=CST-8:00:00"}},
        {-5, "<tds:GetSystemDateAndTime/>",
         {B + "tds:GetSystemDateAndTimeResponse/tds:SystemDateAndTime/tt:TimeZone/tt:TZ=CST+5:00:00"}},
        {0, "<tds:GetSystemDateAndTime/>",
         {B + "tds:GetSystemDateAndTimeResponse/tds:SystemDateAndTime/tt:TimeZone/tt:TZ=CST-0:00:00"}},
        {8, "<tds:GetServiceCapabilities/>", {}},
        {8, "<tds:GetNothing/>", {}},
        // Matching covers the header: its Action wins over the body.
        {8, "<wsa:Action>http://www.onvif.org/ver10/device/wsdl/GetCapabilities</wsa:Action>"
            "<tds:GetDeviceInformation/>",
         {B + "tds:GetCapabilitiesResponse"}},
    };
    for (const auto& row : rows) {
        // This writes g_settings directly without the settings lock. Only the zone changes between
        // rows.
        g_settings.time_zone = row.zone;
        std::string reply;
        dispatch(device, reply, envelope(row.request));
        // An empty check list means the dispatcher must append nothing at all.
        if (row.checks.empty())
            EXPECT_EQ(reply, k_declaration) << row.request;
        else
            EXPECT_EQ(soap_oracle_problems(reply, row.checks), "") << row.request;
    }
    unsetenv("TZ");
    tzset();
}

TEST_F(Onvif, MediaTokensAndRates)
{
    // Profile N refers to group N/4, stream N%4, so streams[3] of group 1 is XProfile7 and
    // streams[2] is XProfile6. Group 1 uses 44100 Hz without G.711 at 8 kHz, so XProfile4 reports
    // a bitrate of 44100 × 8 = 352800. The 8000 Hz default gives 64000.
    g_settings.groups[1].rtsp_g711_8k = 0;
    g_settings.groups[1].aenc_samplerate = 44100;
    g_settings.groups[1].streams[3].venc_enable = 1; // listed needs RTSP too
    g_settings.groups[1].streams[3].rtsp_enable = 0;
    g_settings.groups[1].streams[2].venc_enable = 0;
    const struct {
        const char* request;
        std::vector<std::string> checks; // empty: the declaration alone
    } rows[] = {
        {"<trt:GetStreamUri><trt:ProfileToken>XProfile12</trt:ProfileToken></trt:GetStreamUri>",
         {B + "trt:GetStreamUriResponse/trt:MediaUri/tt:Uri=rtsp://10.1.2.3/12"}},
        {"<trt:GetStreamUri><trt:ProfileToken>XProfile16</trt:ProfileToken></trt:GetStreamUri>", {}},
        {"<trt:GetStreamUri><trt:ProfileToken>XProfileA</trt:ProfileToken></trt:GetStreamUri>",
         {B + "trt:GetStreamUriResponse/trt:MediaUri/tt:Uri=rtsp://10.1.2.3/0"}},
        // RTSP off: a complete reply with an empty address.
        {"<trt:GetStreamUri><trt:ProfileToken>XProfile7</trt:ProfileToken></trt:GetStreamUri>",
         {B + "trt:GetStreamUriResponse/trt:MediaUri/tt:Uri="}},
        {"<trt:GetStreamUri/>", {}},
        {"<trt:GetProfile ProfileToken=\"XProfile3\"/>", {}}, // stream 3 is not listed
        {"<trt:GetProfile ProfileToken=\"XProfile4\"/>",
         {B + "trt:GetProfileResponse/trt:Profile/tt:AudioEncoderConfiguration/tt:SampleRate=44100",
          B + "trt:GetProfileResponse/trt:Profile/tt:AudioEncoderConfiguration/tt:Bitrate=352800"}},
        {"<trt:GetProfiles/>",
         {"#" + B + "trt:GetProfilesResponse/trt:Profiles=4",
          B + "trt:GetProfilesResponse/trt:Profiles/tt:AudioEncoderConfiguration/tt:Bitrate=64000"}},
        {"<trt:GetVideoEncoderConfiguration><trt:ConfigurationToken>XVEncoderToken6</trt:ConfigurationToken>"
         "</trt:GetVideoEncoderConfiguration>",
         {B + "trt:GetVideoEncoderConfigurationResponse/trt:Configuration/tt:Name=VideoEncoderConfig6"}},
        // The longer names win over the shorter ones they contain.
        {"<trt:GetVideoEncoderConfigurationOptions/>",
         {B + "trt:GetVideoEncoderConfigurationOptionsResponse"}},
        {"<trt:GetAudioEncoderConfigurations/>", {B + "trt:GetAudioEncoderConfigurationsResponse"}},
    };
    for (const auto& row : rows) {
        std::string reply;
        dispatch(media, reply, envelope(row.request));
        if (row.checks.empty())
            EXPECT_EQ(reply, k_declaration) << row.request;
        else
            EXPECT_EQ(soap_oracle_problems(reply, row.checks), "") << row.request;
    }

    // The profiles in ascending order, only listed streams (defaults: the first of each group).
    std::string reply;
    // Only the defaults list a stream (the first of each group), and 7 lacks RTSP, so exactly four
    // profiles remain, in ascending order.
    dispatch(media, reply, envelope("<trt:GetProfiles/>"));
    std::vector<std::string> tokens;
    // The trailing space in "<trt:Profiles " matches only opening Profiles tags, not closing tags
    // or the GetProfilesResponse element. Each match is cut just before its '>'.
    for (size_t at = reply.find("<trt:Profiles "); at != std::string::npos; at = reply.find("<trt:Profiles ", at + 1))
        tokens.push_back(reply.substr(at, reply.find('>', at) - at));
    EXPECT_EQ(tokens, (std::vector<std::string>{"<trt:Profiles fixed=\"true\" token=\"XProfile0\"",
                                                "<trt:Profiles fixed=\"true\" token=\"XProfile4\"",
                                                "<trt:Profiles fixed=\"true\" token=\"XProfile8\"",
                                                "<trt:Profiles fixed=\"true\" token=\"XProfile12\""}));
}

TEST_F(Onvif, TokenReading)
{
    const struct {
        const char* text;
        int32_t n;
    } rows[] = {{"XProfile12", 12}, {"XProfile16", -1}, {"XProfileA", 0}, {"XProfile3\"", 3},
                {"XProfile", 0},    {"XProfile-1", -1}, {"none", -1},     {"a XProfile7</t>", 7}};
    // onvif_read_token finds the prefix anywhere in the text and reads the digits that follow it.
    // A quote or '<' ends the number. No digits reads as 0. 16, a minus sign, or a missing prefix
    // returns -1.
    for (const auto& row : rows)
        EXPECT_EQ(onvif_read_token(row.text, "XProfile"), row.n) << row.text;
    // Stream 7 answers its configuration while disabled.
    g_settings.groups[1].streams[3].venc_enable = 0;
    std::string reply;
    dispatch(media, reply, envelope("<trt:ConfigurationToken>XVEncoderToken7</trt:ConfigurationToken>"
                                    "<trt:GetVideoEncoderConfiguration/>"));
    EXPECT_NE(reply.find("token=\"XVEncoderToken7\""), std::string::npos);
}
