// WS-Discovery: the "discover" thread answers Probes on 239.255.255.250:3702
// with ProbeMatches that point at the device service, for the wired address and,
// while WiFi runs, for the WiFi address; each reply goes out three times.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct discover {
    std::atomic<bool> running{false};
    std::shared_ptr<std::thread> thread;

    static void run(std::atomic<bool>& running);
    // Serves at most one datagram (waits up to a second); false when receiving failed.
    static bool serve_one(std::atomic<bool>& running, int sock, const std::string& wired_endpoint,
                          const std::string& wifi_endpoint);
};

void discover_start();
// The thread binds a new socket within about two seconds (addresses changed).
void discover_reset();

// "urn:uuid:99e68065-39b6-cd88-b8ea-" (wired) or "...-b89a-" (WiFi) and the MAC's
// twelve digits in lower case.
std::string discover_endpoint(const std::string& mac, bool wifi);

// The datagrams one received datagram earns: none unless it holds a Probe
// element and a message id (after the first "uuid:", up to the next "</") of
// 1..256 plain characters; else three for the wired address and three more when
// wifi_ip is not "0.0.0.0".
std::vector<std::string> discover_replies(const std::string& datagram, const std::string& wired_endpoint,
                                          const std::string& wifi_endpoint, const std::string& wired_ip,
                                          const std::string& wifi_ip);

// A UDP socket with SO_REUSEADDR bound to the port on all addresses; -1 on failure.
int udp_bound_socket(uint16_t port);
// One sendto to an IPv4 address and port in host byte order; true when something went out.
bool udp_send_to(int sock, const void* data, size_t length, uint32_t ip, uint16_t port);
