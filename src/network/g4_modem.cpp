// Start-up, commands and status of the 4G modem. The texts that go into AT
// commands come from settings that the web pages set: only values the modem can
// quote safely are sent.
#include "network/g4_modem.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>

#include <chrono>
#include <mutex>

#include "board/board_registers.h"
#include "network/g4_state.h"
#include "network/net_shell.h"
#include "network/tty.h"
#include "network/tty_config.h"
#include "system/g4_presence.h"
#include "network/net_lock.h"
#include "config/net_text.h"
#include "config/settings.h"
#include "platform/platform.h"

namespace {

// The longest wait for any single byte of an answer.
const int k_byte_wait_ms = 2000;  // a modem that stops answering mid-reply
// The limit for the whole IMEI answer, across all bytes.
const int k_imei_wait_ms = 5000;  // the whole IMEI answer

// A copy taken under the settings lock, so the lock is not held during slow tty I/O.
struct modem_settings {
    uint32_t enable = 0;
    int32_t dev_exist = 0;
    std::string ifname, apn, user, password;
    uint32_t auth_type = 0;
};

modem_settings copy_settings() {
    std::lock_guard<std::recursive_mutex> lk(settings_lock());
    modem_settings m;
    m.enable = g_settings.g4_enable;
    m.dev_exist = int32_t(g_settings.g4_dev_exist);
    m.ifname = g_settings.g4_ifname;
    m.apn = g_settings.g4_apn;
    m.user = g_settings.g4_username;
    m.password = g_settings.g4_password;
    m.auth_type = g_settings.g4_auth_type;
    return m;
}

// One byte within `wait_ms`; false on silence, end of file or an error.
bool read_byte(int fd, uint8_t& byte, int wait_ms) {
    struct pollfd p = {fd, POLLIN, 0};
    // poll returns 0 on timeout and -1 on error, and both give false here.
    if (poll(&p, 1, wait_ms) <= 0) return false;
    return plat_read(fd, &byte, 1) == 1;
}

int open_at_port(const char* path) {
    int fd = plat_open(path, O_RDWR);
    if (fd < 0) {
        printf("open %s failed\n", path);
        return -1;
    }
    tty_config(fd, "115200 raw");
    return fd;
}

// Separate from the reader file's monotonic_ms, since each anonymous namespace is local to its
// file; this one never uses the test clock.
int64_t monotonic_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

bool g4_modem::device_present() { return g4_device_present() != 0; }

std::string g4_modem::read_imei() {
    const char path[] = "/dev/ttyUSB0";
    int fd = open_at_port(path);
    if (fd < 0) return "";
    const char cmd[] = "AT+GSN\r\n";
    plat_write(fd, cmd, sizeof cmd - 1);
    std::string digits;
    const int64_t deadline = monotonic_ms() + k_imei_wait_ms;
    for (;;) {
        const int64_t left = deadline - monotonic_ms();
        uint8_t c = 0;
        // Each wait is the smaller of the time left and k_byte_wait_ms: with 500 ms left, poll
        // waits 500 ms.
        if (left <= 0 || !read_byte(fd, c, int(left < k_byte_wait_ms ? left : k_byte_wait_ms))) break;
        // A non-digit ends the answer once at least 8 digits are held; shorter runs, as in the
        // echo or blank lines, are thrown away. If the port goes silent, the run held so far is
        // returned, whatever its length.
        if (c >= '0' && c <= '9') {
            digits += char(c);
        } else if (digits.size() >= 8) {
            break;
        } else {
            digits.clear();  // echo, blank lines, short numbers
        }
    }
    plat_close(fd);
    return digits;
}

// Writes the same APN to contexts 0, 1 and 2, for example AT+CGDCONT=1,"IP","internet". The port
// is reopened for each one. Only the first answer line is read, up to a line feed or two seconds
// of silence. If an open fails, the remaining contexts are skipped.
void g4_modem::set_apn(const std::string& apn) {
    if (!g4_text_ok(apn)) {
        printf("4G: APN refused (quote or control character), not written\n");
        return;
    }
    const char path[] = "/dev/ttyUSB2";
    for (int cid = 0; cid < 3; ++cid) {
        int fd = open_at_port(path);
        if (fd < 0) return;
        const std::string cmd = "AT+CGDCONT=" + std::to_string(cid) + ",\"IP\",\"" + apn + "\"\r\n";
        plat_write(fd, cmd.data(), cmd.size());
        fputs(cmd.c_str(), stdout);
        uint8_t c = 0;
        while (read_byte(fd, c, k_byte_wait_ms) && c != '\n') {
        }
        plat_close(fd);
    }
}

std::string g4_modem::dial_command() {
    const modem_settings m = copy_settings();
    std::string cmd = "AT^NDISDUP=1,1";
    // The credentials are added only when all three are non-empty and all pass g4_text_ok. With
    // apn "web", user "u", password "p" and auth_type 2 this gives AT^NDISDUP=1,1,"web","u","p",2.
    if (!m.apn.empty() && !m.user.empty() && !m.password.empty()) {
        if (g4_text_ok(m.apn) && g4_text_ok(m.user) && g4_text_ok(m.password))
            cmd += ",\"" + m.apn + "\",\"" + m.user + "\",\"" + m.password + "\"," + std::to_string(m.auth_type);
        else
            printf("4G: APN, user or password refused (quote or control character), dialling without\n");
    }
    return cmd + "\r\n";
}

void g4_modem::dial() {
    if (copy_settings().enable == 0) return;
    const std::string cmd = dial_command();
    puts(cmd.c_str());
    // Goes out through the AT line that start opened with tty::open, not through a port opened
    // here.
    tty_write_at(cmd.data(), cmd.size());
}

void g4_modem::query_signal() {
    if (copy_settings().enable == 0) return;
    static const char cmd[] = "AT^HCSQ?\r\n";
    // The answer comes back as a "^HCSQ:" line, which on_line hands to on_hcsq.
    tty_write_at(cmd, sizeof cmd - 1);
}

void g4_modem::query_connection() {
    if (copy_settings().enable == 0) return;
    static const char cmd[] = "AT^NDISSTATQRY?\r\n";
    // The answer comes back as a "^NDISSTATQRY:" line, which on_line hands to on_ndisstatqry.
    tty_write_at(cmd, sizeof cmd - 1);
}

void g4_modem::start() {
    // Reports the modem as down before any check, so the board hook sees 0 even when the modem is
    // absent or disabled.
    board_hook_modem_state(0);
    const modem_settings m = copy_settings();
    if (m.dev_exist == 0 || m.enable == 0) return;
    static std::once_flag imei_once;
    // The IMEI is read at most once per process, even when start runs again.
    std::call_once(imei_once, [] {
        const std::string id = read_imei();
        printf("imei:%s\n", id.c_str());
        g4_state_set_imei(id);
    });
    // The contexts are written before tty::open and dial, so they are in place when the dial
    // command goes out.
    if (!m.apn.empty()) set_apn(m.apn);
    tty::open();
    dial();
    // The name goes into a shell command below, so only eth0, wlan0 or usb0 pass.
    if (!net_ifname_ok(m.ifname)) return;
    {
        std::lock_guard<std::recursive_mutex> lk(net_mutex());
        plat_system(("ifconfig " + m.ifname + " up").c_str());
    }
    start_dhcp_client(m.ifname);
}
