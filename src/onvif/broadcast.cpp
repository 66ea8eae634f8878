/*
 * Runs the LAN discovery responder on a UDP socket bound to k_lan_discovery_port. broadcast_start
 * launches run on a detached thread, and run rebinds the socket whenever serve_one reports a
 * receive failure. serve_one hands each datagram of exactly the record size to reply_discovery or
 * set_address, chosen by its kind. Records travel as little-endian words: from_wire turns received
 * bytes into host order, and lan_discovery_reply builds the outgoing bytes. Settings strings are
 * read and written under settings_lock, and an accepted address change ends in config_save and
 * reboot_soon.
 */
#include "onvif/broadcast.h"

#include <arpa/inet.h>
#include <endian.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "onvif/discover.h"
#include "config/config.h"
#include "config/net_text.h"
#include "config/settings.h"
#include "system/sysutil.h"
#include "system/thread_registry.h"

namespace {

// 184, per the header's static_assert; serve_one ignores a datagram of any other length.
const size_t k_record_bytes = sizeof(lan_discovery_record);

// Parses colon-separated hex octets with sscanf, which stops at the first octet it cannot read.
// That octet and every later one stay 0, so an empty or malformed MAC text yields zero bytes from
// that point on.
void mac_bytes(const std::string& text, uint8_t out[6])
{
    unsigned char b[6] = {0, 0, 0, 0, 0, 0};
    std::sscanf(text.c_str(), "%hhX:%hhX:%hhX:%hhX:%hhX:%hhX", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
    std::memcpy(out, b, 6);
}

uint32_t address_value(const std::string& text)
{
    uint32_t v = 0;
    return ipv4_parse(text, v) ? v : 0;
}

// Copies the wire bytes, then converts the eleven 32-bit words from kind through rtsp_port out of
// little-endian. mac and unused are byte arrays and need no conversion.
lan_discovery_record from_wire(const uint8_t* bytes)
{
    lan_discovery_record r;
    std::memcpy(&r, bytes, sizeof r);
    for (uint32_t* w = &r.kind; w <= &r.rtsp_port; ++w)
        *w = le32toh(*w);
    return r;
}

// Function-local static, so there is one instance for the process and the reference captured by
// the thread in broadcast_start stays valid.
broadcast& the_broadcast()
{
    static broadcast b;
    return b;
}

} // namespace

bool lan_address_ok(uint32_t ip, uint32_t mask, uint32_t gateway)
{
    uint32_t host_bits = ~mask;
    if ((host_bits & (host_bits + 1)) != 0) // not contiguous
        return false;
    // Limits the prefix to /8 (0xFF000000) through /30 (0xFFFFFFFC).
    if (mask < 0xFF000000u || mask > 0xFFFFFFFCu)
        return false;
    uint8_t first = uint8_t(ip >> 24);
    // Rejects a first octet of 0, of 127, or of 224 and above.
    if (first == 0 || first == 127 || first >= 224)
        return false;
    if ((ip & host_bits) == 0 || (ip & host_bits) == host_bits)
        return false;
    // A gateway of 0 means none; any other gateway must share the network part with ip.
    return gateway == 0 || (gateway & mask) == (ip & mask);
}

void lan_discovery_reply(uint8_t out[184])
{
    lan_discovery_record r;
    // Zeroing first means every field the reply does not set, unused included, goes out as 0
    // bytes.
    std::memset(&r, 0, sizeof r);
    // The four strings are copied while the lock is held and parsed after it is released.
    std::string ip, netmask, gateway, mac;
    {
        std::lock_guard<std::recursive_mutex> lock(settings_lock());
        ip = g_settings.ip;
        netmask = g_settings.netmask;
        gateway = g_settings.gateway;
        mac = g_settings.mac;
    }
    // 101 marks a reply, and every word is stored little-endian through htole32.
    r.kind = htole32(101);
    r.device_number = htole32(g_settings.device_number);
    r.fixed = htole32(300);
    r.ip = htole32(address_value(ip));
    r.netmask = htole32(address_value(netmask));
    r.gateway = htole32(address_value(gateway));
    r.http_port = htole32(g_settings.http_port);
    r.rtsp_port = htole32(g_settings.rtsp_port);
    mac_bytes(mac, r.mac);
    // out must hold sizeof r, which is 184 bytes.
    std::memcpy(out, &r, sizeof r);
}

bool broadcast::reply_discovery(int sock, uint32_t ip, uint16_t port)
{
    uint8_t record[k_record_bytes];
    lan_discovery_reply(record);
    udp_send_to(sock, record, sizeof record, ip, port);
    udp_send_to(sock, record, sizeof record, 0xFFFFFFFFu, port);
    return true;
}

bool broadcast::set_address(const uint8_t* bytes)
{
    // Byte order is fixed before the record is compared with the host-order values parsed from
    // settings.
    lan_discovery_record r = from_wire(bytes);
    {
        std::lock_guard<std::recursive_mutex> lock(settings_lock());
        uint8_t mac[6];
        mac_bytes(g_settings.mac, mac);
        uint32_t ip = 0, netmask = 0;
        // The record is acted on only when its device number, current ip, netmask and MAC all
        // equal this device's. Any mismatch, or a setting that does not parse, returns true
        // quietly so serve_one keeps receiving.
        if (r.device_number != g_settings.device_number || !ipv4_parse(g_settings.ip, ip) || r.ip != ip ||
            !ipv4_parse(g_settings.netmask, netmask) || r.netmask != netmask || std::memcmp(r.mac, mac, 6) != 0)
            return true;
        // A bad triple would leave the device unreachable after the reboot.
        if (!lan_address_ok(r.new_ip, r.new_netmask, r.new_gateway))
            return true;
        // Formatting back to text lets the unchanged check compare directly with the stored
        // strings.
        std::string new_ip = ipv4_format(r.new_ip);
        std::string new_mask = ipv4_format(r.new_netmask);
        std::string new_gw = ipv4_format(r.new_gateway);
        // If the triple is the same as now, nothing is saved and there is no reboot.
        if (new_ip == g_settings.ip && new_mask == g_settings.netmask && new_gw == g_settings.gateway)
            return true;
        std::printf("new ip:%s mask:%s gw:%s\n", new_ip.c_str(), new_mask.c_str(), new_gw.c_str());
        g_settings.ip = new_ip;
        g_settings.netmask = new_mask;
        g_settings.gateway = new_gw;
    }
    // Runs after the lock is released, when the settings already hold the new strings for
    // config_save to write.
    config_save();
    reboot_soon();
    return true;
}

bool broadcast::serve_one(std::atomic<bool>& running, int sock)
{
    (void)running;
    uint8_t buffer[4096];
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    // MSG_TRUNC makes got the full datagram length even past 4096, so an oversize datagram cannot
    // pass the exact-length test.
    ssize_t got = ::recvfrom(sock, buffer, sizeof buffer, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &from_len);
    // Both a receive error and an empty datagram return false, which ends run's inner loop and
    // reopens the socket.
    if (got == 0 || got == -1)
        return false;
    if (size_t(got) != k_record_bytes)
        return true;
    uint32_t kind = from_wire(buffer).kind;
    // Only kinds 100 and 102 are acted on; a 101 reply from another device falls through
    // untouched.
    if (kind == 100)
        reply_discovery(sock, ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
    else if (kind == 102)
        set_address(buffer);
    return true;
}

void broadcast::run(std::atomic<bool>& running)
{
    set_thread_name("broadcast");
    while (running) {
        // The one-second pause comes before every bind, so a failing bind is retried once a
        // second.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        int sock = udp_bound_socket(k_lan_discovery_port);
        if (sock < 0)
            continue;
        int one = 1;
        (void)setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        while (running && serve_one(running, sock)) {
        }
        ::close(sock);
    }
}

void broadcast_start()
{
    broadcast& b = the_broadcast();
    // running is set before the thread exists, so run's loops start in the running state.
    b.running = true;
    b.thread = std::make_shared<std::thread>([&b] { broadcast::run(b.running); });
    b.thread->detach();
}
