// Pieces shared between the board's own source files.
#pragma once

#include <string>

namespace vboard {

bool normalise_path(const std::string& path, std::string& out);
int open_device(const std::string& path, int flags);
bool is_mounted(const std::string& device_path);
void set_mounted(const std::string& device_path, bool mounted);
void schedule_reboot(int delay_seconds);

}  // namespace vboard
