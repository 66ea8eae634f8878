// Serial lines of the board. The 4G modem's AT port "/dev/ttyUSB0" exists only
// while the board file says so ("ttyUSB0 = 1"), as a modem that is plugged in and
// enumerated. This stand-in only opens and closes: writes are swallowed and
// nothing is ever read back.
#include <errno.h>

#include <mutex>

#include "vboard/board.h"
#include "board_disks.h"
#include "board_internal.h"

namespace vboard {
namespace {

class serial_standin : public device_driver {
public:
    ssize_t read(device_file&, void*, size_t) override {
        errno = EAGAIN;
        return -1;
    }
    ssize_t write(device_file&, const void*, size_t len) override { return static_cast<ssize_t>(len); }
};

const char kModemPort[] = "/dev/ttyUSB0";

}  // namespace

void sync_board_devices() {
    sync_sdi_receiver();
    disks_install();
    static std::mutex m;
    static std::shared_ptr<device_driver> ours;
    std::lock_guard<std::mutex> lk(m);
    const bool wanted = setting_int("ttyUSB0", 0) != 0;
    auto current = find_registered_driver(kModemPort);
    if (wanted && !current) {
        ours = std::make_shared<serial_standin>();
        register_device(kModemPort, ours);
    } else if (!wanted && ours) {
        // Leave a driver that a test or a later board piece registered itself.
        if (current == ours) unregister_device(kModemPort);
        ours.reset();
    }
}

}  // namespace vboard
