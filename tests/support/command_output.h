// The standard output of a command line that a test runs on the host: an
// oracle such as ffprobe or a Python script, never a command of the system.
#pragma once

#include <stdio.h>

#include <string>

inline std::string command_output(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}
