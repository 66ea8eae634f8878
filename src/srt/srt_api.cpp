/*
 * Supplies the production srt_api. Each override of the private class calls the matching libsrt
 * function with the same arguments and returns its result unchanged. srt_library_api hands out one
 * instance for the whole process.
 */
#include "srt/srt_api.h"

namespace {

class libsrt_api final : public srt_api {
public:
    int startup() override { return srt_startup(); }
    int cleanup() override { return srt_cleanup(); }
    void set_log_level(int level) override { srt_setloglevel(level); }
    SRTSOCKET create_socket() override { return srt_create_socket(); }
    int set_option(SRTSOCKET s, SRT_SOCKOPT option, const void* value, int length) override {
        return srt_setsockflag(s, option, value, length);
    }
    int bind(SRTSOCKET s, const sockaddr* address, int length) override { return srt_bind(s, address, length); }
    int listen(SRTSOCKET s, int backlog) override { return srt_listen(s, backlog); }
    SRTSOCKET accept(SRTSOCKET s, sockaddr* address, int* length) override { return srt_accept(s, address, length); }
    int connect(SRTSOCKET s, const sockaddr* address, int length) override { return srt_connect(s, address, length); }
    int send_message(SRTSOCKET s, const char* data, int length, int ttl, int in_order) override {
        return srt_sendmsg(s, data, length, ttl, in_order);
    }
    SRT_SOCKSTATUS state(SRTSOCKET s) override { return srt_getsockstate(s); }
    int close(SRTSOCKET s) override { return srt_close(s); }
    const char* last_error() override { return srt_getlasterror_str(); }
};

}  // namespace

srt_api& srt_library_api() {
    // Built on first call and the same object on every call, so the muxer's per-api library count
    // keys on a single address.
    static libsrt_api api;
    return api;
}
