// Command seam: system()/popen() of the system. Nothing is executed on the host:
// every line is recorded, and the programs the system depends on are simulated.
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <deque>

#include <fnmatch.h>
#include <ftw.h>
#include <map>
#include <mutex>
#include <set>

#include "platform/platform.h"
#include "vboard/board.h"
#include "board_disks.h"
#include "board_internal.h"

namespace vboard {
namespace {

// One recursive mutex guards the record, handlers, processes and popen statuses. Recursion is
// needed because, for example, process_start calls process_running under the lock.
struct state {
    std::recursive_mutex mutex;
    // Every recorded command line in order, trimmed to the newest record_limit() entries.
    std::deque<std::string> lines;
    std::map<std::string, command_handler> handlers;
    // Simulated processes by pid, in start order: (name, command line).
    std::map<int, std::pair<std::string, std::string>> processes;
    // Pids only grow from 3000, so a killed pid is never handed out again.
    int next_pid = 3000;
    // Wait status per stream: plat_popen stores it, and plat_pclose returns and removes it.
    std::map<FILE*, int> popen_status;
};

state& s() {
    static state* st = new state;
    return *st;
}

command_result ok(std::string out = "") { return {0, std::move(out)}; }
command_result fail(int code, std::string out = "") { return {code, std::move(out)}; }

std::string basename_of(const std::string& p) {
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// nftw callback. With FTW_DEPTH, children are removed before their directory, so remove() finds
// each directory empty. A nonzero return stops the walk.
int remove_tree_entry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

// "date -s 2018.03.22-22:22:22" (and "date -s YYYY-MM-DD hh:mm:ss"): moves the board clock;
// "date -u -s ..." reads the time as UTC.
command_result sim_date(const std::vector<std::string>& a, const std::string&) {
    // Plain "date" prints the board time in the local zone.
    if (a.size() == 1) {
        time_t now = plat_time(nullptr);
        char buf[64];
        struct tm tmv;
        localtime_r(&now, &tmv);
        strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Z %Y\n", &tmv);
        return ok(buf);
    }
    // "-u" before "-s": the given time is UTC, not the board's local time.
    const bool utc = a[1] == "-u";
    // This local s shadows the state accessor s() within this function. With "-u", the "-s" must
    // be the third word.
    const size_t s = utc ? 2 : 1;
    if (a.size() < s + 2 || a[s] != "-s") return fail(1);
    std::string text = a[s + 1];
    // The remaining words are joined with spaces. For example, "date -s 2018-03-22 22:22:22" gives
    // "2018-03-22 22:22:22": it fails the first format and matches the second. Text left over
    // after a format counts as a failure.
    for (size_t i = s + 2; i < a.size(); ++i) text += " " + a[i];
    struct tm tmv;
    memset(&tmv, 0, sizeof tmv);
    const char* end = strptime(text.c_str(), "%Y.%m.%d-%H:%M:%S", &tmv);
    if (!end || *end) {
        memset(&tmv, 0, sizeof tmv);
        end = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tmv);
    }
    if (!end || *end) return fail(1, "date: invalid date\n");
    // -1 lets mktime decide daylight saving for the given date.
    tmv.tm_isdst = -1;
    // Local time is the zone of the board's "/etc/TZ", as the device's C library
    // reads it; the process zone only when the board has none.
    long east = 0;
    // When board_zone_offset yields an offset, the text is read as UTC and the offset is
    // subtracted. For example, an offset of 3600 turns 12:00 into 11:00 UTC. Only without a board
    // zone does mktime use the process zone.
    time_t target = utc                       ? timegm(&tmv)
                    : board_zone_offset(east) ? timegm(&tmv) - east
                                              : mktime(&tmv);
    // Whole seconds only. Going through plat_settimeofday means a held clock stays held, at the
    // new time.
    struct timeval tv = {target, 0};
    plat_settimeofday(&tv);
    return ok();
}

command_result sim_reboot(const std::vector<std::string>& a, const std::string&) {
    int delay = 0;
    // The last "-d N" wins; a non-number gives 0, and a trailing "-d" with no value is ignored.
    for (size_t i = 1; i + 1 < a.size(); ++i)
        if (a[i] == "-d") delay = atoi(a[i + 1].c_str());
    schedule_reboot(delay);
    return ok();
}

command_result sim_killall(const std::vector<std::string>& a, const std::string&) {
    if (a.size() < 2) return fail(1);
    std::lock_guard<std::recursive_mutex> lk(s().mutex);
    bool any = false;
    for (size_t i = 1; i < a.size(); ++i) {
        if (a[i][0] == '-') continue;
        // Every simulated process whose name matches a non-option word is removed. Exit 1 when
        // none matched.
        for (auto it = s().processes.begin(); it != s().processes.end();) {
            if (it->second.first == a[i]) {
                it = s().processes.erase(it);
                any = true;
            } else {
                ++it;
            }
        }
    }
    return any ? ok() : fail(1, "");
}

// The shell's globbing of a word's last component ("/tarka/logo*.*"): the
// matching device paths, sorted; the word itself when it has no pattern or
// nothing matches (as sh passes an unmatched pattern on).
std::vector<std::string> expand_word(const std::string& word) {
    // Only the last component is globbed. Without a slash, "." is searched and bare names are
    // returned. "/tarka/logo*.*" searches "/tarka/" for "logo*.*" and returns full paths. Names
    // starting with '.' never match.
    size_t slash = word.rfind('/');
    std::string dir = slash == std::string::npos ? "." : word.substr(0, slash + 1);
    std::string pattern = slash == std::string::npos ? word : word.substr(slash + 1);
    if (pattern.find_first_of("*?[") == std::string::npos) return {word};
    std::vector<std::string> out;
    if (DIR* d = plat_opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d))
            if (e->d_name[0] != '.' && fnmatch(pattern.c_str(), e->d_name, 0) == 0)
                out.push_back((slash == std::string::npos ? "" : dir) + e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    if (out.empty()) out.push_back(word);
    return out;
}

// "cp SRC DST": one regular file, inside the root.
command_result sim_cp(const std::vector<std::string>& a, const std::string&) {
    // Exactly two operands and no options. A failed write or close gives exit 1.
    if (a.size() != 3) return fail(1);
    FILE* in = plat_fopen(a[1].c_str(), "rb");
    if (!in) return fail(1, "cp: can't stat '" + a[1] + "': No such file or directory\n");
    FILE* out = plat_fopen(a[2].c_str(), "wb");
    if (!out) {
        fclose(in);
        return fail(1);
    }
    char buf[8192];
    size_t n;
    bool ok_all = true;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0)
        ok_all &= fwrite(buf, 1, n, out) == n;
    fclose(in);
    ok_all &= fclose(out) == 0;
    return ok_all ? ok() : fail(1);
}

command_result sim_rm(const std::vector<std::string>& args, const std::string&) {
    bool force = false, recursive = false;
    int rc = 0;
    std::vector<std::string> a;
    for (const std::string& w : args)
        for (const std::string& x : a.empty() ? std::vector<std::string>{w} : expand_word(w)) a.push_back(x);
    for (size_t i = 1; i < a.size(); ++i) {
        const std::string& w = a[i];
        if (w[0] == '-') {
            force |= w.find('f') != std::string::npos;
            recursive |= w.find('r') != std::string::npos || w.find('R') != std::string::npos;
            continue;
        }
        std::string host;
        // A path that does not map, or that maps to the root itself, is refused with exit 1 while
        // the other words are still handled.
        if (!map_path(w, host, true) || host == root()) {
            rc = 1;
            continue;
        }
        // FTW_PHYS removes links rather than following them. -f only hides ENOENT; other failures
        // still give exit 1.
        int r = recursive ? nftw(host.c_str(), remove_tree_entry, 16, FTW_DEPTH | FTW_PHYS) : ::unlink(host.c_str());
        if (r != 0 && !(force && errno == ENOENT)) rc = 1;
    }
    return rc ? fail(rc) : ok();
}

command_result sim_ls(const std::vector<std::string>& a, const std::string&) {
    // The last word is the directory, "/tmp" by default. Names are printed sorted, one per line,
    // without dot entries. Exit 2 when the directory cannot be opened.
    std::string dir = a.size() > 1 ? a.back() : "/tmp";
    DIR* d = plat_opendir(dir.c_str());
    if (!d) return fail(2);
    std::vector<std::string> names;
    while (struct dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    std::string out;
    for (auto& n : names) out += n + "\n";
    return ok(out);
}

void install_defaults() {
    auto& h = s().handlers;
    // Runs only while the map is empty. register_command calls this first, so a custom handler
    // replaces a default instead of keeping the defaults from ever being installed. Later entries
    // replace earlier ones with the same name.
    if (!h.empty()) return;
    h["date"] = sim_date;
    h["reboot"] = sim_reboot;
    h["sync"] = [](const std::vector<std::string>&, const std::string&) { return ok(); };
    h["killall"] = sim_killall;
    h["rm"] = sim_rm;
    h["cp"] = sim_cp;
    h["ls"] = sim_ls;
    add_net_commands(h);
    add_upload_commands(h);
    add_disk_commands(h);
    add_process_commands(h);
    add_wifi_commands(h);
    // Register writes of the pin set-up: recorded, nothing to change on the board.
    h["vxmm"] = [](const std::vector<std::string>&, const std::string&) { return ok(); };
}

void append_log(const std::string& line) {
    std::string path = command_log_path();
    // "e" sets close-on-exec. The file is opened per line, so it can be removed or read between
    // commands.
    FILE* f = ::fopen(path.c_str(), "ae");
    if (!f) return;
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
}

}  // namespace

// Quotes group words and are dropped, with no escapes; an unclosed quote runs to the end. "" gives
// an empty word. "&" is a word of its own only at a word start: "sleep 5 &" gives sleep, 5, &,
// while "a&" stays one word.
std::vector<std::string> split_command(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    bool in_word = false;
    char quote = 0;
    for (char c : line) {
        if (quote) {
            if (c == quote) quote = 0;
            else cur += c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            in_word = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (in_word) out.push_back(cur);
            cur.clear();
            in_word = false;
        } else if (c == '&' && !in_word) {
            out.push_back("&");
        } else {
            cur += c;
            in_word = true;
        }
    }
    if (in_word) out.push_back(cur);
    return out;
}

void register_command(const std::string& program, command_handler handler) {
    std::lock_guard<std::recursive_mutex> lk(s().mutex);
    install_defaults();
    // Lookup uses the basename of the first word, so "/bin/date" finds the handler registered as
    // "date".
    s().handlers[program] = std::move(handler);
}

std::vector<std::string> commands() {
    std::lock_guard<std::recursive_mutex> lk(s().mutex);
    return std::vector<std::string>(s().lines.begin(), s().lines.end());
}

void clear_commands() {
    std::lock_guard<std::recursive_mutex> lk(s().mutex);
    s().lines.clear();
}

std::string command_log_path() { return root() + "/board/commands.log"; }

void process_start(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lk(s().mutex);
    // Adds a process only when none of that name exists, with the name as its command line. The
    // overload below always adds one, even for a duplicate name.
    if (!process_running(name)) s().processes[s().next_pid++] = {name, name};
}

int process_start(const std::string& name, const std::string& command_line) {
    std::lock_guard<std::recursive_mutex> lk(s().mutex);
    const int pid = s().next_pid++;
    s().processes[pid] = {name, command_line};
    return pid;
}

bool process_running(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lk(s().mutex);
    for (const auto& p : s().processes)
        if (p.second.first == name) return true;
    return false;
}

std::vector<std::pair<int, std::string>> process_list() {
    std::lock_guard<std::recursive_mutex> lk(s().mutex);
    std::vector<std::pair<int, std::string>> out;
    for (const auto& p : s().processes) out.emplace_back(p.first, p.second.second);
    return out;
}

bool process_kill(int pid) {
    std::lock_guard<std::recursive_mutex> lk(s().mutex);
    // False when the pid is unknown.
    return s().processes.erase(pid) != 0;
}

namespace {

command_result run_words(std::vector<std::string> argv, const std::string& line, bool drop_background) {
    command_handler h;
    // Read before taking the lock, because it reads the board file.
    size_t limit = record_limit();
    {
        std::lock_guard<std::recursive_mutex> lk(s().mutex);
        install_defaults();
        // The line is recorded and logged even when no handler exists; then 127 is returned, as a
        // shell does for an unknown program.
        s().lines.push_back(line);
        trim_record(s().lines, limit);
        append_log(line);
        if (!argv.empty()) {
            auto it = s().handlers.find(basename_of(argv[0]));
            if (it != s().handlers.end()) h = it->second;
        }
    }
    // The handler was copied under the lock and runs outside it, so other threads are not blocked
    // while it works.
    if (!h) return fail(127, "");
    // A trailing "&" is dropped only for shell lines; the command still runs to completion before
    // returning.
    if (drop_background && !argv.empty() && argv.back() == "&") argv.pop_back();
    return h(argv, line);
}

}  // namespace

// Records and logs a line without running anything.
void record_line(const std::string& line) {
    size_t limit = record_limit();
    std::lock_guard<std::recursive_mutex> lk(s().mutex);
    s().lines.push_back(line);
    trim_record(s().lines, limit);
    append_log(line);
}

command_result run_command(const std::string& line) { return run_words(split_command(line), line, true); }

command_result run_argv(const std::vector<std::string>& argv) {
    std::string line;
    // The words are joined with single spaces for the record only.
    for (const std::string& w : argv) line += (line.empty() ? "" : " ") + w;
    // The words go to the handler as they are: a word holding blanks or quotes
    // stays one word, as exec would pass it.
    return run_words(argv, line, false);
}

}  // namespace vboard

extern "C" {

int plat_system(const char* command) {
    if (!command) return 0;  // "is a shell available": none to offer
    vboard::command_result r = vboard::run_command(command);
    // The exit code goes in bits 8 to 15, as a wait status does, so 127 becomes 32512. Codes above
    // 255 wrap: 256 gives 0.
    return (r.exit_code & 0xff) << 8;
}

FILE* plat_popen(const char* command, const char* mode) {
    if (!command || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    vboard::command_result r = vboard::run_command(command);
    // The reader gets the simulated output through an anonymous memory file.
    int fd = memfd_create("vboard-popen", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    // For "w" nothing is written here. The command has already run, so what the caller writes is
    // discarded when the stream is closed.
    if (mode[0] == 'r') {
        size_t off = 0;
        while (off < r.output.size()) {
            ssize_t n = ::write(fd, r.output.data() + off, r.output.size() - off);
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
        // Rewinds so the reader starts at the first byte of the output.
        lseek(fd, 0, SEEK_SET);
    }
    FILE* f = fdopen(fd, mode[0] == 'r' ? "r" : "w");
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lk(vboard::s().mutex);
    vboard::s().popen_status[f] = (r.exit_code & 0xff) << 8;
    return f;
}

int plat_run(const char* const argv[], int wait, char* out, size_t len) {
    // The command runs even when wait is 0, but then its output is not copied and 0 is returned.
    // Output is cut to len-1 bytes plus a NUL.
    if (out && len) out[0] = 0;
    if (!argv || !argv[0]) {
        errno = EINVAL;
        return -1;
    }
    std::vector<std::string> words;
    for (size_t i = 0; argv[i]; ++i) words.push_back(argv[i]);
    vboard::command_result r = vboard::run_argv(words);
    if (!wait) return 0;
    if (out && len) {
        size_t n = std::min(r.output.size(), len - 1);
        memcpy(out, r.output.data(), n);
        out[n] = 0;
    }
    return (r.exit_code & 0xff) << 8;
}

int plat_pclose(FILE* f) {
    if (!f) {
        errno = ECHILD;
        return -1;
    }
    int status = -1;
    {
        std::lock_guard<std::recursive_mutex> lk(vboard::s().mutex);
        auto it = vboard::s().popen_status.find(f);
        if (it != vboard::s().popen_status.end()) {
            status = it->second;
            vboard::s().popen_status.erase(it);
        }
    }
    // A stream not opened by plat_popen is still closed, and the call then returns -1 with ECHILD.
    fclose(f);
    if (status < 0) errno = ECHILD;
    return status;
}

}  // extern "C"
