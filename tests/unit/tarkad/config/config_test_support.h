// Shared by the settings and configuration tests: a fresh board root per test.
#pragma once

#include <string>
#include <vector>

// Points the board at an empty root folder "<build>/test-boards/<name>" and clears
// board-file overrides. Returns the host path of the root.
std::string fresh_board_root(const std::string& name);

// The whole content of a device file, or "" when it cannot be read.
std::string read_board_file(const std::string& device_path);
// Writes a device file (creating it); returns false on failure.
bool write_board_file(const std::string& device_path, const std::string& content);
bool board_file_exists(const std::string& device_path);
// Lines of a text split at "\n" (a last line without "\n" counts too).
std::vector<std::string> split_at_lf(const std::string& text);
