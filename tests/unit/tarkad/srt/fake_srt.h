// A scripted libsrt for the SRT output's tests: sockets are numbers, peers are
// queued for the accept call, and any socket can be given a state or made to
// fail its next send. Every call is recorded.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "srt/srt_api.h"

namespace deltest {

class fake_srt : public srt_api {
public:
    struct message {
        SRTSOCKET socket;
        std::vector<uint8_t> bytes;
        int ttl;
    };
    struct option {
        SRTSOCKET socket;
        SRT_SOCKOPT name;
        std::string value;  // raw bytes
    };

    int startup() override { return 0; }
    int cleanup() override { return 0; }
    void set_log_level(int) override {}
    SRTSOCKET create_socket() override;
    int set_option(SRTSOCKET s, SRT_SOCKOPT option, const void* value, int length) override;
    int bind(SRTSOCKET s, const sockaddr* address, int length) override;
    int listen(SRTSOCKET s, int backlog) override;
    SRTSOCKET accept(SRTSOCKET s, sockaddr* address, int* length) override;
    int connect(SRTSOCKET s, const sockaddr* address, int length) override;
    int send_message(SRTSOCKET s, const char* data, int length, int ttl, int in_order) override;
    SRT_SOCKSTATUS state(SRTSOCKET s) override;
    int close(SRTSOCKET s) override;
    const char* last_error() override { return "scripted failure"; }

    // Scripting.
    SRTSOCKET add_peer(SRT_SOCKSTATUS state = SRTS_CONNECTED);  // next accept returns it
    void fail_accept();                                         // next accept fails
    void set_state(SRTSOCKET s, SRT_SOCKSTATUS state);
    void fail_sends(SRTSOCKET s);                               // every send on s fails
    bool fail_bind = false, fail_connect = false;
    // Waits until accept has taken everything queued (false after 10 s).
    bool wait_accepted();

    // Record.
    std::vector<message> messages(SRTSOCKET s);
    std::vector<option> options();
    bool closed(SRTSOCKET s);
    int created();
    int connected_port();  // host order, of the last connect

private:
    struct entry {
        SRTSOCKET peer;  // SRT_INVALID_SOCK: a failed accept
    };
    std::mutex mutex_;
    std::condition_variable changed_;
    SRTSOCKET next_ = 1000;
    int created_ = 0;
    int connected_port_ = 0;
    std::vector<entry> queue_;
    std::map<SRTSOCKET, SRT_SOCKSTATUS> states_;
    std::map<SRTSOCKET, bool> failing_;
    std::vector<message> messages_;
    std::vector<option> options_;
};

}  // namespace deltest
