// The modem's receive path, in the "tty_read" thread: line assembly from single
// bytes, then the three reports the system follows (link state, signal, errors).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "board/board_registers.h"
#include "network/g4_modem.h"
#include "network/g4_state.h"
#include "network/net_shell.h"
#include "buffers/circular_buffer.h"
#include "network/net_lock.h"
#include "config/settings.h"
#include "delivery/outlets.h"

// With the modem on, pushes wait for its link (delivery asks through its outlets).
[[maybe_unused]] static const bool g_outlet_bound = (outlets().modem_online = g4_modem::online, true);

namespace {

// The text fields (has_mode, mode, imei) change only under text_mutex. The numbers are atomics and
// are written and read without it, so get_status holds the mutex only while it copies the mode.
struct state {
    std::mutex text_mutex;
    bool has_mode = false;
    std::string mode;
    std::string imei;
    std::atomic<int32_t> signal{0};
    std::atomic<int32_t> link_state{0};
    std::atomic<int32_t> cme_error{0};
    // Monotonic milliseconds of the first report of a live link, 0 while down: a
    // clock set by NTP years after link-up must not change the online time.
    std::atomic<int64_t> online_since_ms{0};
};

// Created on first use and never destroyed, so the reader thread can still reach it while the
// process exits. The function-local static is initialised once even when several threads race to
// the first call.
state& st() {
    static state* s = new state;
    return *s;
}

std::mutex& line_mutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}
// Holds the bytes of the line being received. It is created by the first on_byte and reset to
// empty by reset_for_tests, and both use it only while holding line_mutex.
std::unique_ptr<circular_buffer>& line_ring() {
    static std::unique_ptr<circular_buffer>* r = new std::unique_ptr<circular_buffer>;
    return *r;
}

// Set only through set_clock_for_tests; while it is null, monotonic_ms reads steady_clock.
int64_t (*g_test_clock)() = nullptr;

int64_t monotonic_ms() {
    if (g_test_clock) return g_test_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The text one past the prefix (the blank after the colon, unchecked); nullptr
// when the line ends right after the prefix.
const char* after_prefix(const char* text, size_t prefix_len) {
    // For "^HCSQ:" with prefix_len 6 the result is nullptr. "^HCSQ: LTE,40" gives "LTE,40", and
    // "^HCSQ:x" gives a pointer to the terminating zero, which produces no fields.
    if (strlen(text) <= prefix_len) return nullptr;
    return text + prefix_len + 1;
}

// Fields as strtok gives them: runs of commas separate, empty fields vanish.
std::vector<std::string> comma_fields(const char* text) {
    // "LTE,,40" gives {"LTE", "40"}: an empty field shifts the ones after it into its place.
    std::vector<std::string> out;
    std::string cur;
    for (const char* p = text;; ++p) {
        if (*p == ',' || *p == 0) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
            if (*p == 0) break;
        } else {
            cur += *p;
        }
    }
    return out;
}

// Returns a copy, so the settings lock is released before the DHCP commands run.
std::string modem_ifname() {
    std::lock_guard<std::recursive_mutex> lk(settings_lock());
    return g_settings.g4_ifname;
}

}  // namespace

void g4_state_set_imei(const std::string& imei) {
    std::lock_guard<std::mutex> lk(st().text_mutex);
    st().imei = imei;
}

// Carriage returns are dropped before the lock is taken, so "\r\n" and "\n" both end a line, and
// two line feeds in a row give no empty line. on_line runs with line_mutex still held.
void g4_modem::on_byte(uint8_t byte) {
    if (byte == '\r') return;
    std::lock_guard<std::mutex> lk(line_mutex());
    std::unique_ptr<circular_buffer>& ring = line_ring();
    if (!ring) ring.reset(new circular_buffer());
    if (byte != '\n') {
        ring->write(&byte, 1);  // dropped once the line fills the ring
        return;
    }
    const uint32_t held = ring->size();
    if (held == 0) return;
    // One zero byte more than the line holds, so on_line receives a terminated string.
    std::vector<char> line(held + 1, 0);
    ring->read(reinterpret_cast<uint8_t*>(line.data()), held);
    on_line(line.data());
}

void g4_modem::on_line(const char* text) {
    // sizeof minus one leaves out the terminating zero: 13 for "^NDISSTATQRY:". Lines with any
    // other start, such as the command echo or "OK", are ignored.
    static const char ndis[] = "^NDISSTATQRY:", hcsq[] = "^HCSQ:", cme[] = "+CME ERROR:";
    if (strncmp(text, ndis, sizeof ndis - 1) == 0) {
        if (const char* rest = after_prefix(text, sizeof ndis - 1)) on_ndisstatqry(rest);
    } else if (strncmp(text, hcsq, sizeof hcsq - 1) == 0) {
        if (const char* rest = after_prefix(text, sizeof hcsq - 1)) on_hcsq(rest);
    } else if (strncmp(text, cme, sizeof cme - 1) == 0) {
        if (const char* rest = after_prefix(text, sizeof cme - 1)) on_cme_error(rest);
    }
}

// "LTE,45,30" sets mode "LTE" and signal 45. atoi gives 0 for a non-numeric field, and with
// "LTE,,30" the signal becomes 30.
void g4_modem::on_hcsq(const char* text) {
    const std::vector<std::string> f = comma_fields(text);
    if (f.size() >= 1) {
        std::lock_guard<std::mutex> lk(st().text_mutex);
        st().mode = f[0];
        st().has_mode = true;
    }
    if (f.size() >= 2) st().signal = int32_t(atoi(f[1].c_str()));
}

void g4_modem::on_ndisstatqry(const char* text) {
    const std::vector<std::string> f = comma_fields(text);
    if (f.empty()) return;
    const int32_t link = int32_t(atoi(f[0].c_str()));
    st().link_state = link;
    // Any non-zero first field counts as a live link here and sets the online time. online()
    // answers true only for exactly 1.
    if (link != 0) {
        board_hook_modem_state(1);
        int64_t none = 0;
        const int64_t t = monotonic_ms();
        // Only the first report of a live link stores a time, because the exchange succeeds only
        // while the value is still 0. A clock reading of 0 is stored as 1, since 0 means down.
        st().online_since_ms.compare_exchange_strong(none, t ? t : 1);
        return;
    }
    // Each report of a down link redials and restarts the DHCP client. The stop before the start
    // ends the udhcpc named in the interface's pid file, so restarts do not pile up clients.
    dial();
    const std::string ifname = modem_ifname();
    {
        std::lock_guard<std::recursive_mutex> lk(net_mutex());
        stop_dhcp_client(ifname);
        start_dhcp_client(ifname);
    }
    st().online_since_ms = 0;
    board_hook_modem_state(0);
}

// The text after the blank is read by atoi, so a non-numeric code becomes 0.
void g4_modem::on_cme_error(const char* text) { st().cme_error = int32_t(atoi(text)); }

void g4_modem::get_status(std::string& mode, uint32_t& signal, uint32_t& link_state, uint32_t& online_seconds,
                          uint32_t& cme_error) {
    {
        std::lock_guard<std::mutex> lk(st().text_mutex);
        if (st().has_mode) mode = st().mode;
    }
    signal = uint32_t(st().signal.load());
    link_state = uint32_t(st().link_state.load());
    cme_error = uint32_t(st().cme_error.load());
    const int64_t since = st().online_since_ms.load();
    // Example: since 10000 and now 75500 give (65500 / 1000) = 65 seconds; the division truncates.
    online_seconds = since ? uint32_t((monotonic_ms() - since) / 1000) : 0;
}

std::string g4_modem::imei() {
    std::lock_guard<std::mutex> lk(st().text_mutex);
    return st().imei;
}

bool g4_modem::online() { return st().link_state.load() == 1; }

void g4_modem::set_clock_for_tests(int64_t (*now_ms)()) { g_test_clock = now_ms; }

// Dropping the ring also drops any half-received line; the next on_byte creates a new, empty ring.
void g4_modem::reset_for_tests() {
    {
        std::lock_guard<std::mutex> lk(st().text_mutex);
        st().has_mode = false;
        st().mode.clear();
        st().imei.clear();
    }
    st().signal = 0;
    st().link_state = 0;
    st().cme_error = 0;
    st().online_since_ms = 0;
    std::lock_guard<std::mutex> lk(line_mutex());
    line_ring().reset();
}
