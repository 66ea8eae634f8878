// Shared by the web server tests: a recording TCP service (no sockets), a board
// root with the web folder's fixtures, and request helpers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "web/web_manager.h"
#include "net/tcp_service.h"

namespace webtest {

// Records every queued buffer per connection; nothing is sent anywhere.
class fake_service : public tcp_service {
public:
    void set_handler(tcp_handle* h) override { handler = h; }
    bool start(uint32_t port, uint32_t port2) override;
    void stop() override { ++stops; }
    void send(uint32_t conn, const dizu::shared_buffer& buf) override;
    void send_to_set(const std::set<uint32_t>& conns, const uint8_t* d1, uint32_t l1, const uint8_t* d2, uint32_t l2,
                     const uint8_t* d3, uint32_t l3, const uint8_t* d4, uint32_t l4) override;
    void send_parts(uint32_t conn, const uint8_t* d1, uint32_t l1, const uint8_t* d2, uint32_t l2, const uint8_t* d3,
                    uint32_t l3, const uint8_t* d4, uint32_t l4) override;
    void send_and_close(uint32_t conn, const uint8_t* d1, uint32_t l1, const uint8_t* d2, uint32_t l2,
                        const uint8_t* d3, uint32_t l3, const uint8_t* d4, uint32_t l4) override;
    void close(uint32_t conn) override { closed.insert(conn); }
    void close_all() override {}

    // Everything queued on conn so far, joined; taken() also forgets it.
    std::string sent(uint32_t conn);
    std::string taken(uint32_t conn);
    size_t buffers(uint32_t conn);

    tcp_handle* handler = nullptr;
    int stops = 0;
    bool start_result = true;
    std::set<uint32_t> closed; // by send_and_close or close
    // Called with each queued buffer.
    std::function<void(uint32_t conn, const std::string& bytes)> on_send;

private:
    void record(uint32_t conn, const std::string& bytes);
    std::mutex mutex_;
    std::map<uint32_t, std::vector<std::string>> sent_;
};

// A fresh board root with the web folder's fixtures and default settings
// (password "trelk").
void fresh_board(const std::string& name);
bool write_board_file(const std::string& device_path, const std::string& content);
bool board_file_exists(const std::string& device_path);
std::string read_board_file(const std::string& device_path);

// Accepts conn on the server (a known one keeps its record), hands it the bytes; returns what the
// server queued for conn in answer.
std::string exchange(web_manager& server, fake_service& service, uint32_t conn, const std::string& bytes);

// The nonce of a 401 challenge, "" when none.
std::string challenge_nonce(const std::string& reply);
// The reply with its challenge nonce replaced by "N".
std::string mask_nonce(const std::string& reply);
// An Authorization value for the request, as curl --digest answers a challenge.
std::string digest_authorization(const std::string& method, const std::string& uri, const std::string& nonce,
                                 const std::string& password, const std::string& user = "admin");
std::string basic_authorization(const std::string& user_colon_password);

// "GET path HTTP/1.1" with the extra header lines (each ending in CRLF).
std::string get_request(const std::string& target, const std::string& headers = "");

// Status code of the first reply in text (0 when there is none).
int status_of(const std::string& reply);
// The body of the first reply (after the blank line).
std::string body_of(const std::string& reply);

// Runs a command line (test oracles only); its exit status and output.
int run_oracle(const std::string& command, std::string* output = nullptr);

// Loopback client pieces.
int connect_local(uint32_t port);
bool send_all(int fd, const std::string& bytes);
// Up to n bytes, fewer on EOF or when timeout_ms pass without data.
std::string recv_n(int fd, size_t n, int timeout_ms);
bool wait_for(const std::function<bool()>& pred, int timeout_ms = 5000);

} // namespace webtest
