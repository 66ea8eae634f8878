// The board's housekeeping nodes: "/dev/watchdog" counts the one-byte feeds it
// gets (never a host watchdog: the device table answers alone), also in the
// video counters record, so a test in another process can count the system's
// once-a-second passes that feed it; "/dev/tsensor"
// answers its read request (33) with the raw sensor word of the board file key
// "tsensor.raw".
#include <errno.h>
#include <string.h>

#include <atomic>
#include <memory>

#include "board_internal.h"
#include "media/video_counters.h"

namespace vboard {
namespace {

std::atomic<int64_t> g_watchdog_writes{0};

class watchdog_node : public device_driver {
public:
    ssize_t write(device_file&, const void*, size_t len) override {
        if (len == 1) {
            ++g_watchdog_writes;
            media::count_video("watchdog", 0, "fed");
        }
        return static_cast<ssize_t>(len);
    }
};

class tsensor_node : public device_driver {
public:
    int ioctl(device_file&, unsigned long request, void* arg) override {
        if (request != kTsensorRead || !arg) {
            errno = ENOTTY;
            return -1;
        }
        const uint16_t raw = static_cast<uint16_t>(setting_int("tsensor.raw", 528));
        memcpy(arg, &raw, sizeof raw);
        return 0;
    }
    static constexpr unsigned long kTsensorRead = 33;  // the driver's bare request number
};

}  // namespace

int64_t watchdog_writes() { return g_watchdog_writes.load(); }

void install_sensors() {
    register_device("/dev/watchdog", std::make_shared<watchdog_node>());
    register_device("/dev/tsensor", std::make_shared<tsensor_node>());
}

}  // namespace vboard
