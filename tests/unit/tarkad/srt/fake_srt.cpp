/*
 * Imitates the SRT socket calls in memory for tests: socket numbers are handed out in increasing
 * order, each socket's status lives in a map, and options and sent messages are recorded, all
 * under one mutex. A test queues incoming peers with add_peer, or a failed accept with
 * fail_accept. accept blocks on the condition variable until an entry is queued or its listening
 * socket leaves the listening state, as close causes. wait_accepted lets the test wait until the
 * queue is drained. The fail_bind and fail_connect flags and fail_sends make the matching calls
 * fail.
 */
#include "fake_srt.h"

#include <netinet/in.h>
#include <string.h>

#include <chrono>

namespace deltest {

SRTSOCKET fake_srt::create_socket() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++created_;
    // Socket numbers come from the same counter as add_peer's peers, but only sockets made here
    // are counted in created_.
    const SRTSOCKET s = next_++;
    states_[s] = SRTS_INIT;
    return s;
}

int fake_srt::set_option(SRTSOCKET s, SRT_SOCKOPT name, const void* value, int length) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The value is copied as length raw bytes, so it can be compared after the caller's value is
    // gone.
    options_.push_back({s, name, std::string(static_cast<const char*>(value), static_cast<size_t>(length))});
    return 0;
}

int fake_srt::bind(SRTSOCKET, const sockaddr*, int) { return fail_bind ? SRT_ERROR : 0; }

int fake_srt::listen(SRTSOCKET s, int) {
    std::lock_guard<std::mutex> lock(mutex_);
    states_[s] = SRTS_LISTENING;
    return 0;
}

SRTSOCKET fake_srt::accept(SRTSOCKET s, sockaddr* address, int* length) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Also wakes when the listening socket is closed, so a blocked accept returns instead of
    // waiting on.
    changed_.wait(lock, [&] { return !queue_.empty() || states_[s] != SRTS_LISTENING; });
    if (states_[s] != SRTS_LISTENING) return SRT_INVALID_SOCK;
    const entry e = queue_.front();
    queue_.erase(queue_.begin());
    // Wakes wait_accepted, which waits for the queue to become empty.
    changed_.notify_all();
    // An entry from fail_accept is consumed and reported as a failed accept.
    if (e.peer == SRT_INVALID_SOCK) return SRT_INVALID_SOCK;
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The peer's port is its socket number, so a test can tell peers apart by address.
    in.sin_port = htons(static_cast<uint16_t>(e.peer));
    memcpy(address, &in, sizeof in);
    *length = sizeof in;
    return e.peer;
}

int fake_srt::connect(SRTSOCKET s, const sockaddr* address, int) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fail_connect) return SRT_ERROR;
    // Only the target's port is kept; connected_port reads it back.
    connected_port_ = ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
    states_[s] = SRTS_CONNECTED;
    return 0;
}

int fake_srt::send_message(SRTSOCKET s, const char* data, int length, int ttl, int) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A socket never marked by fail_sends reads as false here. A send succeeds only on a connected
    // socket.
    if (failing_[s] || states_[s] != SRTS_CONNECTED) return SRT_ERROR;
    messages_.push_back({s, std::vector<uint8_t>(data, data + length), ttl});
    return length;
}

SRT_SOCKSTATUS fake_srt::state(SRTSOCKET s) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = states_.find(s);
    // Sockets never created or added report SRTS_NONEXIST.
    return it == states_.end() ? SRTS_NONEXIST : it->second;
}

int fake_srt::close(SRTSOCKET s) {
    std::lock_guard<std::mutex> lock(mutex_);
    states_[s] = SRTS_CLOSED;
    changed_.notify_all();
    return 0;
}

// The given state lets a peer arrive already broken or closed.
SRTSOCKET fake_srt::add_peer(SRT_SOCKSTATUS st) {
    std::lock_guard<std::mutex> lock(mutex_);
    const SRTSOCKET s = next_++;
    states_[s] = st;
    queue_.push_back({s});
    changed_.notify_all();
    return s;
}

void fake_srt::fail_accept() {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({SRT_INVALID_SOCK});
    changed_.notify_all();
}

void fake_srt::set_state(SRTSOCKET s, SRT_SOCKSTATUS st) {
    std::lock_guard<std::mutex> lock(mutex_);
    states_[s] = st;
}

void fake_srt::fail_sends(SRTSOCKET s) {
    std::lock_guard<std::mutex> lock(mutex_);
    failing_[s] = true;
}

bool fake_srt::wait_accepted() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns false when the queue is still not empty after 10 seconds.
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return queue_.empty(); });
}

std::vector<fake_srt::message> fake_srt::messages(SRTSOCKET s) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<message> out;
    for (const message& m : messages_)
        if (m.socket == s) out.push_back(m);
    return out;
}

std::vector<fake_srt::option> fake_srt::options() {
    std::lock_guard<std::mutex> lock(mutex_);
    return options_;
}

bool fake_srt::closed(SRTSOCKET s) { return state(s) == SRTS_CLOSED; }

int fake_srt::created() {
    std::lock_guard<std::mutex> lock(mutex_);
    return created_;
}

int fake_srt::connected_port() {
    std::lock_guard<std::mutex> lock(mutex_);
    return connected_port_;
}

}  // namespace deltest
