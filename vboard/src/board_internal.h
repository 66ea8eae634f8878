// Pieces shared between the board's own source files.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "vboard/board.h"

namespace vboard {

// Entries each in-memory board record keeps, the newest ones (board file key
// "log_entries", default 4096), so a board that runs for days stays flat.
size_t record_limit();
// Drops the oldest entries of a record beyond limit (read it before taking the
// record's lock: it reads the board file).
template <class Deque>
void trim_record(Deque& d, size_t limit) {
    while (d.size() > limit) d.pop_front();
}

bool normalise_path(const std::string& path, std::string& out);
int open_device(const std::string& path, int flags);
void install_builtin_devices();
// "/dev/watchdog" and "/dev/tsensor".
void install_sensors();
void schedule_reboot(int delay_seconds);
// Registers or removes the board's optional devices to match the board file;
// called before every device lookup.
void sync_board_devices();
// The receiver nodes "/dev/it66021fn_driver" and "/dev/GV7601" (board file keys
// "it66021" and "GV7601").
void sync_sdi_receiver();
// The receivers' format reports on netlink protocol 21.
void install_receivers();
std::shared_ptr<device_driver> find_registered_driver(const std::string& path);
// Write-fault knob: files opened for writing are noted by descriptor; write_fault
// cuts `len` to the budget left and returns true (errno set) once it is spent.
void note_file_open(int fd, const std::string& normalised_path);
void note_file_close(int fd);
bool write_fault(int fd, size_t& len);
// ifconfig, route, udhcpc and kill.
void add_net_commands(std::map<std::string, command_handler>& handlers);
// png2bmp, unrar, mv, chmod and sh of the upload jobs.
void add_upload_commands(std::map<std::string, command_handler>& handlers);
// ps (with its grep filters), ntpd and ping.
void add_process_commands(std::map<std::string, command_handler>& handlers);
// wpa_supplicant, wpa_cli, hostapd and udhcpd.
void add_wifi_commands(std::map<std::string, command_handler>& handlers);
// "/dev/vx_rtc".
void install_rtc();
// Rewrites "<root>/board/proc/net/route" from the route table.
void sync_route_file();
// Rewrites "<root>/board/proc/net/dev" from the interfaces and their byte counters.
void sync_netdev_file();
// Drops what ifconfig changed: interfaces read the board file again.
void reset_netifs();

}  // namespace vboard
