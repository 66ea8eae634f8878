/*
 * Listens on a kernel uevent netlink socket in its own detached thread and turns add or remove
 * messages for the whole USB disk or SD card into disk events for record_control. run() keeps a
 * socket open while running is set. It reopens the socket after a fatal receive error and retries
 * every second while the socket cannot be opened. Messages that parse() rejects are read and
 * dropped.
 */
#include "storage/usb_monitor.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "storage/record_control.h"
#include "system/thread_registry.h"
#include "platform/platform.h"

namespace {

const int kUeventProtocol = 15;
const size_t kMessageBytes = 4096;

bool starts_with(const char* s, const char* head) { return strncmp(s, head, strlen(head)) == 0; }

bool ends_with(const char* s, size_t len, const char* tail) {
    size_t n = strlen(tail);
    return len >= n && memcmp(s + len - n, tail, n) == 0;
}

}  // namespace

int usb_monitor::parse(const char* text, int& added, int& kind) {
    // Only devices under the SoC platform path count, and the path must end at the whole disk:
    // ".../block/sda" gives kind 1, while ".../block/sda/sda1" is ignored.
    if (starts_with(text, "add@/devices/platform/soc/")) added = 1;
    else if (starts_with(text, "remove@/devices/platform/soc/")) added = 0;
    else return 0;
    size_t len = strlen(text);
    if (ends_with(text, len, "/block/sda")) kind = 1;
    else if (ends_with(text, len, "/block/mmcblk0")) kind = 0;
    else return 0;
    return 1;
}

int usb_monitor::open_socket() {
    int fd = plat_netlink_socket(kUeventProtocol);
    if (fd < 0) {
        std::printf("create netlink socket error\n");
        return -1;
    }
    if (plat_netlink_bind(fd, static_cast<uint32_t>(getpid()), 1, 16 * 1024 * 1024) != 0) {
        plat_close(fd);
        std::printf("bind usb socket failed\n");
        return -1;
    }
    return fd;
}

long usb_monitor::receive_once(int fd) {
    char buf[kMessageBytes];
    memset(buf, 0, sizeof buf);
    // One byte short of the buffer: a message without a zero byte still ends.
    ssize_t n = plat_netlink_recv(fd, buf, sizeof buf - 1);
    // Errors and empty reads are passed up without parsing; run() decides from errno.
    if (n <= 0) return static_cast<long>(n);
    int added = 0, kind = 0;
    if (parse(buf, added, kind)) usb_event_push(added, kind);
    return static_cast<long>(n);
}

void usb_monitor::run() {
    set_thread_name("usb.monitor");
    while (running) {
        int fd = open_socket();
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            continue;
        }
        while (running) {
            long n = receive_once(fd);
            // EINTR, EAGAIN and ENOBUFS (the kernel dropped messages from a full buffer) keep the
            // socket; any other error closes it and opens a new one.
            if (n < 0 && errno != EINTR && errno != EAGAIN && errno != ENOBUFS) break;
        }
        plat_close(fd);
    }
}

void usb_monitor::start() {
    // Lives for the whole process.
    static usb_monitor* m = nullptr;
    // A second call does nothing, and nothing here stops or frees the monitor.
    if (m) return;
    m = new usb_monitor;
    m->thread = std::thread([] { m->run(); });
    m->thread.detach();
}
