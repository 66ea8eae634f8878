// Kernel sockets: each plat_netlink_socket is one end of a datagram pair; the
// board keeps the other end and writes the kernel's messages into it.
#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

#include "platform/platform.h"
#include "vboard/board.h"
#include "board_disks.h"

namespace vboard {
namespace {

// Shared by every function below and by the extern "C" entry points; each access takes the mutex.
struct state {
    std::mutex mutex;
    // A multimap because the system may open several sockets of one protocol, and each one gets a
    // copy of every broadcast.
    std::multimap<int, int> board_ends;  // protocol -> board's end of the pair
    std::map<int, std::pair<int, int>> sockets;  // system's end -> {protocol, board's end}
    // Every bind attempt is recorded, including those made to fail, so the list shows what the
    // system tried.
    std::vector<netlink_bind> binds;
    // A countdown per protocol: while above zero, each bind fails and takes one off.
    std::map<int, int> failing_binds;  // protocol -> binds still to fail
    int failing_recvs = 0;
    std::multimap<int, netlink_bind_listener> bind_listeners;  // protocol -> listener
};

// Allocated once and never freed, so it stays valid even while static objects are torn down at
// exit.
state& s() {
    static state* st = new state;
    return *st;
}

}  // namespace

// Broadcasts one datagram to each board end for the protocol and returns how many took it; for
// example, three sockets with one buffer full and one peer closed give 1.
int netlink_send(int protocol, const void* bytes, size_t len) {
    std::lock_guard<std::mutex> lk(s().mutex);
    int delivered = 0;
    auto range = s().board_ends.equal_range(protocol);
    for (auto it = range.first; it != range.second;) {
        ssize_t n = ::send(it->second, bytes, len, MSG_DONTWAIT | MSG_NOSIGNAL);
        // A full buffer drops just this message and keeps the pair; any other error drops the
        // pair.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS) {
            // The system closed its socket: forget the pair.
            ::close(it->second);
            // erase returns the next element, so the iterator must not be advanced again.
            it = s().board_ends.erase(it);
            continue;
        }
        if (n >= 0) ++delivered;
        ++it;
    }
    return delivered;
}

std::vector<netlink_bind> netlink_binds() {
    std::lock_guard<std::mutex> lk(s().mutex);
    return s().binds;
}

void netlink_fail_binds(int protocol, int n) {
    std::lock_guard<std::mutex> lk(s().mutex);
    s().failing_binds[protocol] = n;
}

void netlink_fail_recvs(int n) {
    std::lock_guard<std::mutex> lk(s().mutex);
    s().failing_recvs = n;
}

void add_netlink_bind_listener(int protocol, netlink_bind_listener fn) {
    std::lock_guard<std::mutex> lk(s().mutex);
    s().bind_listeners.emplace(protocol, std::move(fn));
}

// Sends to the one pair behind a single system socket, so only the new binder sees the message; an
// unknown fd gives -1.
int netlink_send_to(int fd, const void* bytes, size_t len) {
    std::lock_guard<std::mutex> lk(s().mutex);
    auto it = s().sockets.find(fd);
    if (it == s().sockets.end()) return -1;
    return ::send(it->second.second, bytes, len, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0 ? 0 : -1;
}

}  // namespace vboard

// Listeners are copied under the lock and called after it is released, because they may call
// netlink_send_to, which takes the same non-recursive mutex.
extern "C" int plat_netlink_bind(int fd, uint32_t pid, uint32_t groups, int rcvbuf) {
    std::vector<vboard::netlink_bind_listener> listeners;
    {
        std::lock_guard<std::mutex> lk(vboard::s().mutex);
        auto it = vboard::s().sockets.find(fd);
        if (it == vboard::s().sockets.end()) {
            errno = EBADF;
            return -1;
        }
        const int protocol = it->second.first;
        vboard::s().binds.push_back(vboard::netlink_bind{protocol, pid, groups, rcvbuf});
        // operator[] creates a zero count for a protocol never set to fail.
        int& failing = vboard::s().failing_binds[protocol];
        if (failing > 0) {
            // After netlink_fail_binds(21, 2), the next two binds on protocol 21 fail with
            // EADDRINUSE and the third succeeds.
            --failing;
            errno = EADDRINUSE;
            return -1;
        }
        auto range = vboard::s().bind_listeners.equal_range(protocol);
        for (auto l = range.first; l != range.second; ++l) listeners.push_back(l->second);
    }
    // The drivers announce what they see to a new listener.
    for (auto& l : listeners) l(fd);
    return 0;
}

extern "C" ssize_t plat_netlink_recv(int fd, void* buf, size_t len) {
    {
        // The lock covers only the countdown; the blocking recv below runs without it, so
        // broadcasts are not held up.
        std::lock_guard<std::mutex> lk(vboard::s().mutex);
        if (vboard::s().failing_recvs > 0) {
            --vboard::s().failing_recvs;
            errno = ENOBUFS;
            return -1;
        }
    }
    return ::recv(fd, buf, len, 0);
}

extern "C" int plat_netlink_socket(int protocol) {
    // The uevent protocol installs the disks before its socket exists.
    if (protocol == vboard::kUeventProtocol) vboard::disks_install();
    int sv[2];
    // Datagrams keep each message whole, one recv per send. If this fails, errno is left as
    // socketpair set it.
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
    std::lock_guard<std::mutex> lk(vboard::s().mutex);
    vboard::s().board_ends.emplace(protocol, sv[1]);
    vboard::s().sockets[sv[0]] = {protocol, sv[1]};
    // sv[0] goes to the system and sv[1] stays with the board.
    return sv[0];
}
