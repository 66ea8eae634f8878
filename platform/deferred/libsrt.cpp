// libsrt's functions the system calls, opened on first use. It is the GnuTLS
// flavour, the same library libavformat loads.
#include <srt/srt.h>
#include <srt/version.h>

#include "deferred_library.h"

// Two levels are needed so that the version macros expand before # turns them into text; with a
// single level, the soname would contain the macro names.
#define SRT_STRINGIFY(s) SRT_TOSTRING(s)
#define SRT_TOSTRING(s) #s

namespace {
// Unlike the FFmpeg libraries, this soname carries both the major and the minor version.
deferred::library srt{
    "libsrt-gnutls.so." SRT_STRINGIFY(SRT_VERSION_MAJOR) "." SRT_STRINGIFY(SRT_VERSION_MINOR)};
}

extern "C" {

// As the SRT library requires, srt_startup must come before the socket calls; the first forwarded
// call of any kind opens the library.
int srt_startup(void) {
    return DEFERRED_REAL(srt, srt_startup)();
}
int srt_cleanup(void) {
    return DEFERRED_REAL(srt, srt_cleanup)();
}
void srt_setloglevel(int ll) {
    DEFERRED_REAL(srt, srt_setloglevel)(ll);
}
// Returns the library's socket handle, which is then passed to the other forwarders.
SRTSOCKET srt_create_socket(void) {
    return DEFERRED_REAL(srt, srt_create_socket)();
}
// optval and optlen pass through untouched; the library checks them against opt.
int srt_setsockflag(SRTSOCKET u, SRT_SOCKOPT opt, const void* optval, int optlen) {
    return DEFERRED_REAL(srt, srt_setsockflag)(u, opt, optval, optlen);
}
int srt_bind(SRTSOCKET u, const struct sockaddr* name, int namelen) {
    return DEFERRED_REAL(srt, srt_bind)(u, name, namelen);
}
int srt_listen(SRTSOCKET u, int backlog) {
    return DEFERRED_REAL(srt, srt_listen)(u, backlog);
}
SRTSOCKET srt_accept(SRTSOCKET u, struct sockaddr* addr, int* addrlen) {
    return DEFERRED_REAL(srt, srt_accept)(u, addr, addrlen);
}
int srt_connect(SRTSOCKET u, const struct sockaddr* name, int namelen) {
    return DEFERRED_REAL(srt, srt_connect)(u, name, namelen);
}
// ttl and inorder are forwarded as given; the result is the library's byte count or error value.
int srt_sendmsg(SRTSOCKET u, const char* buf, int len, int ttl, int inorder) {
    return DEFERRED_REAL(srt, srt_sendmsg)(u, buf, len, ttl, inorder);
}
SRT_SOCKSTATUS srt_getsockstate(SRTSOCKET u) {
    return DEFERRED_REAL(srt, srt_getsockstate)(u);
}
int srt_close(SRTSOCKET u) {
    return DEFERRED_REAL(srt, srt_close)(u);
}
// The text belongs to the library; this forwarder does not copy it.
const char* srt_getlasterror_str(void) {
    return DEFERRED_REAL(srt, srt_getlasterror_str)();
}

}  // extern "C"
