// Fuzz target: kernel uevent messages through the board's netlink into the
// hot-plug monitor's receive and parse. Besides memory safety (a message that
// fills the whole buffer with no zero byte must still end inside it) it checks
// that a receive takes the message up to the buffer's last byte, and that a
// message counts as a disk event only with a platform device path of a whole
// USB disk or SD card.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "storage/record_control.h"
#include "storage/usb_monitor.h"
#include "vboard/board.h"

namespace {

bool ends_with(const std::string& s, const char* tail)
{
    size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

int open_monitor_socket()
{
    static const std::string root = "/tmp/fuzz-uevent-board-" + std::to_string(getpid());
    vboard::set_root(root);
    atexit([] { std::filesystem::remove_all(root); });
    if (!freopen("/dev/null", "w", stdout))
        abort();
    int fd = usb_monitor::open_socket();
    if (fd < 0)
        abort();
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int fd = open_monitor_socket();
    if (size == 0 || size > 65536)
        return 0;
    if (vboard::netlink_send_to(fd, data, size) != 0)
        abort();
    long n = usb_monitor::receive_once(fd);
    if (n != long(std::min<size_t>(size, 4095)))
        abort();
    // The queued events would pile up over a run: the controller starts clean.
    record_control::instance().reset();

    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();
    int added = -1, kind = -1;
    if (usb_monitor::parse(text.c_str(), added, kind)) {
        bool add = text.compare(0, 26, "add@/devices/platform/soc/") == 0;
        bool remove = text.compare(0, 29, "remove@/devices/platform/soc/") == 0;
        bool usb = ends_with(text, "/block/sda"), sd = ends_with(text, "/block/mmcblk0");
        if (!(add || remove) || !(usb || sd) || added != int(add) || kind != int(usb))
            abort();
    }
    return 0;
}
