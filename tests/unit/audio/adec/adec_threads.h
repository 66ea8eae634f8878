// The decoder channels' threads, counted by name from /proc.
#pragma once

#include <dirent.h>

#include <fstream>
#include <string>

// Threads of this process whose name starts with `prefix`.
inline int threads_named(const std::string& prefix) {
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    if (!d) return -1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(f, name);
        if (name.compare(0, prefix.size(), prefix) == 0) ++n;
    }
    closedir(d);
    return n;
}
