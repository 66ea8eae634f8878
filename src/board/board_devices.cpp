/*
 * Device helpers built on the plat_ wrappers. The watchdog is opened once under a lock and then
 * fed one zero byte per call. The temperature is read through an ioctl on the sensor device and
 * converted with a fixed linear formula. icmp_ping sends one zeroed echo request and polls a
 * non-blocking raw socket until any datagram arrives or the time runs out.
 */
#include "board/board_devices.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

#include "config/settings.h"
#include "platform/platform.h"

namespace {

// Guards the one-time open, so concurrent first calls open the device only once.
std::mutex g_watchdog_lock;
bool g_watchdog_tried = false;
int g_watchdog_fd = -1;

int64_t monotonic_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

int watchdog_kick() {
    std::lock_guard<std::mutex> lk(g_watchdog_lock);
    const uint8_t zero = 0;
    if (!g_watchdog_tried) {
        g_watchdog_tried = true;
        // Descriptor 0 is a valid one: a process started without stdin gets it.
        g_watchdog_fd = plat_open("/dev/watchdog", O_RDWR);
        // The first feed happens at open; the call that opened the device then writes again below.
        if (g_watchdog_fd >= 0)
            (void)plat_write(g_watchdog_fd, &zero, 1);
        else
            printf("open watchdog failed.\n");
    }
    if (g_watchdog_fd < 0) return 0;
    return static_cast<int>(plat_write(g_watchdog_fd, &zero, 1));
}

int chip_temperature_of(uint16_t raw) {
    // Example: raw 931 gives 806/806*165-40 = 125, and raw 125 gives -40. The float result is
    // truncated toward zero.
    const float v = (static_cast<float>(raw) - 125.0f) / 806.0f * 165.0f - 40.0f;
    return static_cast<int>(v);
}

int read_chip_temperature() {
    int fd = plat_open("/dev/tsensor", O_RDWR);
    if (fd < 0) return -1;
    uint16_t buf[2] = {0, 0};
    // Only buf[0] of the two words filled by the ioctl is used.
    const int r = plat_ioctl(fd, 33, buf);
    plat_close(fd);
    if (r != 0) return -1;
    return chip_temperature_of(buf[0]);
}

int start_remserial() {
    char line[128];
    // The trailing & makes the shell run the helper in the background, so the returned status is
    // the shell's, not the helper's.
    snprintf(line, sizeof line, "./remserial -p %d -s \"%d raw\" /dev/ttyAMA1 &",
             static_cast<int>(g_settings.remserial_tcp_port), static_cast<int>(g_settings.remserial_baudrate));
    return plat_system(line);
}

uint16_t icmp_checksum(const void* data, size_t len) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t sum = 0;
    // Bytes are summed as big-endian 16-bit words; an odd final byte counts as the high half.
    for (size_t i = 0; i + 1 < len; i += 2) sum += uint32_t(p[i]) << 8 | p[i + 1];
    if (len & 1) sum += uint32_t(p[len - 1]) << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    // Example for the echo request (type 8, all else 0): sum 0x0800, complement 0xF7FF. htons
    // makes memcpy store it as F7 FF.
    return htons(static_cast<uint16_t>(~sum));
}

int icmp_ping(const char* host, int timeout_ms) {
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    if (!host || getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return -2;
    sockaddr_in to;
    memcpy(&to, res->ai_addr, sizeof to);
    freeaddrinfo(res);
    // Non-blocking, so recvfrom returns at once and the loop below can poll against the deadline.
    const int fd = socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) return -3;
    uint8_t packet[48];
    memset(packet, 0, sizeof packet);
    packet[0] = ICMP_ECHO;
    const uint16_t sum = icmp_checksum(packet, sizeof packet);
    memcpy(packet + 2, &sum, sizeof sum);
    (void)sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    const int64_t start = monotonic_us();
    uint8_t in[1500];
    for (;;) {
        // Any received datagram counts as an answer; it is not matched against the request.
        if (recvfrom(fd, in, sizeof in, 0, nullptr, nullptr) >= 0) {
            close(fd);
            return 0;
        }
        if (monotonic_us() - start > int64_t(timeout_ms) * 1000) {
            close(fd);
            return -1;
        }
        usleep(10);
    }
}
