// The TCP server of the RTSP and web servers: accepts connections, gives each a
// process-wide id and a place on the sender pool (net/sender_pool.h), and
// funnels every connection event through one event list into one event
// thread, "mt2st_" + port, which alone calls the handler.
#ifndef NET_ACCEPT_SERVICE_H
#define NET_ACCEPT_SERVICE_H

#include <atomic>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <set>
#include <unordered_map>

#include "net/buffer_tcp.h"
#include "buffers/locked_buffer_list.h"
#include "net/tcp_service.h"
#include "net/tcp_socket.h"

class accept_service : public tcp_service, public notify_service {
public:
    // Event kinds on the event list.
    enum { event_accept = 0, event_accept2 = 1, event_close = 2, event_data = 3 };

    accept_service() = default;
    // The servers never destroy theirs; tests do: stops, closes every
    // connection and waits until all of the service's threads have ended.
    ~accept_service();
    accept_service(const accept_service&) = delete;
    accept_service& operator=(const accept_service&) = delete;

    void set_handler(tcp_handle* handler) override;
    // A port of 0 lets the system choose; port() then tells which.
    bool start(uint32_t port, uint32_t port2) override;
    void stop() override;
    // Queues buf unless more than net_packet_drop_threshold buffers already
    // wait; counts net_packet_sent or net_packet_dropped.
    void send(uint32_t conn, const dizu::shared_buffer& buf) override;
    // send() to a connection already looked up: a fan-out keeps the records
    // rather than looking each one up for every packet.
    void send_to(buffer_tcp& rec, const dizu::shared_buffer& buf);
    // The live connection's record, null for an unknown id.
    shared_buffer_tcp connection(uint32_t conn) { return find(conn); }
    void send_to_set(const std::set<uint32_t>& conns, const uint8_t* d1, uint32_t l1, const uint8_t* d2,
                     uint32_t l2, const uint8_t* d3, uint32_t l3, const uint8_t* d4, uint32_t l4) override;
    void send_parts(uint32_t conn, const uint8_t* d1, uint32_t l1, const uint8_t* d2, uint32_t l2,
                    const uint8_t* d3, uint32_t l3, const uint8_t* d4, uint32_t l4) override;
    void send_and_close(uint32_t conn, const uint8_t* d1, uint32_t l1, const uint8_t* d2, uint32_t l2,
                        const uint8_t* d3, uint32_t l3, const uint8_t* d4, uint32_t l4) override;
    void close(uint32_t conn) override;
    void close_all() override;

    void on_closed(uint32_t conn) override;
    void on_received(uint32_t conn, dizu::shared_buffer& data) override;

    // Ids of the live connections, ascending.
    std::set<uint32_t> connection_ids();
    // Buffers waiting in a connection's send queue, not yet taken for
    // writing (0 for an unknown id).
    uint32_t send_queue_size(uint32_t conn);
    uint32_t port() const { return port_; }
    uint32_t port2() const { return port2_; }

    void add_connection(uint32_t id, int fd);
    void post_event(int kind, uint32_t conn);

private:
    void accept_loop(int which);
    void event_loop();
    shared_buffer_tcp find(uint32_t conn);
    void connection_ended();
    void join_service_threads();
    // Joins t when it ends within 10 ms; false when it is still running.
    static bool join_within_10ms(boost::thread& t, const std::atomic<bool>& done);

    // Swapped by other threads while the event thread runs: read once per event.
    std::atomic<tcp_handle*> handler_{nullptr};
    tcp_socket listener_[2];
    uint32_t port_ = 0;
    uint32_t port2_ = 0;
    std::unordered_map<uint32_t, shared_buffer_tcp> connections_;
    boost::recursive_mutex mutex_;  // the connection map
    std::atomic<bool> running_{false};
    boost::thread accept_thread_[2];
    boost::thread event_thread_;
    std::atomic<bool> accept_done_[2] = {{false}, {false}};
    std::atomic<bool> event_done_{false};
    locked_buffer_list events_;

    // Connections not yet past on_closed; the destructor waits for 0.
    int live_ = 0;
    boost::mutex live_mutex_;
    boost::condition_variable live_changed_;
};

accept_service* accept_service_create();

#endif
