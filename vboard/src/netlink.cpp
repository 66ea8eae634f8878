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

namespace vboard {
namespace {

struct state {
    std::mutex mutex;
    std::multimap<int, int> board_ends;  // protocol -> board's end of the pair
};

state& s() {
    static state* st = new state;
    return *st;
}

}  // namespace

int netlink_send(int protocol, const void* bytes, size_t len) {
    std::lock_guard<std::mutex> lk(s().mutex);
    int delivered = 0;
    auto range = s().board_ends.equal_range(protocol);
    for (auto it = range.first; it != range.second;) {
        ssize_t n = ::send(it->second, bytes, len, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS) {
            // The system closed its socket: forget the pair.
            ::close(it->second);
            it = s().board_ends.erase(it);
            continue;
        }
        if (n >= 0) ++delivered;
        ++it;
    }
    return delivered;
}

}  // namespace vboard

extern "C" int plat_netlink_socket(int protocol) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
    std::lock_guard<std::mutex> lk(vboard::s().mutex);
    vboard::s().board_ends.emplace(protocol, sv[1]);
    return sv[0];
}
