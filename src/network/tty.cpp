#include "network/tty.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>

#include "network/g4_modem.h"
#include "network/tty_config.h"
#include "system/thread_registry.h"
#include "platform/platform.h"

tty tty_table[2];

namespace {

const char k_modem_port[] = "/dev/ttyUSB0";
const int k_failures_before_reopen = 5;
const int k_reopen_seconds = 5;
const int k_poll_ms = 500;  // how soon a stop request is seen

std::atomic<bool> g_stop{false};
std::mutex g_wait_mutex;
std::condition_variable g_wait_cv;
std::mutex g_sleeper_mutex;
std::function<bool(int)> g_sleeper;

bool wait_seconds(int seconds) {
    std::function<bool(int)> s;
    {
        std::lock_guard<std::mutex> lk(g_sleeper_mutex);
        s = g_sleeper;
    }
    // A test sleeper's answer is combined with g_stop, so a stop asked during a faked wait still
    // ends the reader.
    if (s) return s(seconds) || g_stop;
    std::unique_lock<std::mutex> lk(g_wait_mutex);
    // Returns true as soon as g_stop is set and notified, and false when the full time passes.
    return g_wait_cv.wait_for(lk, std::chrono::seconds(seconds), [] { return g_stop.load(); });
}

int open_port(const std::string& path) {
    int fd = plat_open(path.c_str(), O_RDWR);
    if (fd < 0) {
        printf("open %s failed\n", path.c_str());
        return -1;
    }
    tty_config(fd, "115200 raw");
    return fd;
}

int current_fd(tty* t) {
    std::lock_guard<std::mutex> lk(t->mutex);
    return t->fd;
}

}  // namespace

tty::~tty() {
    if (fd >= 0) plat_close(fd);
    fd = -1;
}

void tty::open() {
    tty& t = tty_table[0];
    int fd = -1;
    {
        std::lock_guard<std::mutex> lk(t.mutex);
        t.path = k_modem_port;
        t.line = 0;
    }
    // The open runs outside the mutex; the descriptor, -1 on failure, is published afterwards.
    fd = open_port(k_modem_port);
    {
        std::lock_guard<std::mutex> lk(t.mutex);
        t.fd = fd;
    }
    // Cleared before the reader starts, so a line reopened after a test stop reads again.
    g_stop = false;
    t.reader = std::make_shared<boost::thread>([&t] { read_thread(&t); });
}

void tty::read_thread(tty* t) {
    set_thread_name("tty_read");
    int failures = 0;
    // Checked once: a line whose first open failed gets no reader loop, while a later loss of the
    // port leads to reopening.
    bool opened = current_fd(t) >= 0;
    while (opened && !g_stop) {
        const int fd = current_fd(t);
        if (fd < 0) {
            if (wait_seconds(k_reopen_seconds)) break;
            const int nfd = plat_open(t->path.c_str(), O_RDWR);
            if (nfd < 0) continue;
            tty_config(nfd, "115200 raw");
            printf("tty: %s reopened\n", t->path.c_str());
            std::lock_guard<std::mutex> lk(t->mutex);
            t->fd = nfd;
            failures = 0;
            continue;
        }
        struct pollfd p = {fd, POLLIN, 0};
        const int ready = poll(&p, 1, k_poll_ms);
        // A 500 ms timeout loops back to the g_stop check; other poll errors fall through to the
        // read, which then counts as a failure.
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        uint8_t byte = 0;
        const ssize_t n = plat_read(fd, &byte, 1);
        if (n == 1) {
            failures = 0;
            tty_dispatch_byte(t->line, byte);
            continue;
        }
        // An end of file (0) or any other error counts as a failure; interrupted or would-block
        // reads do not.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Example: five failed reads 1 s apart close the port, and each later pass waits 5 s
        // before trying to open it again.
        if (++failures >= k_failures_before_reopen) {
            // The port is gone (modem unplugged or reset): writes do nothing
            // until the reopen succeeds.
            printf("tty: %s lost, reopening every %d s\n", t->path.c_str(), k_reopen_seconds);
            std::lock_guard<std::mutex> lk(t->mutex);
            plat_close(t->fd);
            t->fd = -1;
            continue;
        }
        if (wait_seconds(1)) break;
    }
    thread_registry::unregister_current(0);
}

int tty_write(int line, const void* data, size_t length) {
    if (line < 0 || line > 1) return 0;
    tty& t = tty_table[line];
    std::lock_guard<std::mutex> lk(t.mutex);
    if (t.fd < 0) return 0;
    // Done under the mutex so the reader cannot close or replace the descriptor during the write.
    return int(plat_write(t.fd, data, length));
}

int tty_write_at(const void* data, size_t length) { return tty_write(0, data, length); }

void tty_dispatch_byte(int line, uint8_t byte) {
    if (line == 0) g4_modem::on_byte(byte);
}

void tty_hook_noop() {}

void tty_set_sleeper(std::function<bool(int)> sleeper) {
    std::lock_guard<std::mutex> lk(g_sleeper_mutex);
    g_sleeper = std::move(sleeper);
}

void tty_stop_for_tests() {
    tty& t = tty_table[0];
    {
        std::lock_guard<std::mutex> lk(g_wait_mutex);
        // Set under the wait mutex so a reader between its predicate check and its sleep cannot
        // miss the notify.
        g_stop = true;
    }
    g_wait_cv.notify_all();
    if (t.reader) {
        t.reader->join();
        t.reader.reset();
    }
    std::lock_guard<std::mutex> lk(t.mutex);
    if (t.fd >= 0) plat_close(t.fd);
    t.fd = -1;
}
