// Connection handler of the server stand-ins: nothing is served yet, so every
// connection is closed as soon as it is accepted.
#pragma once

#include "foundation/accept_service.h"

class closing_handler : public tcp_handle {
public:
    explicit closing_handler(accept_service* service) : service_(service) {}
    void on_tcp_accept(uint32_t conn, uint32_t) override { service_->close(conn); }
    void on_tcp_close(uint32_t) override {}
    void on_tcp_data(uint32_t, dizu::shared_buffer&) override {}

private:
    accept_service* service_;
};
