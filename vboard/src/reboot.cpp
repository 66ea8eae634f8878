// Virtual reboot: the device restarts the program after "reboot"; the board
// re-executes the same binary with the same board root. A loop guard ends the
// process when reboots come too fast, so a start-up that always fails cannot spin.
#include <dirent.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/platform.h"
#include "vboard/board.h"
#include "board_internal.h"

namespace vboard {
namespace {

// Reboot times (host seconds) travel across re-executions in this variable.
constexpr const char* kHistoryVar = "TARKA_BOARD_REBOOTS";

int& override_state() {
    static int v = -1;  // -1: not set by a test
    return v;
}

std::vector<long> history() {
    std::vector<long> out;
    const char* h = ::getenv(kHistoryVar);
    if (!h) return out;
    std::stringstream ss(h);
    std::string item;
    while (std::getline(ss, item, ',')) {
        if (!item.empty()) out.push_back(atol(item.c_str()));
    }
    return out;
}

void close_inherited_descriptors() {
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return;
    int own = dirfd(d);
    std::vector<int> fds;
    while (struct dirent* e = readdir(d)) {
        int fd = atoi(e->d_name);
        if (fd > 2 && fd != own) fds.push_back(fd);
    }
    closedir(d);
    for (int fd : fds) ::close(fd);
}

std::vector<std::string> own_arguments() {
    std::vector<std::string> args;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string a;
    while (std::getline(in, a, '\0')) args.push_back(a);
    return args;
}

}  // namespace

bool virtual_reboot_enabled() {
    if (override_state() >= 0) return override_state() == 1;
    const char* e = ::getenv("TARKA_BOARD_VIRTUAL_REBOOT");
    if (e && *e) return atoi(e) != 0;
    return setting_int("virtual_reboot", 0) != 0;
}

void set_virtual_reboot(bool on) { override_state() = on ? 1 : 0; }

int reboot_count() { return static_cast<int>(history().size()); }

void schedule_reboot(int delay_seconds) {
    if (!virtual_reboot_enabled()) return;  // recorded only
    std::thread([delay_seconds] {
        pthread_setname_np(pthread_self(), "vb-reboot");
        std::this_thread::sleep_for(std::chrono::seconds(delay_seconds));
        plat_restart_program();
    }).detach();
}

}  // namespace vboard

extern "C" void plat_restart_program(void) {
    if (!vboard::virtual_reboot_enabled()) return;
    static std::mutex once;
    once.lock();  // one restart at a time; the winner never returns
    long now = static_cast<long>(time(nullptr));
    long window = vboard::setting_int("reboot_guard_seconds", 60);
    long limit = vboard::setting_int("reboot_guard_count", 3);
    std::vector<long> h = vboard::history();
    int recent = 0;
    for (long t : h)
        if (now - t <= window) ++recent;
    if (recent >= limit) {
        fprintf(stderr, "vboard: reboot loop: %d reboots within %ld s, board stopped\n", recent + 1, window);
        fflush(nullptr);
        _exit(75);
    }
    std::string hist;
    for (long t : h) hist += std::to_string(t) + ",";
    hist += std::to_string(now);
    setenv(vboard::kHistoryVar, hist.c_str(), 1);
    // Keep the board root across the restart even when it came from the default.
    setenv("TARKA_BOARD_ROOT", vboard::root().c_str(), 1);

    char exe[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);  // the real binary
    if (n <= 0) _exit(70);
    exe[n] = 0;
    std::vector<std::string> args = vboard::own_arguments();
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    if (argv.empty()) argv.push_back(exe);
    argv.push_back(nullptr);
    fprintf(stdout, "vboard: virtual reboot %zu\n", h.size() + 1);
    fflush(nullptr);
    vboard::close_inherited_descriptors();
    execv(exe, argv.data());
    _exit(71);
}
