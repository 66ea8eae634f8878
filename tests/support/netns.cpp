/*
 * Runs in two passes over the same process. On the first pass, when no marker names this pid, it
 * rebuilds the command line from /proc/self/cmdline and execs unshare -n with this program's path,
 * so it never returns unless that path cannot be read. On the second pass, inside the new
 * namespace, it brings loopback up with multicast and routes the multicast range over it.
 */
#include "netns.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace deltest {

bool isolate_in_netns() {
    const char* mark = getenv("TARKA_TEST_NETNS");
    const std::string pid = std::to_string(getpid());
    if (!mark || pid != mark) {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> args;
        for (size_t pos = 0; pos < all.size();) {
            size_t end = all.find('\0', pos);
            if (end == std::string::npos) end = all.size();
            args.push_back(all.substr(pos, end - pos));
            pos = end + 1;
        }
        std::vector<char*> argv;
        static const char unshare_name[] = "unshare", net[] = "-n";
        char self[4096];
        ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
        if (len <= 0) return false;
        self[len] = 0;
        argv.push_back(const_cast<char*>(unshare_name));
        argv.push_back(const_cast<char*>(net));
        argv.push_back(self);
        // argv[0] is replaced by the resolved executable path, and the other arguments are passed
        // on unchanged.
        for (size_t i = 1; i < args.size(); ++i) argv.push_back(&args[i][0]);
        argv.push_back(nullptr);
        // unshare execs in place: the pid stays the same on the other side.
        setenv("TARKA_TEST_NETNS", pid.c_str(), 1);
        execvp("unshare", argv.data());
        perror("unshare");
        _exit(2);
    }
    // Either network step failing makes the whole call return false.
    if (system("ip link set lo up multicast on") != 0) return false;
    if (system("ip route add 224.0.0.0/4 dev lo src 127.0.0.1 2>/dev/null") != 0) return false;
    return true;
}

}  // namespace deltest
