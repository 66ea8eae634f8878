// Pieces shared between the board's own source files.
#pragma once

#include <memory>
#include <string>

#include "vboard/board.h"

namespace vboard {

bool normalise_path(const std::string& path, std::string& out);
int open_device(const std::string& path, int flags);
bool is_mounted(const std::string& device_path);
void set_mounted(const std::string& device_path, bool mounted);
void schedule_reboot(int delay_seconds);
// Registers or removes the board's optional devices to match the board file;
// called before every device lookup.
void sync_board_devices();
std::shared_ptr<device_driver> find_registered_driver(const std::string& path);

}  // namespace vboard
