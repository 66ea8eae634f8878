// One accepted connection: its socket, the count of buffers waiting for it and
// the write queue its sender-pool thread keeps.
#ifndef NET_BUFFER_TCP_H
#define NET_BUFFER_TCP_H

#include <sys/uio.h>

#include <atomic>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <chrono>
#include <cstdint>
#include <vector>

#include "buffers/shared_buffer.h"
#include "net/tcp_service.h"
#include "net/tcp_socket.h"

class buffer_tcp;
using shared_buffer_tcp = boost::shared_ptr<buffer_tcp>;
class tcp_sender;

// A block handed to one sender thread, shared by every queue of that thread it
// went to: the thread counts the queues holding it in a plain integer and
// keeps one reference to the block for all of them, so a frame's piece costs
// one shared-count write per thread, not one per connection.
struct held_piece {
    boost::shared_ptr<dizu::buffer> block;
    uint32_t users = 0;  // queue entries of the thread that hold it
    bool close = false;  // close the connection once it is written
};

class buffer_tcp {
public:
    static const uint32_t receive_chunk = 10240;

    ~buffer_tcp();

    // Counts buf as waiting unless more than limit buffers already wait; false
    // (nothing counted) when they do. Any thread.
    bool admit(uint32_t limit);
    // Buffers handed over and not yet taken for writing.
    uint32_t waiting() const { return waiting_.load(std::memory_order_relaxed); }
    // Shuts the socket down so its thread ends the connection; the thread
    // closes the descriptor itself. Nothing happens once it is closed.
    void shutdown_socket();

    tcp_socket socket;
    std::atomic<bool> connected{false};
    notify_service* owner = nullptr;
    uint32_t conn = 0;
    uint32_t peer = 0;  // IPv4 address, host byte order

private:
    friend class tcp_sender;

    // What a write pass ended with.
    enum class flushed { empty, blocked, closing, failed };
    // Writes the queue with gathered non-blocking writes until it is empty
    // or the socket is full. iov is the thread's scratch list.
    flushed flush(std::vector<iovec>& iov, std::vector<held_piece*>& done);
    // Drops every queued entry into done (the thread releases them).
    void discard(std::vector<held_piece*>& done);
    void close_descriptor();

    std::atomic<uint32_t> waiting_{0};
    // Guards socket.fd between shutdown_socket and the final close, so a
    // reused descriptor number is never touched.
    boost::recursive_mutex socket_mutex_;

    // Set by the sender thread under its hand-off lock once the connection
    // ended: nothing more is handed to it.
    bool detached_ = false;

    // Set before the connection is first handed off or watched.
    tcp_sender* sender_ = nullptr;
    // The rest belongs to the sender thread alone.
    shared_buffer_tcp self_;  // the thread's reference while it serves the connection
    std::vector<held_piece*> queue_;
    size_t head_ = 0;       // first entry not yet fully written
    size_t batch_end_ = 0;  // entries before it are taken for writing
    uint32_t offset_ = 0;   // bytes of the head entry already written
    bool ready_ = false;    // on the thread's list of queues to write
    bool out_armed_ = false;  // waiting for room (EPOLLOUT)
    bool draining_ = false;   // closing after a send_and_close reply
    bool closed_ = false;
    std::chrono::steady_clock::time_point deadline_{};  // stalled write or drain end
};

shared_buffer_tcp buffer_tcp_create();

// Gives the calling thread the scheduling of a sender thread: it does not
// take the CPU of whoever woke it.
void tcp_schedule_as_sender();

// Benchmark seam: called on a sender thread for each buffer whose last byte
// the socket has taken, before the buffer is let go; null for none.
using tcp_written_observer = void (*)(uint32_t conn, const dizu::buffer& written);
void tcp_set_written_observer(tcp_written_observer observer);

#endif
