// The few libsrt calls the SRT output makes, behind one small interface, so
// tests can script peer states, failed sends and failed accepts that a real
// peer cannot produce on demand. The real one forwards to libsrt unchanged.
#pragma once

#include <srt/srt.h>

class srt_api {
public:
    virtual ~srt_api() = default;
    virtual int startup() = 0;
    virtual int cleanup() = 0;
    virtual void set_log_level(int level) = 0;
    virtual SRTSOCKET create_socket() = 0;
    virtual int set_option(SRTSOCKET s, SRT_SOCKOPT option, const void* value, int length) = 0;
    virtual int bind(SRTSOCKET s, const sockaddr* address, int length) = 0;
    virtual int listen(SRTSOCKET s, int backlog) = 0;
    virtual SRTSOCKET accept(SRTSOCKET s, sockaddr* address, int* length) = 0;
    virtual int connect(SRTSOCKET s, const sockaddr* address, int length) = 0;
    virtual int send_message(SRTSOCKET s, const char* data, int length, int ttl, int in_order) = 0;
    virtual SRT_SOCKSTATUS state(SRTSOCKET s) = 0;
    virtual int close(SRTSOCKET s) = 0;
    virtual const char* last_error() = 0;
};

// libsrt itself.
srt_api& srt_library_api();
