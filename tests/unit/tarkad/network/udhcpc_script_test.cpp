// The DHCP client's event script the device carries, run by sh with its files
// moved under a scratch folder: the four result files as the network set-up
// reads them.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Reads a whole file as bytes. A file that cannot be opened gives "<missing>", so a failed
// comparison shows it was never written.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class UdhcpcScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* build = getenv("TARKA_BUILD_DIR");
        const char* source = getenv("TARKA_SOURCE_DIR");
        ASSERT_TRUE(build && source);
        script = std::string(source) + "/device-files/tmp/udhcpc.script";
        // The scratch folder is named by the process id and emptied first. Leftovers from an
        // earlier run or another process then cannot affect the result files.
        prefix = std::string(build) + "/test-boards/udhcpc-script-" + std::to_string(getpid());
        std::filesystem::remove_all(prefix);
        std::filesystem::create_directories(prefix + "/tmp");
    }
    void TearDown() override { std::filesystem::remove_all(prefix); }

    // sh SCRIPT EVENT with the lease in the environment, as udhcpc passes it.
    int run(const std::string& event, const std::vector<std::string>& lease)
    {
        // The child gets only PATH, UDHCPC_PREFIX pointing at the scratch folder, and the lease
        // variables. The strings in env must outlive posix_spawn, which they do as locals of this
        // call.
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "UDHCPC_PREFIX=" + prefix};
        env.insert(env.end(), lease.begin(), lease.end());
        std::vector<char*> envp, argv;
        for (std::string& e : env)
            envp.push_back(&e[0]);
        envp.push_back(nullptr);
        std::string sh = "/bin/sh";
        std::string ev = event;
        argv = {&sh[0], &script[0], &ev[0], nullptr};
        pid_t pid;
        if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), envp.data()) != 0)
            return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        // Returns the script's exit status, or -1 if spawning failed or sh did not exit normally.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string result(const char* name) { return slurp(prefix + "/tmp/eth0_dhcp_" + name); }

    std::string script, prefix;
};

TEST_F(UdhcpcScript, BoundWritesFourLineEndedFilesAndLeavesNoTemporaries)
{
    ASSERT_EQ(run("bound", {"interface=eth0", "ip=10.0.0.5", "subnet=255.255.255.0", "router=10.0.0.1 10.0.0.254",
                            "dns=10.0.0.2 10.0.0.3"}),
              0);
    EXPECT_EQ(result("ip"), "10.0.0.5\n");
    EXPECT_EQ(result("mask"), "255.255.255.0\n");
    // Of two routers only the first is kept, while both DNS servers are written, one per line.
    EXPECT_EQ(result("route"), "10.0.0.1\n");
    EXPECT_EQ(result("dns"), "10.0.0.2\n10.0.0.3\n");
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(prefix + "/tmp")) {
        // A name starting with '.' counts as a temporary file left behind.
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
        ++files;
    }
    EXPECT_EQ(files, 4u);

    // A renewal replaces the values; other events leave them.
    ASSERT_EQ(run("renew", {"interface=eth0", "ip=10.0.0.6", "subnet=255.255.0.0", "router=", "dns=10.0.0.9"}), 0);
    EXPECT_EQ(result("ip"), "10.0.0.6\n");
    EXPECT_EQ(result("mask"), "255.255.0.0\n");
    // An empty router value still yields a file holding just a line end.
    EXPECT_EQ(result("route"), "\n");
    EXPECT_EQ(result("dns"), "10.0.0.9\n");
    // deconfig leaves the files of the last renewal in place.
    ASSERT_EQ(run("deconfig", {"interface=eth0"}), 0);
    EXPECT_EQ(result("ip"), "10.0.0.6\n");
}

} // namespace
