// The virtual board: the host stand-in for the appliance's platform. It answers
// the platform seams (platform/platform.h) from its own root folder, device table,
// command simulation, clock and board file. Tests and later board pieces use this
// header to extend and inspect it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vboard {

// ---- board root ------------------------------------------------------------
// The folder that stands for "/" of the device. Taken from TARKA_BOARD_ROOT, else
// "board-root" beside the running binary. Creating it makes the device's standard
// folders (/tmp, /tmp/web, /tarka, /etc, ...). A copy: set_root may run meanwhile.
std::string root();
void set_root(const std::string& dir);

// Device path -> host path. Returns false (errno ENOENT) for a path that climbs out
// of the root, and for "/dev/..." (devices are answered only by the device table).
// "/proc/..." and "/sys/..." map to the host's own when for_write is false.
bool map_path(const std::string& device_path, std::string& host_path, bool for_write);

// ---- board file -------------------------------------------------------------
// "<root>/board.conf": lines "key = value", '#' starts a comment. Re-read whenever
// its modification time changes, so tests can change the board while it runs.
std::string setting(const std::string& key, const std::string& fallback = "");
long setting_int(const std::string& key, long fallback);
// Sets a key for this process only (tests), overriding the file.
void set_setting(const std::string& key, const std::string& value);
void clear_settings();
// Called (from a board thread) after the board file changed.
using change_listener = std::function<void()>;
int add_change_listener(change_listener fn);
void remove_change_listener(int id);

// ---- device nodes --------------------------------------------------------------
class device_file;

// A board device driver. One instance per node; per-open state goes in
// device_file::context.
class device_driver {
public:
    virtual ~device_driver() = default;
    // The descriptor the caller gets: an eventfd by default. A driver backed by a
    // real kernel object (a pty) hands out its own, so termios and poll reach it.
    // -1 with errno fails the open. plat_close closes it.
    virtual int make_descriptor(const std::string& path, int flags);
    virtual int open(device_file&) { return 0; }
    virtual void close(device_file&) {}
    virtual int ioctl(device_file&, unsigned long request, void* arg);
    virtual void* mmap(device_file&, void* addr, size_t len, int prot, int flags, off_t offset);
    virtual int munmap(void* addr, size_t len);
    virtual ssize_t read(device_file&, void* buf, size_t len);
    virtual ssize_t write(device_file&, const void* buf, size_t len);
};

class device_file {
public:
    int fd = -1;           // the descriptor handed to the caller (make_descriptor)
    int flags = 0;
    std::string path;
    std::shared_ptr<device_driver> driver;
    std::shared_ptr<void> context;  // driver's per-open state

    void signal_ready();  // descriptor becomes readable
    void clear_ready();
};

// Register a node; a later registration of the same path replaces the driver.
void register_device(const std::string& path, std::shared_ptr<device_driver> driver);
void unregister_device(const std::string& path);
bool device_registered(const std::string& path);
// stat() of a registered node answers a regular file instead of a character
// device (open still reaches the driver).
void set_device_regular(const std::string& path, bool on);
bool device_is_regular(const std::string& path);
// One-byte writes "/dev/watchdog" has taken since the board started.
int64_t watchdog_writes();
// Open descriptor -> its device file (nullptr for other descriptors).
std::shared_ptr<device_file> find_device_file(int fd);

// The 4G modem model ("/dev/ttyUSB0", "/dev/ttyUSB2" on pseudo-terminals): plugs
// or unplugs it to match the key "ttyUSB0" now (the board file watcher does it
// within its period; set_setting needs this call).
void modem_sync();

// ---- fault knobs ----------------------------------------------------------------
// Writes (plat_write) to a file opened (plat_open) at `device_path` succeed for
// `bytes` bytes in total, the write that crosses the mark cut short, then fail with
// ENOSPC, as on a full medium. A negative count removes the knob.
void set_write_fault(const std::string& device_path, long bytes);
// Each write (plat_write) to a file opened (plat_open) at `device_path` first waits
// `ms` milliseconds, as on a slow medium; 0 or less removes the knob. The board
// file key "<device_path>.write_delay_ms" does the same for a running appliance.
void set_write_delay(const std::string& device_path, long ms);

// ---- commands ------------------------------------------------------------------
struct command_result {
    int exit_code = 0;
    std::string output;  // what popen readers get
};
using command_handler = std::function<command_result(const std::vector<std::string>& argv,
                                                     const std::string& line)>;
// Handlers by program name (the basename of argv[0]). Unknown programs fail with
// exit code 127 and are recorded like every other command.
void register_command(const std::string& program, command_handler handler);
// Split a command line into words (quotes group; a trailing "&" is its own word).
std::vector<std::string> split_command(const std::string& line);
// Every command line, in order. Also appended to "<root>/board/commands.log".
std::vector<std::string> commands();
void clear_commands();
std::string command_log_path();
command_result run_command(const std::string& line);
// A line in the command record that runs nothing: what a device model received.
void record_line(const std::string& line);
// plat_run's entry: recorded as the words joined by blanks, the handler gets
// the words unchanged.
command_result run_argv(const std::vector<std::string>& argv);

// Simulated processes (started by command handlers, ended by "killall").
// "ps" lists them by pid, in start order; "kill PID" ends one.
void process_start(const std::string& name);
// Another process of that name with its own command line; returns its pid.
int process_start(const std::string& name, const std::string& command_line);
bool process_running(const std::string& name);
// (pid, command line) of every running process.
std::vector<std::pair<int, std::string>> process_list();
bool process_kill(int pid);
// The key = value lines of the file the board's hostapd last started with.
std::map<std::string, std::string> hostapd_values();

// ---- clock ----------------------------------------------------------------------
// Board wall clock = host clock + offset; "date -s" and settimeofday move it.
int64_t clock_offset_us();
void set_clock_offset_us(int64_t us);
int64_t now_us();
// Stops the board clock at `us` (tests step it with further calls); run_clock
// lets it run on from the held time.
void hold_clock_us(int64_t us);
void run_clock();

// The board's zone: seconds east of UTC of the POSIX text in "<root>/etc/TZ"
// ("ABC-8" is +28800); false when the file is missing or not of that form.
bool board_zone_offset(long& east_seconds);

// ---- virtual reboot ------------------------------------------------------------
// Off by default (the reboot command is only recorded). On with
// TARKA_BOARD_VIRTUAL_REBOOT=1 or the board file key "virtual_reboot = 1".
bool virtual_reboot_enabled();
void set_virtual_reboot(bool on);
// Reboots of this board run so far (across re-executions).
int reboot_count();

// ---- network interfaces ------------------------------------------------------
struct netif {
    std::string name;
    uint8_t mac[6] = {0, 0, 0, 0, 0, 0};
    std::string ip, netmask;
    bool up = false;
};
// The board's interfaces: "eth0" always, "lo" always, "wlan0" and "usb0" when the
// board file names their MAC ("wlan0.mac = ..."). Address fields come from the
// board file and from simulated commands.
bool find_netif(const std::string& name, netif& out);
void set_netif(const netif& nif);
// The route table, interfaces and DHCP clients back to the board file's (tests).
void net_reset();
// Interfaces with a running DHCP client, one entry per client.
std::vector<std::string> dhcp_clients();

// ---- kernel sockets -------------------------------------------------------------
// Delivers one message (a receiver format report, a uevent, ...) to every open
// plat_netlink_socket of that protocol. Returns how many sockets took it.
int netlink_send(int protocol, const void* bytes, size_t len);
// One message to one socket (by the system's descriptor); 0, or -1.
int netlink_send_to(int fd, const void* bytes, size_t len);
// Binds the system made (plat_netlink_bind), in order.
struct netlink_bind {
    int protocol = 0;
    uint32_t pid = 0, groups = 0;
    int rcvbuf = 0;
};
std::vector<netlink_bind> netlink_binds();
// The next n binds of a protocol fail (recorded all the same).
void netlink_fail_binds(int protocol, int n);
// The next n receives (plat_netlink_recv) fail with ENOBUFS.
void netlink_fail_recvs(int n);
// Called with the system's descriptor after each good bind of the protocol.
using netlink_bind_listener = std::function<void(int fd)>;
void add_netlink_bind_listener(int protocol, netlink_bind_listener fn);
// Receivers: sends a format report (protocol 21) for each input whose keys
// changed since its last report (the board file watcher calls it too).
void receivers_report_changes();
// Disks: sends the block uevents (protocol 15) of every disk whose "plugged"
// key changed since the last look (the board file watcher calls it too).
void disks_report_changes();
// The PCM1865 converter's register as the receiver drivers last wrote it.
int pcm1865_register(int reg);

}  // namespace vboard
