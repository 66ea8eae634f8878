// Device service replies and the two dispatchers without media.
#include "onvif/onvif.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "config/net_address.h"
#include "onvif/onvif_text.h"
#include "config/settings.h"
#include "platform/platform.h"

namespace {

std::string xaddr(const std::string& ip, const char* path) { return "http://" + ip + path; }

// Copies the MAC string while the settings lock is held and returns the copy.
std::string mac_setting()
{
    std::lock_guard<std::recursive_mutex> lock(settings_lock());
    return g_settings.mac;
}

// Put in front of each scope path in onvif_get_scopes.
const char k_scope_prefix[] = "onvif://www.onvif.org/";

} // namespace

void onvif_get_capabilities(std::string& reply)
{
    // The address is read once, so every XAddr in this reply names the same wired address.
    std::string ip = lan_dhcp_ip();
    std::string body =
        "<SOAP-ENV:Body><tds:GetCapabilitiesResponse><tds:Capabilities>"
        "<tt:Device><tt:XAddr>" + xaddr(ip, "/onvif/services") + "</tt:XAddr>"
        "<tt:Network><tt:IPFilter>false</tt:IPFilter><tt:ZeroConfiguration>false</tt:ZeroConfiguration>"
        "<tt:IPVersion6>false</tt:IPVersion6><tt:DynDNS>false</tt:DynDNS>"
        "<tt:Extension><tt:Dot11Configuration>false</tt:Dot11Configuration></tt:Extension></tt:Network>"
        "<tt:System><tt:DiscoveryResolve>false</tt:DiscoveryResolve><tt:DiscoveryBye>true</tt:DiscoveryBye>"
        "<tt:RemoteDiscovery>true</tt:RemoteDiscovery><tt:SystemBackup>false</tt:SystemBackup>"
        "<tt:SystemLogging>false</tt:SystemLogging><tt:FirmwareUpgrade>false</tt:FirmwareUpgrade>"
        "<tt:SupportedVersions><tt:Major>2</tt:Major><tt:Minor>20</tt:Minor></tt:SupportedVersions>"
        "<tt:SupportedVersions><tt:Major>2</tt:Major><tt:Minor>10</tt:Minor></tt:SupportedVersions>"
        "<tt:SupportedVersions><tt:Major>2</tt:Major><tt:Minor>0</tt:Minor></tt:SupportedVersions>"
        "<tt:Extension><tt:HttpFirmwareUpgrade>false</tt:HttpFirmwareUpgrade>"
        "<tt:HttpSystemBackup>false</tt:HttpSystemBackup><tt:HttpSystemLogging>false</tt:HttpSystemLogging>"
        "<tt:HttpSupportInformation>false</tt:HttpSupportInformation></tt:Extension></tt:System></tt:Device>"
        "<tt:Media><tt:XAddr>" + xaddr(ip, "/onvif/Media") + "</tt:XAddr>"
        "<tt:StreamingCapabilities><tt:RTPMulticast>true</tt:RTPMulticast><tt:RTP_TCP>true</tt:RTP_TCP>"
        "<tt:RTP_RTSP_TCP>true</tt:RTP_RTSP_TCP></tt:StreamingCapabilities></tt:Media>"
        "<tt:Extension><tt:DeviceIO><tt:XAddr>" + xaddr(ip, "/onvif/DeviceIO") + "</tt:XAddr>"
        "<tt:VideoSources>1</tt:VideoSources><tt:VideoOutputs>0</tt:VideoOutputs>"
        "<tt:AudioSources>1</tt:AudioSources><tt:AudioOutputs>0</tt:AudioOutputs>"
        "<tt:RelayOutputs>0</tt:RelayOutputs></tt:DeviceIO></tt:Extension>"
        "</tds:Capabilities></tds:GetCapabilitiesResponse></SOAP-ENV:Body>";
    // Wraps the body in the envelope and appends it after whatever reply already holds.
    onvif_append_envelope(reply, body);
}

void onvif_get_device_information(std::string& reply)
{
    // The serial is the MAC text with its colons removed, letter case kept as stored.
    std::string serial;
    for (char c : mac_setting())
        if (c != ':')
            serial.push_back(c);
    char version[32];
    // "%f" prints six decimals, so the version text is "1.490000", which fits easily in 32 bytes.
    std::snprintf(version, sizeof version, "%f", 1.49);
    onvif_append_envelope(reply, "<SOAP-ENV:Body><tds:GetDeviceInformationResponse>"
                                 "<tds:Manufacturer>China</tds:Manufacturer><tds:Model>H.26x Encoder</tds:Model>"
                                 "<tds:FirmwareVersion>" + std::string(version) + "</tds:FirmwareVersion>"
                                 "<tds:SerialNumber>" + serial + "</tds:SerialNumber>"
                                 "<tds:HardwareId>20</tds:HardwareId>"
                                 "</tds:GetDeviceInformationResponse></SOAP-ENV:Body>");
}

void onvif_get_network_protocols(std::string& reply)
{
    // The ports are literal text and are not read from settings.
    onvif_append_envelope(reply, "<SOAP-ENV:Body><tds:GetNetworkProtocolsResponse>"
                                 "<tds:NetworkProtocols><tt:Name>HTTP</tt:Name><tt:Enabled>true</tt:Enabled>"
                                 "<tt:Port>80</tt:Port></tds:NetworkProtocols>"
                                 "<tds:NetworkProtocols><tt:Name>RTSP</tt:Name><tt:Enabled>true</tt:Enabled>"
                                 "<tt:Port>554</tt:Port></tds:NetworkProtocols>"
                                 "</tds:GetNetworkProtocolsResponse></SOAP-ENV:Body>");
}

void onvif_get_hostname(std::string& reply)
{
    onvif_append_envelope(reply, "<SOAP-ENV:Body><tds:GetHostnameResponse><tds:HostnameInformation>"
                                 "<tt:FromDHCP>false</tt:FromDHCP><tt:Name>REdarado</tt:Name>"
                                 "</tds:HostnameInformation></tds:GetHostnameResponse></SOAP-ENV:Body>");
}

void onvif_get_network_interfaces(std::string& reply)
{
    // Only the MAC and the address come from the device; the prefix length 24, MTU and DHCP flag
    // are fixed text.
    onvif_append_envelope(reply, "<SOAP-ENV:Body><tds:GetNetworkInterfacesResponse>"
                                 "<tds:NetworkInterfaces token=\"eth0\"><tt:Enabled>true</tt:Enabled>"
                                 "<tt:Info><tt:Name>eth0</tt:Name><tt:HwAddress>" + mac_setting() +
                                 "</tt:HwAddress><tt:MTU>1500</tt:MTU></tt:Info>"
                                 "<tt:IPv4><tt:Enabled>true</tt:Enabled><tt:Config><tt:Manual>"
                                 "<tt:Address>" + lan_dhcp_ip() + "</tt:Address>"
                                 "<tt:PrefixLength>24</tt:PrefixLength></tt:Manual><tt:DHCP>false</tt:DHCP>"
                                 "</tt:Config></tt:IPv4></tds:NetworkInterfaces>"
                                 "</tds:GetNetworkInterfacesResponse></SOAP-ENV:Body>");
}

void onvif_get_system_date_and_time(std::string& reply)
{
    // The placeholders are filled below, and %%tz%% comes from the time_zone setting.
    std::string body =
        "<SOAP-ENV:Body><tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime>"
        "<tt:DateTimeType>Manual</tt:DateTimeType><tt:DaylightSavings>false</tt:DaylightSavings>"
        "<tt:TimeZone><tt:TZ>%%tz%%</tt:TZ></tt:TimeZone>"
        "<tt:UTCDateTime><tt:Time><tt:Hour>%%utc_hour%%</tt:Hour><tt:Minute>%%utc_min%%</tt:Minute>"
        "<tt:Second>%%utc_sec%%</tt:Second></tt:Time><tt:Date><tt:Year>%%utc_year%%</tt:Year>"
        "<tt:Month>%%utc_mon%%</tt:Month><tt:Day>%%utc_day%%</tt:Day></tt:Date></tt:UTCDateTime>"
        "<tt:LocalDateTime><tt:Time><tt:Hour>%%local_hour%%</tt:Hour><tt:Minute>%%local_min%%</tt:Minute>"
        "<tt:Second>%%local_sec%%</tt:Second></tt:Time><tt:Date><tt:Year>%%local_year%%</tt:Year>"
        "<tt:Month>%%local_mon%%</tt:Month><tt:Day>%%local_day%%</tt:Day></tt:Date></tt:LocalDateTime>"
        "</tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse></SOAP-ENV:Body>";
    // One clock reading feeds both the local and the UTC fields, so both describe the same
    // instant.
    time_t now = plat_time(nullptr);
    struct tm parts;
    // Each entry pairs a placeholder prefix with a breakdown function, local first and UTC second.
    static const struct {
        const char* prefix;
        struct tm* (*breakdown)(const time_t*, struct tm*);
    } k_clocks[] = {{"local_", localtime_r}, {"utc_", gmtime_r}};
    for (const auto& clock : k_clocks) {
        // When a breakdown fails, that clock's placeholders stay unfilled in the reply.
        if (!clock.breakdown(&now, &parts))
            continue;
        std::string p = clock.prefix;
        onvif_fill_int(body, (p + "hour").c_str(), parts.tm_hour);
        onvif_fill_int(body, (p + "min").c_str(), parts.tm_min);
        onvif_fill_int(body, (p + "sec").c_str(), parts.tm_sec);
        // struct tm counts years from 1900 and months from 0, hence the corrections.
        onvif_fill_int(body, (p + "year").c_str(), parts.tm_year + 1900);
        onvif_fill_int(body, (p + "mon").c_str(), parts.tm_mon + 1);
        onvif_fill_int(body, (p + "day").c_str(), parts.tm_mday);
    }
    int32_t zone = g_settings.time_zone;
    // Zone 8 gives "CST-8:00:00", zone -5 gives "CST+5:00:00", and zone 0 gives "CST-0:00:00".
    std::string tz = "CST" + std::string(zone >= 0 ? "-" : "+") + std::to_string(zone >= 0 ? int64_t(zone) : -int64_t(zone)) +
                     ":00:00";
    onvif_fill(body, "tz", tz);
    onvif_append_envelope(reply, body);
}

void onvif_get_services(std::string& reply)
{
    std::string body = "<SOAP-ENV:Body><tds:GetServicesResponse>";
    // One entry per service, giving its namespace and its path on this device; every entry reports
    // version 2.10.
    static const struct {
        const char* ns;
        const char* path;
    } k_services[] = {{"http://www.onvif.org/ver10/device/wsdl", "/onvif/services"},
                      {"http://www.onvif.org/ver10/media/wsdl", "/onvif/Media"},
                      {"http://www.onvif.org/ver20/imaging/wsdl", "/onvif/DeviceIO"}};
    for (const auto& s : k_services)
        body += std::string("<tds:Service><tds:Namespace>") + s.ns + "</tds:Namespace><tds:XAddr>http://%%ip%%" +
                s.path + "</tds:XAddr><tds:Version><tt:Major>2</tt:Major><tt:Minor>10</tt:Minor></tds:Version>"
                "</tds:Service>";
    body += "</tds:GetServicesResponse></SOAP-ENV:Body>";
    onvif_fill(body, "ip", lan_dhcp_ip());
    onvif_append_envelope(reply, body);
}

void onvif_get_scopes(std::string& reply)
{
    std::string body = "<SOAP-ENV:Body><tds:GetScopesResponse>";
    // The same five scope paths as the ProbeMatches template in discover.cpp, each marked Fixed;
    // keep the two lists in step.
    for (const char* path :
         {"type/video_encoder", "type/audio_encoder", "hardware/REdarado", "name/REdarado", "location/city/sz"})
        body += std::string("<tds:Scopes><tt:ScopeDef>Fixed</tt:ScopeDef><tt:ScopeItem>") + k_scope_prefix + path +
                "</tt:ScopeItem></tds:Scopes>";
    body += "</tds:GetScopesResponse></SOAP-ENV:Body>";
    onvif_append_envelope(reply, body);
}

void onvif_get_dns(std::string& reply)
{
    // Reports a fixed manual DNS server without reading any setting.
    onvif_append_envelope(reply, "<SOAP-ENV:Body><tds:GetDNSResponse><tds:DNSInformation>"
                                 "<tt:FromDHCP>false</tt:FromDHCP><tt:DNSManual><tt:Type>IPv4</tt:Type>"
                                 "<tt:IPv4Address>8.8.8.8</tt:IPv4Address></tt:DNSManual>"
                                 "</tds:DNSInformation></tds:GetDNSResponse></SOAP-ENV:Body>");
}

void onvif_get_move_options(std::string& reply)
{
    // Answers with an empty MoveOptions element.
    onvif_append_envelope(reply, "<SOAP-ENV:Body><timg:GetMoveOptionsResponse><timg:MoveOptions></timg:MoveOptions>"
                                 "</timg:GetMoveOptionsResponse></SOAP-ENV:Body>");
}

int32_t onvif_device_dispatch(std::string& reply, const std::string& request, bool credentials_ok)
{
    // A longer name that holds a shorter one stands before it.
    static const struct {
        const char* action;
        // A null build marks an action that needs the request and the credentials; such entries
        // are told apart by name below.
        void (*build)(std::string&);
    } k_plain[] = {{"GetCapabilities", onvif_get_capabilities},
                   {"GetDeviceInformation", onvif_get_device_information},
                   {"GetNetworkProtocols", onvif_get_network_protocols},
                   {"GetHostname", onvif_get_hostname},
                   {"GetNetworkInterfaces", onvif_get_network_interfaces},
                   {"GetSystemDateAndTime", onvif_get_system_date_and_time},
                   {"SetSystemDateAndTime", nullptr},
                   {"GetServices", onvif_get_services},
                   {"GetScopes", onvif_get_scopes},
                   {"SystemReboot", nullptr},
                   {"GetDNS", onvif_get_dns}};
    // The first entry whose action occurs anywhere in the request wins, so table order decides.
    // For example, a request holding "SetSystemDateAndTime" skips the GetSystemDateAndTime entry,
    // which is not a substring of it, and reaches its own null entry.
    for (const auto& entry : k_plain) {
        if (request.find(entry.action) == std::string::npos)
            continue;
        if (entry.build) {
            entry.build(reply);
            return 200;
        }
        // Any null entry other than SystemReboot falls through to onvif_set_system_date_and_time,
        // so a new null entry needs its own branch here.
        if (std::strcmp(entry.action, "SystemReboot") == 0)
            return onvif_system_reboot(reply, request, credentials_ok);
        return onvif_set_system_date_and_time(reply, request, credentials_ok);
    }
    // When no action matches, the dispatcher logs and returns 200 with no envelope appended to
    // reply.
    std::puts("onvif_device_service");
    return 200;
}

// credentials_ok is unused, because the only action served here, GetMoveOptions, changes nothing.
int32_t onvif_other_dispatch(std::string& reply, const std::string& request, bool)
{
    if (request.find("GetMoveOptions") != std::string::npos) {
        onvif_get_move_options(reply);
        return 200;
    }
    // Same fallback as the device dispatcher: it logs, appends no body and returns 200.
    std::puts("onvif_other");
    return 200;
}
