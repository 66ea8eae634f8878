/*
 * Platform seams: every touch of the operating system and the board goes through
 * these calls. The device binds them to libc and the kernel; the host build binds
 * them to the virtual board, which answers from its own tables and root folder.
 *
 * C-callable, so the media library, the application and tests share one surface.
 */
#ifndef PLATFORM_PLATFORM_H
#define PLATFORM_PLATFORM_H

#include <dirent.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/time.h>
#include <sys/types.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- device nodes ("/dev/...") and files ---------------------------------
 * plat_open: a "/dev/..." path opens a board device (an eventfd-backed
 * descriptor, so poll/select work); any other absolute path is a file under the
 * file-system root. ioctl/mmap/read/write/close dispatch on the descriptor. */
int plat_open(const char* path, int flags, ...);
int plat_close(int fd);
int plat_ioctl(int fd, unsigned long request, void* arg);
void* plat_mmap(void* addr, size_t len, int prot, int flags, int fd, off_t offset);
int plat_munmap(void* addr, size_t len);
ssize_t plat_read(int fd, void* buf, size_t len);
ssize_t plat_write(int fd, const void* buf, size_t len);
int plat_stat(const char* path, struct stat* st);
int plat_lstat(const char* path, struct stat* st);

/* ---- file-system root ---------------------------------------------------- */
FILE* plat_fopen(const char* path, const char* mode);
int plat_unlink(const char* path);
int plat_rename(const char* from, const char* to);
int plat_mkdir(const char* path, mode_t mode);
int plat_rmdir(const char* path);
int plat_access(const char* path, int mode);
int plat_truncate(const char* path, off_t length);
DIR* plat_opendir(const char* path);
ssize_t plat_readlink(const char* path, char* buf, size_t len);
int plat_statfs(const char* path, struct statfs* st);
/* mount(2) and umount2(2) of the recording disk. */
int plat_mount(const char* source, const char* target, const char* fstype, unsigned long flags, const void* data);
int plat_umount2(const char* target, int flags);
/* The host path that a device path names (for tests and diagnostics); empty
 * (buf[0] == 0, result -1) when the path is refused. */
int plat_map_path(const char* path, char* buf, size_t len);

/* ---- commands: system()/popen() of the system -----------------------------
 * Fixed texts only (never user text for a shell). Results as system(). */
int plat_system(const char* command);
FILE* plat_popen(const char* command, const char* mode);
int plat_pclose(FILE* f);
/* Runs argv[0] (searched on PATH when it has no '/') with the words of the
 * null-terminated argv as they are: no shell, so no word is ever parsed again.
 * wait != 0: waits and returns the status as system() does; when out is given,
 * up to len - 1 bytes of the program's standard output land in it, NUL-ended.
 * wait == 0: returns 0 once started, nothing collected. -1 when it cannot start. */
int plat_run(const char* const argv[], int wait, char* out, size_t len);

/* ---- clocks ---------------------------------------------------------------*/
time_t plat_time(time_t* t);
int plat_gettimeofday(struct timeval* tv);
int plat_settimeofday(const struct timeval* tv);

/* ---- host queries: network interfaces ------------------------------------
 * ioctl of an AF_INET socket for SIOCGIF* requests (hardware address,
 * address, netmask, flags); answered from the board's interface table. */
int plat_socket(int domain, int type, int protocol);
int plat_socket_ioctl(int fd, unsigned long request, void* arg);

/* ---- kernel sockets ------------------------------------------------------
 * A netlink socket of the given protocol; the board delivers its messages. */
int plat_netlink_socket(int protocol);
/* Binds it to a port id and multicast group mask; rcvbuf > 0 first forces a
 * receive buffer of that many bytes. 0, or -1 with errno. */
int plat_netlink_bind(int fd, uint32_t pid, uint32_t groups, int rcvbuf);
/* One message into buf; the bytes received, or -1 with errno. */
ssize_t plat_netlink_recv(int fd, void* buf, size_t len);

/* ---- reboot --------------------------------------------------------------
 * Called when the device restarts the program (on the host: re-executes the
 * binary; never returns when it happens). */
void plat_restart_program(void);

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_PLATFORM_H */
