// Scan results as the web API's scan document, the six newest kept.
#include <deque>
#include <memory>
#include <mutex>
#include <sstream>

#include "network/wifi.h"
#include "config/settings.h"
#include "system/sysutil.h"
#include "config/xml.h"

namespace {

// Returned while no scan has been published.
const char kEmptyScan[] = "<wifi>\r\n</wifi>\r\n";

// Published by the route-check thread, copied by the web server's thread.
struct scan_list {
    // Guards documents; readers copy the newest under it, so a publish cannot change it mid-copy.
    std::mutex mutex;
    std::deque<std::string> documents;  // newest first
};

scan_list& scans() {
    static scan_list* s = new scan_list;
    return *s;
}

// Fills the interface name even when WiFi is off, defaulting to wlan0.
bool station_on(std::string& ifname) {
    std::lock_guard<std::recursive_mutex> lk(settings_lock());
    ifname = g_settings.wifi_ifname.empty() ? "wlan0" : g_settings.wifi_ifname;
    return g_settings.wifi_enable && g_settings.wifi_dev_exist;
}

// Example: "a\tb\t" gives "a", "b" and an empty last piece, and a text without the separator gives
// itself.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at = text.find(sep); at != std::string::npos; at = text.find(sep, start)) {
        out.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    out.push_back(text.substr(start));
    return out;
}

}  // namespace

void wifi_scan() {
    std::string ifname, out;
    if (!station_on(ifname)) return;
    // Only asks for a scan; the output is discarded, and the results are read by wifi_scan_parse
    // after the caller's wait.
    popen_capture("./wpa_cli -i" + ifname + " scan", out);
}

void wifi_scan_parse() {
    std::string ifname, out;
    if (!station_on(ifname)) return;
    popen_capture("./wpa_cli -i" + ifname + " scan_r", out);
    size_t nl = out.find('\n');
    // The first line is a header; without a newline there are no results, and nothing is
    // published.
    if (nl == std::string::npos) return;
    wifi_scan_results(split(out.substr(nl + 1), '\n'));
}

void wifi_scan_results(const std::vector<std::string>& lines) {
    std::ostringstream doc;
    doc << "<wifi>\r\n";
    int j = 0;
    for (const std::string& line : lines) {
        // The first short line, such as the empty piece after the final newline, ends the list.
        if (line.size() < 20) break;
        std::vector<std::string> f = split(line, '\t');
        // Needs five tab fields, a 17-character address and a name; field 3 is not used, and ids
        // count only accepted lines.
        if (f.size() != 5 || f[0].size() != 17 || f[4].empty()) continue;
        doc << "<ap id=\"" << j++ << "\">\r\n";
        xml_element(doc, "mac", f[0]);
        xml_element(doc, "frequency", f[1]);
        xml_element(doc, "level", f[2]);
        xml_element(doc, "ssid", f[4]);
        doc << "</ap>\r\n";
    }
    doc << "</wifi>\r\n";
    wifi_scan_publish(doc.str());
}

void wifi_scan_publish(const std::string& document) {
    scan_list& s = scans();
    std::lock_guard<std::mutex> lk(s.mutex);
    s.documents.push_front(document);
    // Example: the seventh publish drops the oldest document, keeping six.
    if (s.documents.size() > 6) s.documents.pop_back();
}

std::string wifi_scan_xml() {
    scan_list& s = scans();
    std::lock_guard<std::mutex> lk(s.mutex);
    return s.documents.empty() ? kEmptyScan : s.documents.front();
}

size_t wifi_scan_count() {
    scan_list& s = scans();
    std::lock_guard<std::mutex> lk(s.mutex);
    return s.documents.size();
}
