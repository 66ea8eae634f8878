// The interfaces of the TCP server framework shared by the RTSP and web servers.
#ifndef NET_TCP_SERVICE_H
#define NET_TCP_SERVICE_H

#include <cstdint>
#include <set>

#include "buffers/shared_buffer.h"

// Implemented by a server; called only on its service's event thread, one
// event at a time in arrival order.
class tcp_handle {
public:
    virtual void on_tcp_accept(uint32_t conn, uint32_t port) = 0;
    virtual void on_tcp_close(uint32_t conn) = 0;
    virtual void on_tcp_data(uint32_t conn, dizu::shared_buffer& data) = 0;

protected:
    ~tcp_handle() = default;
};

// What a server calls. Sending never blocks: buffers go on the connection's
// send queue and a sender-pool thread writes them. Unknown ids are ignored.
class tcp_service {
public:
    virtual void set_handler(tcp_handle* handler) = 0;
    // Listens on 0.0.0.0:port and, when port2 is not 0, on 0.0.0.0:port2.
    virtual bool start(uint32_t port, uint32_t port2) = 0;
    virtual void stop() = 0;
    virtual void send(uint32_t conn, const dizu::shared_buffer& buf) = 0;
    // The ranges joined once into one buffer shared by every id of the set. A
    // null range still counts its length (its bytes are zero).
    virtual void send_to_set(const std::set<uint32_t>& conns, const uint8_t* d1, uint32_t l1,
                             const uint8_t* d2, uint32_t l2, const uint8_t* d3, uint32_t l3,
                             const uint8_t* d4, uint32_t l4) = 0;
    virtual void send_parts(uint32_t conn, const uint8_t* d1, uint32_t l1, const uint8_t* d2, uint32_t l2,
                            const uint8_t* d3, uint32_t l3, const uint8_t* d4, uint32_t l4) = 0;
    // Like send_parts; once these bytes are written the connection is closed
    // (anything queued after them is dropped).
    virtual void send_and_close(uint32_t conn, const uint8_t* d1, uint32_t l1, const uint8_t* d2, uint32_t l2,
                                const uint8_t* d3, uint32_t l3, const uint8_t* d4, uint32_t l4) = 0;
    virtual void close(uint32_t conn) = 0;
    virtual void close_all() = 0;

protected:
    ~tcp_service() = default;
};

// What the thread serving a connection calls on its service.
class notify_service {
public:
    virtual void on_closed(uint32_t conn) = 0;
    virtual void on_received(uint32_t conn, dizu::shared_buffer& data) = 0;

protected:
    ~notify_service() = default;
};

#endif
