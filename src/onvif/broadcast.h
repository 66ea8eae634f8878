// LAN discovery: the "broadcast" thread on UDP port 34462 answers a kind-100
// request with the device's kind-101 record (to the sender and to the
// broadcast address) and honours a kind-102 record that names this device by
// number, address, mask and MAC: the new wired address is stored, the
// configuration saved and the device rebooted.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

// 184 bytes, every word little-endian; an address a.b.c.d is a<<24|b<<16|c<<8|d.
struct lan_discovery_record {
    uint32_t kind;           // 100 request, 101 reply, 102 address setting
    uint32_t device_number;
    uint32_t fixed;          // 300 in a reply
    uint32_t ip;             // reply: configured; 102: the target's current
    uint32_t netmask;
    uint32_t gateway;        // reply only
    uint32_t new_ip;         // 102 only
    uint32_t new_netmask;
    uint32_t new_gateway;
    uint32_t http_port;      // reply only
    uint32_t rtsp_port;
    uint8_t mac[6];
    uint8_t unused[134];
};
static_assert(sizeof(lan_discovery_record) == 184, "the record is 184 bytes on the wire");
static_assert(offsetof(lan_discovery_record, ip) == 12, "");
static_assert(offsetof(lan_discovery_record, new_ip) == 24, "");
static_assert(offsetof(lan_discovery_record, rtsp_port) == 40, "");
static_assert(offsetof(lan_discovery_record, mac) == 44, "");

const uint16_t k_lan_discovery_port = 34462;

struct broadcast {
    std::atomic<bool> running{false};
    std::shared_ptr<std::thread> thread;

    static void run(std::atomic<bool>& running);
    // Receives one datagram and handles it; false only when receiving failed.
    static bool serve_one(std::atomic<bool>& running, int sock);
    // Sends the kind-101 record to the sender, then to 255.255.255.255 at its port.
    static bool reply_discovery(int sock, uint32_t ip, uint16_t port);
    // Checks and applies a received kind-102 record (wire bytes).
    static bool set_address(const uint8_t* record);
};

void broadcast_start();

// The kind-101 record of this device in wire bytes.
void lan_discovery_reply(uint8_t out[184]);
// An address, mask and gateway a device may take: a unicast host address that is
// neither its subnet's network nor broadcast address, a contiguous mask of /8 to
// /30, a gateway inside the subnet or 0.0.0.0.
bool lan_address_ok(uint32_t ip, uint32_t mask, uint32_t gateway);
