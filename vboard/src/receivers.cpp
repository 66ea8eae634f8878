// The HDMI and SDI receivers: "/dev/it66021fn_driver" (unless the board file key
// "it66021" is 0) and "/dev/GV7601" (key "GV7601") write the PCM1865 audio
// converter's registers (ioctl 1: {bus address 0x94, register, value}); the
// receivers' format reports reach netlink protocol 21: one per port at each bind,
// then one per input whose keys changed.
#include <errno.h>
#include <linux/netlink.h>
#include <string.h>

#include <array>
#include <atomic>
#include <mutex>

#include "board_internal.h"
#include "media/vi_dev.h"

namespace vboard {
namespace {

constexpr int kProtocol = 21;
constexpr unsigned long kRegisterWrite = 1;  // the drivers' bare request number
constexpr uint8_t kConverterAddress = 0x94;

using report = std::array<uint32_t, 11>;  // 16-byte header, then seven words

struct state {
    std::mutex mutex;
    uint8_t registers[256] = {};
    report last[4] = {};
    bool watching = false;
};

state& st() {
    static state* s = new state;
    return *s;
}

class receiver_node : public device_driver {
public:
    int ioctl(device_file&, unsigned long request, void* arg) override {
        const auto* w = static_cast<const uint8_t*>(arg);
        if (request != kRegisterWrite || !w || w[0] != kConverterAddress) {
            errno = EINVAL;
            return -1;
        }
        std::lock_guard<std::mutex> lk(st().mutex);
        st().registers[w[1]] = w[2];
        return 0;
    }
};

report report_of(int g) {
    const int port = 3 - g;
    const media::vi_node::input_format f = media::vi_node::format_of(2 * port);
    report r = {};
    r[0] = 44;  // nlmsg_len; type, flags, sequence and pid stay 0
    r[4] = static_cast<uint32_t>(port);
    if (f.signal) {
        r[5] = static_cast<uint32_t>(f.width);
        r[6] = static_cast<uint32_t>(f.height);
        r[7] = static_cast<uint32_t>(f.fps);
    }
    r[10] = static_cast<uint32_t>(setting_int("input" + std::to_string(g) + ".audio_rate", 48000));
    return r;
}

void sync_node(const char* path, bool wanted, std::shared_ptr<device_driver>& ours) {
    auto current = find_registered_driver(path);
    if (wanted && !current) {
        ours = std::make_shared<receiver_node>();
        register_device(path, ours);
    } else if (!wanted && ours) {
        if (current == ours) unregister_device(path);
        ours.reset();
    }
}

void on_bind(int fd) {
    {
        std::lock_guard<std::mutex> lk(st().mutex);
        if (!st().watching) {
            st().watching = true;
            add_change_listener([] { receivers_report_changes(); });
        }
    }
    for (int g = 0; g < 4; ++g) {
        const report r = report_of(g);
        {
            std::lock_guard<std::mutex> lk(st().mutex);
            st().last[g] = r;
        }
        netlink_send_to(fd, r.data(), sizeof r);
    }
}

}  // namespace

void receivers_report_changes() {
    for (int g = 0; g < 4; ++g) {
        const report r = report_of(g);
        {
            std::lock_guard<std::mutex> lk(st().mutex);
            if (st().last[g] == r) continue;
            st().last[g] = r;
        }
        netlink_send(kProtocol, r.data(), sizeof r);
    }
}

int pcm1865_register(int reg) {
    std::lock_guard<std::mutex> lk(st().mutex);
    return reg >= 0 && reg < 256 ? st().registers[reg] : -1;
}

void install_receivers() {
    static std::once_flag once;
    std::call_once(once, [] { add_netlink_bind_listener(kProtocol, on_bind); });
}

void sync_sdi_receiver() {
    static std::mutex m;
    static std::shared_ptr<device_driver> hdmi, sdi;
    std::lock_guard<std::mutex> lk(m);
    sync_node("/dev/it66021fn_driver", setting_int("it66021", 1) != 0, hdmi);
    sync_node("/dev/GV7601", setting_int("GV7601", 0) != 0, sdi);
}

}  // namespace vboard
