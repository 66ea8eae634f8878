// Processes and reachability as the board runs them: "ps" (also piped through
// grep filters, as one line), "ntpd" started in the background, "ping" whose
// exit code per target comes from the board file key "ping.<target>" (default 1:
// nothing answers).
#include <stdio.h>

#include <string>
#include <vector>

#include "board_internal.h"

namespace vboard {
namespace {

// "ps | grep A | grep -v B": the words after each "|" are one filter.
bool keep_line(const std::string& text, const std::vector<std::vector<std::string>>& filters) {
    for (const auto& f : filters) {
        if (f.empty() || f[0] != "grep") continue;
        const bool invert = f.size() > 2 && f[1] == "-v";
        const std::string& pattern = f.back();
        if ((text.find(pattern) != std::string::npos) == invert) return false;
    }
    return true;
}

command_result sim_ps(const std::vector<std::string>& a, const std::string&) {
    std::vector<std::vector<std::string>> filters;
    for (size_t i = 1; i < a.size(); ++i) {
        if (a[i] == "|") filters.emplace_back();
        else if (!filters.empty()) filters.back().push_back(a[i]);
    }
    std::vector<std::string> lines = {"  PID USER       VSZ STAT COMMAND\n"};
    for (const auto& p : process_list()) {
        char head[64];
        snprintf(head, sizeof head, "%5d root      1024 S    ", p.first);
        lines.push_back(head + p.second + "\n");
    }
    std::string out;
    for (const std::string& l : lines)
        if (keep_line(l, filters)) out += l;
    return {0, out};
}

command_result sim_ntpd(const std::vector<std::string>& a, const std::string&) {
    std::string line;
    for (const std::string& w : a) line += (line.empty() ? "" : " ") + w;
    process_start("ntpd", line);
    return {0, ""};
}

command_result sim_ping(const std::vector<std::string>& a, const std::string&) {
    if (a.size() < 2) return {1, ""};
    return {static_cast<int>(setting_int("ping." + a[1], 1)), ""};
}

}  // namespace

void add_process_commands(std::map<std::string, command_handler>& h) {
    h["ps"] = sim_ps;
    h["ntpd"] = sim_ntpd;
    h["ping"] = sim_ping;
}

}  // namespace vboard
