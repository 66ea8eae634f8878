// One accepted connection: its socket, its send queue and the thread that
// receives and writes for it.
#ifndef NET_BUFFER_TCP_H
#define NET_BUFFER_TCP_H

#include <sys/uio.h>

#include <atomic>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "buffers/locked_buffer_list.h"
#include "net/tcp_service.h"
#include "net/tcp_socket.h"

class buffer_tcp;
using shared_buffer_tcp = boost::shared_ptr<buffer_tcp>;

class buffer_tcp {
public:
    static const uint32_t receive_chunk = 10240;

    ~buffer_tcp();

    // Starts the connection thread, which holds its own reference to the
    // record until it returns. False when the thread cannot be started.
    bool start(const shared_buffer_tcp& self);
    // Shuts the socket down so the thread ends; the thread closes the
    // descriptor itself. Nothing happens once it is closed.
    void shutdown_socket();

    tcp_socket socket;
    locked_buffer_list send_queue;
    std::atomic<bool> connected{false};
    notify_service* owner = nullptr;
    uint32_t conn = 0;
    std::atomic<bool> close_when_drained{false};

private:
    void run();
    int receive(int fd, int32_t peer);
    // Writes what the queue holds, a batch per system call. 0 when the queue
    // is empty, 1 after a close-after-send buffer was written, -1 when a
    // write failed.
    int flush(int fd);
    // One gathered write of the batch from where the last one ended, up to
    // its first close-after-send buffer. Same results as flush, 0: more left.
    int write_batch(int fd);
    void drain_and_close(int fd);
    void close_descriptor();

    // Guards socket.fd between shutdown_socket and the thread's final close,
    // so a reused descriptor number is never touched.
    boost::recursive_mutex socket_mutex_;
    // Raised by the send queue when it stops being empty.
    std::shared_ptr<wake_signal> wake_;
    // Taken off the queue for writing: no longer counted as waiting.
    std::vector<dizu::shared_buffer> batch_;
    size_t batch_next_ = 0;      // first buffer not yet fully written
    uint32_t batch_offset_ = 0;  // bytes of it already written
    std::vector<iovec> iov_;     // the gather list of the batch being written
};

shared_buffer_tcp buffer_tcp_create();

// Test seam: how connection threads are started. The starter runs body on a
// new thread and returns true, or returns false without running it; null
// restores the real one.
using tcp_thread_starter = bool (*)(std::function<void()> body);
void tcp_set_thread_starter(tcp_thread_starter starter);

// Gives the calling thread the scheduling of a connection thread: it does not
// take the CPU of whoever woke it.
void tcp_schedule_as_sender();

// Benchmark seam: called on a connection thread for each buffer whose last
// byte the socket has taken, before the buffer is let go; null for none.
using tcp_written_observer = void (*)(uint32_t conn, const dizu::buffer& written);
void tcp_set_written_observer(tcp_written_observer observer);

#endif
