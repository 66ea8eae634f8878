/*
 * Points the virtual board at a fresh directory for each process and reads, writes and checks
 * board files by device path, turning each path into a host path with vboard::map_path.
 * fresh_board_root must run first in a test so the other helpers resolve into the new, empty root.
 */
#include "config_test_support.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "vboard/board.h"

// The root sits under TARKA_BUILD_DIR, or under /tmp when that is unset or empty. The pid suffix
// keeps parallel runs apart. Errors from remove_all are ignored through ec.
std::string fresh_board_root(const std::string& name) {
    const char* build = getenv("TARKA_BUILD_DIR");
    std::string base = build && *build ? std::string(build) : std::string("/tmp");
    std::string dir = base + "/test-boards/" + name + "-" + std::to_string(getpid());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    vboard::set_root(dir);
    vboard::clear_settings();
    return dir;
}

std::string read_board_file(const std::string& device_path) {
    std::string host;
    // The false flag asks for a read mapping. A path that does not map gives "".
    if (!vboard::map_path(device_path, host, false)) return "";
    std::ifstream in(host, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool write_board_file(const std::string& device_path, const std::string& content) {
    std::string host;
    if (!vboard::map_path(device_path, host, true)) return false;
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out << content;
    // Returns true only if the stream is still good after the write.
    return static_cast<bool>(out);
}

bool board_file_exists(const std::string& device_path) {
    std::string host;
    struct stat st;
    return vboard::map_path(device_path, host, false) && ::stat(host.c_str(), &st) == 0;
}

// Unlike split_text_lines, this keeps CR. A trailing LF adds no empty line, while "a\n\nb" gives
// three lines.
std::vector<std::string> split_at_lf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        if (lf == std::string::npos) lf = text.size();
        lines.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    return lines;
}
