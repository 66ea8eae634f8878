/*
 * Loopback socket helpers, process introspection through /proc and a recording TCP handler for the
 * framework tests. The receive helpers share one deadline across repeated poll-and-recv steps and
 * return whatever arrived, so a short result means a time-out, an end of stream or an error. The
 * thread and descriptor counters list /proc/self entries at the moment of the call. The recorder
 * stores each accept, data and close event under its mutex together with the calling thread's
 * name, then runs the test's optional callback outside that lock, so a callback may itself query
 * the recorder.
 */
#include "tcp_client.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <thread>

namespace tcptest {

int connect_local(uint32_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a peer that has gone away fail with an error instead of
        // raising SIGPIPE. An interrupted send is retried, and any other failure or a zero return
        // ends with false.
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

namespace {
// -1 time-out, 0 EOF, -2 error, else bytes read into buf.
ssize_t read_some(int fd, char* buf, size_t n, int timeout_ms) {
    // Poll errors and time-outs both return -1. A hung-up peer makes poll ready, and recv then
    // returns 0, which callers read as EOF.
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r <= 0) return -1;
    ssize_t got = recv(fd, buf, n, 0);
    if (got < 0) return -2;
    return got;
}
}  // namespace

std::string recv_n(int fd, size_t n, int timeout_ms) {
    std::string out;
    char buf[65536];
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out.size() < n) {
        // The time left is worked out again on every pass, so the whole call keeps to timeout_ms.
        // For example, with 5000 ms and a first chunk after 1200 ms, the next poll waits about
        // 3800 ms.
        int left =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                    .count());
        if (left <= 0) break;
        // The read is capped at the bytes still wanted, so data that follows the nth byte stays in
        // the socket for the next call.
        ssize_t got = read_some(fd, buf, std::min(sizeof buf, n - out.size()), left);
        if (got <= 0) break;
        out.append(buf, size_t(got));
    }
    return out;
}

std::string recv_to_eof(int fd, bool& eof, int timeout_ms) {
    std::string out;
    char buf[65536];
    eof = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int left =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                    .count());
        if (left <= 0) return out;
        ssize_t got = read_some(fd, buf, sizeof buf, left);
        // Only a zero-byte recv sets eof. A time-out or a reset returns the partial data with eof
        // still false.
        if (got == 0) {
            eof = true;
            return out;
        }
        if (got < 0) return out;
        out.append(buf, size_t(got));
    }
}

bool wait_for(const std::function<bool()>& pred, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // pred is evaluated at least once, even when timeout_ms is 0, and is checked again before each
    // time test. A pred that becomes true just at the deadline is therefore still seen.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    DIR* d = opendir("/proc/self/task");
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        // A thread that exits between readdir and the open of its comm file gives no line and is
        // not counted.
        if (std::getline(f, name)) names.push_back(name);
    }
    closedir(d);
    return names;
}

int thread_count() {
    return int(thread_names().size());
}

std::set<int> thread_ids() {
    std::set<int> ids;
    DIR* d = opendir("/proc/self/task");
    if (!d) return ids;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ids.insert(atoi(e->d_name));
    closedir(d);
    return ids;
}

int open_descriptor_count() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    // opendir itself holds a descriptor that appears in the listing. It is subtracted so the
    // result counts only the caller's descriptors.
    return n - 1;  // the directory's own descriptor
}

namespace {
std::string current_thread_name() {
    // PR_GET_NAME writes at most 16 bytes including the terminator. The zeroed 17th byte keeps the
    // string terminated in every case.
    char name[17] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    return name;
}
}  // namespace

void recorder::add(event e) {
    // The name is read on the delivering thread before the lock is taken, so the thread field
    // shows which thread called the handler.
    e.thread = current_thread_name();
    std::lock_guard<std::mutex> l(mutex_);
    events_.push_back(e);
}

void recorder::on_tcp_accept(uint32_t conn, uint32_t port) {
    add({'a', conn, port, "", ""});
    // The callback runs after the event is stored and outside the mutex, so it can call events()
    // without deadlocking.
    if (on_accept) on_accept(conn);
}

void recorder::on_tcp_close(uint32_t conn) {
    add({'c', conn, 0, "", ""});
}

void recorder::on_tcp_data(uint32_t conn, dizu::shared_buffer& data) {
    std::string bytes(reinterpret_cast<const char*>(data.buffer->data), data.buffer->size);
    add({'d', conn, 0, bytes, ""});
    if (on_data) on_data(conn, bytes);
}

std::vector<recorder::event> recorder::events() {
    // Returns a copy taken under the lock. events_of, count and data_of all work on such a
    // snapshot, so events that arrive later do not change a result already returned.
    std::lock_guard<std::mutex> l(mutex_);
    return events_;
}

std::vector<recorder::event> recorder::events_of(uint32_t conn) {
    std::vector<event> out;
    for (const event& e : events())
        if (e.conn == conn) out.push_back(e);
    return out;
}

size_t recorder::count(char what) {
    size_t n = 0;
    for (const event& e : events()) n += e.what == what;
    return n;
}

std::string recorder::data_of(uint32_t conn) {
    std::string out;
    for (const event& e : events_of(conn))
        if (e.what == 'd') out += e.bytes;
    return out;
}

bool raise_descriptor_limit(unsigned long want) {
    rlimit lim;
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return false;
    if (lim.rlim_cur < want) {
        // Only the soft limit is raised, and never past the hard limit. The limit is read again
        // afterwards, so the result reflects what the kernel actually kept. With a hard limit of
        // 4096 and want of 10000, the soft limit becomes 4096 and the function returns false.
        lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, want);
        setrlimit(RLIMIT_NOFILE, &lim);
        getrlimit(RLIMIT_NOFILE, &lim);
    }
    return lim.rlim_cur >= want;
}

}  // namespace tcptest
