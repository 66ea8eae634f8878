// The 4G modem: its AT ports "/dev/ttyUSB0" and "/dev/ttyUSB2" are the slave ends
// of two pseudo-terminals, so the system's termios calls and poll reach a real
// line. Every command line written is logged in the command record by port
// ("ttyUSB2: AT+CGDCONT=..."); a board thread ("vb-modem") reads the master ends
// and answers as the modem does, echo included. The key "ttyUSB0" plugs it in; 0 at run time
// unplugs it: masters closed (the system's reads fail), nodes gone.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "vboard/board.h"
#include "board_disks.h"
#include "board_internal.h"

namespace vboard {
namespace {

const char* const k_ports[2] = {"/dev/ttyUSB0", "/dev/ttyUSB2"};

// Logs each command line the system writes as it writes it, so the record keeps
// the order of the system's own steps (a dial before "ifconfig usb0 up").
class port_driver : public device_driver {
public:
    port_driver(std::string slave, std::string name) : slave_(std::move(slave)), name_(std::move(name)) {}
    int make_descriptor(const std::string&, int flags) override {
        // O_NOCTTY: an unplug must never hang up the system's process.
        return ::open(slave_.c_str(), (flags & O_ACCMODE) | O_NOCTTY | O_CLOEXEC);
    }
    ssize_t read(device_file& f, void* buf, size_t len) override { return ::read(f.fd, buf, len); }
    ssize_t write(device_file& f, const void* buf, size_t len) override {
        log(static_cast<const char*>(buf), len);
        return ::write(f.fd, buf, len);
    }
    int ioctl(device_file& f, unsigned long request, void* arg) override { return ::ioctl(f.fd, request, arg); }

private:
    void log(const char* p, size_t len) {
        std::lock_guard<std::mutex> lk(mutex_);
        for (size_t i = 0; i < len; ++i) {
            if (p[i] != '\r' && p[i] != '\n') {
                if (pending_.size() < 4096) pending_ += p[i];
            } else if (!pending_.empty()) {
                record_line(name_ + ": " + pending_);
                pending_.clear();
            }
        }
    }

    std::string slave_, name_;
    std::mutex mutex_;
    std::string pending_;
};

struct port {
    int master = -1;
    int held_slave = -1;  // keeps the line set up while the system has it closed
    std::string name;     // "ttyUSB0"
    std::string pending;
    std::shared_ptr<port_driver> driver;
};

std::string answer(const std::string& cmd, bool& dialled) {
    const std::string ok = "\r\nOK\r\n";
    const long cme = setting_int("modem.cme_error", 0);
    const std::string error = "\r\n+CME ERROR: " + std::to_string(cme) + "\r\n";
    if (cmd == "AT+GSN") return "\r\n" + setting("modem.imei", "861234567890128") + "\r\n" + ok;
    if (cmd.compare(0, 11, "AT+CGDCONT=") == 0) return ok;
    if (cmd.compare(0, 11, "AT^NDISDUP=") == 0) {
        dialled = true;
        return ok;
    }
    if (cmd == "AT^HCSQ?") {
        if (cme) return error;
        return "\r\n^HCSQ: " + setting("modem.mode", "\"LTE\"") + "," + std::to_string(setting_int("modem.signal", 60)) +
               ",52,130,31\r\n" + ok;
    }
    if (cmd == "AT^NDISSTATQRY?") {
        if (cme) return error;
        const long link = dialled ? setting_int("modem.link", 1) : 0;
        return "\r\n^NDISSTATQRY: " + std::to_string(link) + ",,,\"IPV4\"\r\n" + ok;
    }
    return "\r\nERROR\r\n";
}

class modem {
public:
    bool plug() {
        for (int i = 0; i < 2; ++i) {
            port& p = ports_[i];
            p.name = std::string(k_ports[i]).substr(5);
            p.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            char name[128];
            if (p.master < 0 || ::grantpt(p.master) != 0 || ::unlockpt(p.master) != 0 ||
                ::ptsname_r(p.master, name, sizeof name) != 0) {
                unplug();
                return false;
            }
            p.held_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
            struct termios t;
            if (p.held_slave >= 0 && ::tcgetattr(p.held_slave, &t) == 0) {
                // The modem's side does not echo our answers back to us.
                ::cfmakeraw(&t);
                ::tcsetattr(p.held_slave, TCSANOW, &t);
            }
            p.driver = std::make_shared<port_driver>(name, p.name);
        }
        wake_ = ::eventfd(0, EFD_CLOEXEC);
        dialled_ = false;
        thread_ = std::thread([this] { run(); });
        for (int i = 0; i < 2; ++i) register_device(k_ports[i], ports_[i].driver);
        return true;
    }

    void unplug() {
        for (int i = 0; i < 2; ++i)
            if (ports_[i].driver && find_registered_driver(k_ports[i]) == ports_[i].driver)
                unregister_device(k_ports[i]);
        if (thread_.joinable()) {
            uint64_t one = 1;
            ssize_t r = ::write(wake_, &one, sizeof one);
            (void)r;
            thread_.join();
        }
        if (wake_ >= 0) ::close(wake_);
        wake_ = -1;
        for (port& p : ports_) {
            if (p.master >= 0) ::close(p.master);
            if (p.held_slave >= 0) ::close(p.held_slave);
            p = port();
        }
    }

private:
    void run() {
        pthread_setname_np(pthread_self(), "vb-modem");
        for (;;) {
            struct pollfd fds[3] = {{ports_[0].master, POLLIN, 0}, {ports_[1].master, POLLIN, 0}, {wake_, POLLIN, 0}};
            if (::poll(fds, 3, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[2].revents) return;
            for (int i = 0; i < 2; ++i)
                if (fds[i].revents & POLLIN) take(ports_[i]);
        }
    }

    void take(port& p) {
        char buf[256];
        ssize_t n = ::read(p.master, buf, sizeof buf);
        if (n <= 0) return;
        const bool silent = setting_int("modem.silent", 0) != 0;
        for (ssize_t i = 0; i < n; ++i) {
            char c = buf[i];
            if (c != '\r' && c != '\n') {
                if (p.pending.size() < 4096) p.pending += c;
                continue;
            }
            if (p.pending.empty()) continue;
            const std::string cmd = p.pending;
            p.pending.clear();
            if (silent) continue;
            const std::string out = cmd + "\r" + answer(cmd, dialled_);
            ssize_t w = ::write(p.master, out.data(), out.size());
            (void)w;
        }
    }

    port ports_[2];
    int wake_ = -1;
    bool dialled_ = false;
    std::thread thread_;
};

std::mutex& model_mutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

}  // namespace

void modem_sync() {
    static modem* ours = nullptr;
    static bool listening = false;
    std::lock_guard<std::mutex> lk(model_mutex());
    const bool wanted = setting_int("ttyUSB0", 0) != 0;
    // Only a board with a modem watches its file for the unplug.
    if (wanted && !listening) {
        listening = true;
        add_change_listener([] { modem_sync(); });
    }
    if (wanted && !ours) {
        // Leave a driver that a test registered itself.
        if (find_registered_driver(k_ports[0])) return;
        ours = new modem;
        if (!ours->plug()) {
            delete ours;
            ours = nullptr;
        }
    } else if (!wanted && ours) {
        ours->unplug();
        delete ours;
        ours = nullptr;
    }
}

void sync_board_devices() {
    sync_sdi_receiver();
    disks_install();
    modem_sync();
}

}  // namespace vboard
