// Device binding of the platform seams: straight through to libc and the kernel.
#include "platform/platform.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <errno.h>
#include <linux/netlink.h>
#include <unistd.h>

extern "C" {

// Reads a third argument only when O_CREAT is set, as open(2) does; otherwise mode stays 0, which
// the kernel ignores when no file is created. The mode is fetched as int because a variadic mode_t
// argument is passed promoted.
int plat_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & O_CREAT) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    return ::open(path, flags, mode);
}
int plat_close(int fd) { return ::close(fd); }
int plat_ioctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
void* plat_mmap(void* addr, size_t len, int prot, int flags, int fd, off_t offset) {
    return ::mmap(addr, len, prot, flags, fd, offset);
}
int plat_munmap(void* addr, size_t len) { return ::munmap(addr, len); }
ssize_t plat_read(int fd, void* buf, size_t len) { return ::read(fd, buf, len); }
ssize_t plat_write(int fd, const void* buf, size_t len) { return ::write(fd, buf, len); }
int plat_stat(const char* path, struct stat* st) { return ::stat(path, st); }
int plat_lstat(const char* path, struct stat* st) { return ::lstat(path, st); }

FILE* plat_fopen(const char* path, const char* mode) { return ::fopen(path, mode); }
int plat_unlink(const char* path) { return ::unlink(path); }
int plat_rename(const char* from, const char* to) { return ::rename(from, to); }
int plat_mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int plat_rmdir(const char* path) { return ::rmdir(path); }
int plat_access(const char* path, int mode) { return ::access(path, mode); }
int plat_truncate(const char* path, off_t length) { return ::truncate(path, length); }
DIR* plat_opendir(const char* path) { return ::opendir(path); }
ssize_t plat_readlink(const char* path, char* buf, size_t len) { return ::readlink(path, buf, len); }
int plat_statfs(const char* path, struct statfs* st) { return ::statfs(path, st); }

int plat_mount(const char* source, const char* target, const char* fstype, unsigned long flags, const void* data) {
    return ::mount(source, target, fstype, flags, data);
}
int plat_umount2(const char* target, int flags) { return ::umount2(target, flags); }

// On the device a path maps to itself: it is copied when it fits with its terminator. For example,
// "/tmp/a" needs len of at least 7. A null or too-long path leaves buf empty (when len allows) and
// returns -1.
int plat_map_path(const char* path, char* buf, size_t len) {
    if (!path || strlen(path) + 1 > len) {
        if (len) buf[0] = 0;
        return -1;
    }
    strcpy(buf, path);
    return 0;
}

int plat_system(const char* command) { return ::system(command); }
FILE* plat_popen(const char* command, const char* mode) { return ::popen(command, mode); }
int plat_pclose(FILE* f) { return ::pclose(f); }

// Runs argv[0] through a PATH search. With wait set, it returns the raw waitpid status and, when
// out and len are given, the child's standard output. Without wait, it returns 0 once the
// short-lived middle child is reaped, and out stays empty.
int plat_run(const char* const argv[], int wait, char* out, size_t len) {
    if (out && len) out[0] = 0;
    if (!argv || !argv[0]) {
        errno = EINVAL;
        return -1;
    }
    const bool collect = wait && out && len;
    int pipefd[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the program run, except the copy made on
    // descriptor 1.
    if (collect && ::pipe2(pipefd, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid < 0) {
        if (collect) {
            ::close(pipefd[0]);
            ::close(pipefd[1]);
        }
        return -1;
    }
    if (pid == 0) {
        // Not waited for: a grandchild runs it, so no zombie is left behind.
        if (!wait) {
            const pid_t g = ::fork();
            // The middle child exits at once, so the waitpid below reaps it quickly and the
            // grandchild is adopted by init. A failed second fork only changes that exit code,
            // which is not reported when wait is 0.
            if (g != 0) ::_exit(g < 0 ? 127 : 0);
        }
        if (collect) ::dup2(pipefd[1], 1);  // the copy loses close-on-exec
        ::execvp(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    int status = 0;
    // The parent closes its write end first: otherwise read would never see end of file while the
    // parent still held a writer.
    if (collect) {
        ::close(pipefd[1]);
        size_t have = 0;
        char sink[256];
        for (;;) {
            // Read to the end even when out is full, so the program never blocks.
            const bool room = have + 1 < len;
            const ssize_t n =
                room ? ::read(pipefd[0], out + have, len - 1 - have) : ::read(pipefd[0], sink, sizeof sink);
            // A read interrupted by a signal is retried; end of file (0) or any other error ends
            // the collection.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (room) have += static_cast<size_t>(n);
        }
        // have never exceeds len - 1, so the terminator always fits. With len 4, at most 3 bytes
        // are kept and the rest goes to sink.
        out[have] = 0;
        ::close(pipefd[0]);
    }
    // Retried on EINTR; any other waitpid failure returns -1 and leaves the status unreported.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return wait ? status : 0;
}

time_t plat_time(time_t* t) { return ::time(t); }
int plat_gettimeofday(struct timeval* tv) { return ::gettimeofday(tv, nullptr); }
int plat_settimeofday(const struct timeval* tv) { return ::settimeofday(tv, nullptr); }

int plat_socket(int domain, int type, int protocol) { return ::socket(domain, type, protocol); }
int plat_socket_ioctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
int plat_netlink_socket(int protocol) { return ::socket(AF_NETLINK, SOCK_RAW, protocol); }
int plat_netlink_bind(int fd, uint32_t pid, uint32_t groups, int rcvbuf) {
    // SO_RCVBUFFORCE can set a receive buffer above the system limit but needs CAP_NET_ADMIN. Its
    // failure aborts before bind. A rcvbuf of 0 or less keeps the default.
    if (rcvbuf > 0 && ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &rcvbuf, sizeof rcvbuf) != 0) return -1;
    sockaddr_nl addr;
    memset(&addr, 0, sizeof addr);
    addr.nl_family = AF_NETLINK;
    // A pid of 0 lets the kernel pick the socket's port id.
    addr.nl_pid = pid;
    addr.nl_groups = groups;
    return ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
}
ssize_t plat_netlink_recv(int fd, void* buf, size_t len) { return ::recv(fd, buf, len, 0); }

// The device restarts by itself after "reboot"; the program never restarts itself.
void plat_restart_program(void) {}

}  // extern "C"
