// The reboot helpers run their command lines through the command seam: the board
// records them in order and executes nothing. Trap scripts first on PATH would
// leave a marker if anything reached a shell or the host's programs.
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "system/sysutil.h"
#include "platform/platform.h"
#include "vboard/board.h"

namespace {

std::string build_dir() {
    const char* b = getenv("TARKA_BUILD_DIR");
    return b ? b : ".";
}

const bool kBoardRoot = [] {
    vboard::set_root(build_dir() + "/board-roots/host_untouched_test");
    return true;
}();

class HostUntouched : public ::testing::Test {
protected:
    std::string traps = build_dir() + "/host-untouched/bin";
    std::string markers = build_dir() + "/host-untouched/markers";
    std::string old_path;

    void SetUp() override {
        ASSERT_EQ(system(("rm -rf '" + build_dir() + "/host-untouched' && mkdir -p '" + traps + "' '" + markers +
                          "'").c_str()),
                  0);
        for (const char* prog : {"reboot", "sync", "killall", "ls", "rm", "date"}) {
            std::string path = traps + "/" + prog;
            std::ofstream(path) << "#!/bin/sh\necho \"$0 $*\" > '" << markers << "/" << prog << "'\nexit 0\n";
            chmod(path.c_str(), 0755);
        }
        const char* p = getenv("PATH");
        old_path = p ? p : "";
        setenv("PATH", (traps + ":" + old_path).c_str(), 1);
        vboard::set_virtual_reboot(false);
        vboard::clear_commands();
    }
    void TearDown() override { setenv("PATH", old_path.c_str(), 1); }

    std::vector<std::string> marker_files() {
        std::vector<std::string> out;
        DIR* d = opendir(markers.c_str());
        if (!d) return out;
        while (struct dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(e->d_name);
        closedir(d);
        return out;
    }
};

TEST_F(HostUntouched, TrapScriptsWork) {
    // The traps themselves fire when really run, so an empty marker folder means something.
    ASSERT_EQ(system("sync"), 0);
    EXPECT_EQ(marker_files(), std::vector<std::string>{"sync"});
}

TEST_F(HostUntouched, RebootHelpersAreRecordedInOrderAndNothingRuns) {
    const long log_size_before = [] {
        struct stat st;
        return stat(vboard::command_log_path().c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0L;
    }();
    reboot_soon();
    reboot_later();
    plat_system("date -s 2018.03.22-22:22:22");
    const std::vector<std::string> wifi = {"killall udhcpd", "killall hostapd", "killall wpa_supplicant",
                                           "rm /tmp/wlan0_dhcp_ip"};
    std::vector<std::string> want = wifi;
    for (const char* c : {"sync", "ls /", "reboot -f -d 2 &"}) want.push_back(c);
    want.insert(want.end(), wifi.begin(), wifi.end());
    for (const char* c : {"sync", "ls /", "reboot -f -d 6 &", "date -s 2018.03.22-22:22:22"}) want.push_back(c);
    EXPECT_EQ(vboard::commands(), want);

    // The same lines, in order, at the end of the board's command record.
    std::ifstream log(vboard::command_log_path());
    log.seekg(log_size_before);
    std::vector<std::string> logged;
    std::string line;
    while (std::getline(log, line)) logged.push_back(line);
    EXPECT_EQ(logged, want);

    EXPECT_TRUE(marker_files().empty());
    vboard::set_clock_offset_us(0);
}

}  // namespace
