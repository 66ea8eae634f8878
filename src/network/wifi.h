// WiFi station and access point: the supplicant's configuration and start, the
// access point's file and daemons, and what the supplicant reports (state,
// connection details, scan results as the web API's scan document).
#pragma once

#include <string>
#include <vector>

// ---- station ----------------------------------------------------------------------
// The supplicant's configuration for three profiles (essid, passphrase), in order.
// A name or passphrase the file cannot quote is written in hex (the PSK derived
// from the passphrase); a profile that cannot be written is left out.
std::string wpa_supplicant_text(const std::string essid[3], const std::string psk[3]);
// Writes "/tmp/wpa_supplicant.conf" and starts the supplicant on the interface.
void wifi_client_connect();
// True when the supplicant reports COMPLETED; `ssid` the network's name.
bool wifi_connected(std::string& ssid);
// Supplicant details for the status document; left as they are while WiFi is off.
void wifi_status(std::string& state, std::string& ssid, std::string& ip, std::string& freq, std::string& level);

// ---- access point --------------------------------------------------------------
// Fills the placeholders of "/tmp/hostapd.conf.in" (else of "/tmp/hostapd.conf")
// into "/tmp/hostapd.conf"; false, with nothing written, for a value the file
// cannot carry.
bool hostapd_write_config();
// The file, then hostapd, the interface's address and the DHCP server.
void hostapd_start();

// ---- scans ------------------------------------------------------------------------
void wifi_scan();
void wifi_scan_parse();
// Builds and publishes the scan document from scan result lines.
void wifi_scan_results(const std::vector<std::string>& lines);
// Makes the document the newest; the list keeps the six newest.
void wifi_scan_publish(const std::string& document);
// A copy of the newest scan document, "<wifi>\r\n</wifi>\r\n" before the first.
std::string wifi_scan_xml();
// Documents held (tests).
size_t wifi_scan_count();
