// Command seam: every line is recorded (file and in-process query), known
// programs are simulated inside the board, unknown ones fail, nothing runs.
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "vboard/board.h"

namespace {

// Besides setting the per-binary root, fixes the process zone to UTC so that local date arguments
// mean UTC. Virtual reboot is turned off so that "reboot" is only recorded.
const bool kRoot = [] {
    const char* b = getenv("TARKA_BUILD_DIR");
    if (b) vboard::set_root(std::string(b) + "/board-roots/vboard_commands_test");
    setenv("TZ", "UTC0", 1);
    tzset();
    vboard::set_virtual_reboot(false);
    return true;
}();

std::vector<std::string> log_lines() {
    // Reads the command log that the board writes, one command per line.
    std::ifstream in(vboard::command_log_path());
    std::vector<std::string> out;
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
    return out;
}

bool board_file_exists(const char* device_path) { return plat_access(device_path, F_OK) == 0; }

class Commands : public ::testing::Test {
protected:
    // Each test starts with no recorded commands, no log file, and the board clock equal to the
    // host's.
    void SetUp() override {
        vboard::clear_commands();
        ::unlink(vboard::command_log_path().c_str());
        vboard::set_clock_offset_us(0);
    }
    // Resets the offset so that a date set by one test does not shift the next.
    void TearDown() override { vboard::set_clock_offset_us(0); }
};

TEST_F(Commands, RecordedInOrderToFileAndQuery) {
    const std::vector<std::string> lines = {"sync", "no_such_program --flag", "ls /", "killall nobody"};
    // Every line is recorded in the order run, whatever its outcome.
    for (auto& l : lines) plat_system(l.c_str());
    EXPECT_EQ(vboard::commands(), lines);
    EXPECT_EQ(log_lines(), lines);
    EXPECT_EQ(vboard::command_log_path(), vboard::root() + "/board/commands.log");
}

TEST_F(Commands, UnknownCommandsFailAndKnownOnesSucceed) {
    struct row {
        const char* line;
        int exit_code;
    };
    // 127 is the shell's "not found" code. A trailing & does not make an unknown program succeed,
    // an empty line also gives 127, and a date that cannot be parsed gives 1.
    const row rows[] = {
        {"sync", 0},
        {"ifconfig_that_does_not_exist eth0", 127},
        {"./remserial -p 0 -s \"0 raw\" /dev/ttyAMA1 &", 127},
        {"", 127},
        {"date -s not-a-date", 1},
    };
    for (const row& r : rows) {
        int status = plat_system(r.line);
        EXPECT_TRUE(WIFEXITED(status)) << r.line;
        EXPECT_EQ(WEXITSTATUS(status), r.exit_code) << r.line;
    }
    // All five lines are recorded, the empty one included.
    EXPECT_EQ(vboard::commands().size(), sizeof rows / sizeof rows[0]);
}

TEST_F(Commands, DateSetMovesOnlyTheBoardClock) {
    // time() reads the host clock and plat_time() reads the board's.
    const time_t host_before = time(nullptr);
    EXPECT_EQ(plat_system("date -s 2018.03.22-22:22:22"), 0);
    const time_t board = plat_time(nullptr);
    EXPECT_GE(board, 1521757342);  // 2018-03-22 22:22:22 UTC
    EXPECT_LE(board, 1521757342 + 2);
    struct timeval tv;
    plat_gettimeofday(&tv);
    EXPECT_NEAR(static_cast<double>(tv.tv_sec), static_cast<double>(board), 2);
    // The host clock did not move.
    EXPECT_GE(time(nullptr), host_before);
    // The board now runs behind the host, so its offset is negative.
    EXPECT_LT(vboard::clock_offset_us(), 0);
    // settimeofday through the seam moves it the same way.
    struct timeval later = {1700000000, 0};
    plat_settimeofday(&later);
    EXPECT_NEAR(static_cast<double>(plat_time(nullptr)), 1700000000.0, 2);
    EXPECT_GE(time(nullptr), host_before);

    // "-u": the time given is UTC whatever the zone of the process.
    const char* tz = getenv("TZ");
    std::string saved = tz ? tz : "";
    // CST-8 is eight hours ahead of UTC, so 09:02:03 local and 01:02:03 UTC are the same instant:
    // 1709164800 (midnight UTC) + 3723 = 1709168523.
    setenv("TZ", "CST-8", 1);
    tzset();
    EXPECT_EQ(plat_system("date -u -s 2024.02.29-01:02:03"), 0);
    EXPECT_NEAR(static_cast<double>(plat_time(nullptr)), 1709168523.0, 2);
    EXPECT_EQ(plat_system("date -s 2024.02.29-09:02:03"), 0);  // the same instant, local
    EXPECT_NEAR(static_cast<double>(plat_time(nullptr)), 1709168523.0, 2);
    // Restores the zone from the start of the test so later tests parse dates as before.
    if (tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    // A missing time fails. 1 << 8 is the raw wait status that carries exit code 1.
    EXPECT_EQ(plat_system("date -u -s"), 1 << 8);
}

TEST_F(Commands, RebootIsOnlyRecordedWhileVirtualRebootIsOff) {
    const int before = vboard::reboot_count();
    EXPECT_EQ(plat_system("reboot -f -d 0 &"), 0);
    usleep(100 * 1000);  // a scheduled restart would have happened by now
    EXPECT_EQ(vboard::reboot_count(), before);
    // Only the command line is recorded, and reboot_count stays the same.
    EXPECT_EQ(vboard::commands(), std::vector<std::string>{"reboot -f -d 0 &"});
}

TEST_F(Commands, KillallEndsSimulatedProcesses) {
    vboard::process_start("udhcpd");
    EXPECT_TRUE(vboard::process_running("udhcpd"));
    EXPECT_EQ(plat_system("killall udhcpd"), 0);
    EXPECT_FALSE(vboard::process_running("udhcpd"));
    // The first killall ended the only udhcpd, so a second one finds nothing and fails.
    EXPECT_NE(plat_system("killall udhcpd"), 0);  // no process left
}

TEST_F(Commands, RmAndLsStayInsideTheRoot) {
    FILE* f = plat_fopen("/tmp/wlan0_dhcp_ip", "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    ASSERT_TRUE(board_file_exists("/tmp/wlan0_dhcp_ip"));
    EXPECT_EQ(plat_system("rm /tmp/wlan0_dhcp_ip"), 0);
    EXPECT_FALSE(board_file_exists("/tmp/wlan0_dhcp_ip"));
    // Removing a file that no longer exists fails.
    EXPECT_NE(plat_system("rm /tmp/wlan0_dhcp_ip"), 0);
    // Paths that climb above the root, or that remove the root itself, are refused, and "/tarka"
    // survives.
    EXPECT_NE(plat_system("rm /../outside"), 0);
    EXPECT_NE(plat_system("rm -rf /"), 0);
    EXPECT_TRUE(board_file_exists("/tarka"));

    FILE* p = plat_popen("ls /", "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    EXPECT_EQ(plat_pclose(p), 0);
    EXPECT_NE(out.find("tarka\n"), std::string::npos) << out;
    EXPECT_NE(out.find("tmp\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("usr\n"), std::string::npos) << out;  // the board's root, not the host's
}

TEST_F(Commands, PopenStatusOfUnknownProgram) {
    // The stream opens even for an unknown program; the failure shows only in the status from
    // plat_pclose.
    FILE* p = plat_popen("nosuchtool --version", "r");
    ASSERT_NE(p, nullptr);
    int status = plat_pclose(p);
    EXPECT_EQ(WEXITSTATUS(status), 127);
    EXPECT_EQ(vboard::commands(), std::vector<std::string>{"nosuchtool --version"});
}

TEST(SplitCommand, Words) {
    // Words split on spaces. A quoted part becomes one word without its quotes, and spaces alone
    // give no words.
    EXPECT_EQ(vboard::split_command("reboot -f -d 2 &"), (std::vector<std::string>{"reboot", "-f", "-d", "2", "&"}));
    EXPECT_EQ(vboard::split_command("./remserial -p 23 -s \"9600 raw\" /dev/ttyAMA1 &"),
              (std::vector<std::string>{"./remserial", "-p", "23", "-s", "9600 raw", "/dev/ttyAMA1", "&"}));
    EXPECT_EQ(vboard::split_command("  "), std::vector<std::string>{});
}

}  // namespace

TEST_F(Commands, RunPassesWordsUnparsedAndRecordsThemJoined) {
    std::vector<std::string> seen;
    // The handler keeps the words it received and answers with exit code 3 and ten bytes of
    // output.
    vboard::register_command("wordcheck", [&](const std::vector<std::string>& argv, const std::string&) {
        seen = argv;
        return vboard::command_result{3, "0123456789"};
    });
    // Shell characters such as $( ), quotes, ; and & stay in the words as plain text, because no
    // shell reads them.
    const char* argv[] = {"/tmp/wordcheck", "/tmp/logo$(reboot) \"x\".png", "a;b&", nullptr};
    char out[8];
    int status = plat_run(argv, 1, out, sizeof out);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(seen, (std::vector<std::string>{argv[0], argv[1], argv[2]}));
    EXPECT_STREQ(out, "0123456");  // cut to the buffer, NUL-ended
    // The recorded line joins the words with single spaces, without adding quotes.
    const std::string line = "/tmp/wordcheck /tmp/logo$(reboot) \"x\".png a;b&";
    EXPECT_EQ(vboard::commands(), (std::vector<std::string>{line}));
    EXPECT_EQ(log_lines(), (std::vector<std::string>{line}));

    // Not waited for: started, nothing collected; unknown programs fail as with system().
    strcpy(out, "old");
    // Without waiting, the call returns 0 and leaves out empty.
    EXPECT_EQ(plat_run(argv, 0, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    const char* unknown[] = {"no_such_program", nullptr};
    EXPECT_EQ(WEXITSTATUS(plat_run(unknown, 1, nullptr, 0)), 127);
    const char* empty[] = {nullptr};
    // An empty argv fails with -1 and is not recorded. The three recorded lines are the two
    // wordcheck runs and no_such_program.
    EXPECT_EQ(plat_run(empty, 1, nullptr, 0), -1);
    EXPECT_EQ(vboard::commands().size(), 3u);
}
