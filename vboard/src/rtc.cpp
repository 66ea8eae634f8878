// "/dev/vx_rtc": the board's hardware clock. It keeps local time of its own,
// apart from the board's system clock: set by VX_RTC_SET_TIME only, running in
// real time, and kept in "<root>/board/rtc_offset" across virtual reboots.
// Board file keys: "rtc.time" ("YYYY-MM-DD hh:mm:ss", local) sets it whenever the
// value changes; "rtc = 0" removes the node; "rtc.read_fail" and "rtc.write_fail"
// fail the two commands with EIO.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "board_internal.h"

namespace vboard {
namespace {

// The driver's record: seven 32-bit words, weekday last.
struct rtc_record {
    int32_t year, month, day, hour, minute, second, weekday;
};
static_assert(sizeof(rtc_record) == 28, "rtc record size");
constexpr unsigned long kRtcRead = _IOR('p', 9, rtc_record);
constexpr unsigned long kRtcSet = _IOW('p', 10, rtc_record);

struct rtc_state {
    std::mutex mutex;
    bool loaded = false;
    std::string loaded_root;
    std::string applied_key;
    long offset = 0;  // RTC local seconds (read as UTC) minus the host's UTC seconds
};

rtc_state& st() {
    static rtc_state* s = new rtc_state;
    return *s;
}

std::string offset_path() { return root() + "/board/rtc_offset"; }

void save_offset(long offset) {
    FILE* f = ::fopen(offset_path().c_str(), "we");
    if (!f) return;
    fprintf(f, "%ld\n", offset);
    fclose(f);
}

bool parse_local(const std::string& text, time_t& as_utc) {
    struct tm tmv;
    memset(&tmv, 0, sizeof tmv);
    const char* end = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tmv);
    if (!end || *end) return false;
    as_utc = timegm(&tmv);
    return true;
}

// Brings the offset up to date with the root, the saved file and the board key.
// Caller holds the mutex.
void refresh(rtc_state& s) {
    const std::string r = root();
    if (!s.loaded || s.loaded_root != r) {
        s.loaded = true;
        s.loaded_root = r;
        s.applied_key.clear();
        long east = 0;
        board_zone_offset(east);
        s.offset = east;
        FILE* f = ::fopen(offset_path().c_str(), "re");
        if (f) {
            long v = 0;
            if (fscanf(f, "%ld", &v) == 1) s.offset = v;
            fclose(f);
        }
    }
    const std::string key = setting("rtc.time");
    time_t t = 0;
    if (!key.empty() && key != s.applied_key && parse_local(key, t)) {
        s.applied_key = key;
        s.offset = static_cast<long>(t - ::time(nullptr));
        save_offset(s.offset);
    }
}

class rtc_node : public device_driver {
public:
    int open(device_file&) override {
        if (setting_int("rtc", 1) == 0) {
            errno = ENOENT;
            return -1;
        }
        return 0;
    }
    int ioctl(device_file&, unsigned long request, void* arg) override {
        if ((request != kRtcRead && request != kRtcSet) || !arg) {
            errno = ENOTTY;
            return -1;
        }
        if (setting_int(request == kRtcRead ? "rtc.read_fail" : "rtc.write_fail", 0) != 0) {
            errno = EIO;
            return -1;
        }
        rtc_state& s = st();
        std::lock_guard<std::mutex> lk(s.mutex);
        refresh(s);
        rtc_record rec;
        if (request == kRtcSet) {
            memcpy(&rec, arg, sizeof rec);
            struct tm tmv;
            memset(&tmv, 0, sizeof tmv);
            tmv.tm_year = rec.year - 1900;
            tmv.tm_mon = rec.month - 1;
            tmv.tm_mday = rec.day;
            tmv.tm_hour = rec.hour;
            tmv.tm_min = rec.minute;
            tmv.tm_sec = rec.second;
            s.offset = static_cast<long>(timegm(&tmv) - ::time(nullptr));
            save_offset(s.offset);
            return 0;
        }
        const time_t now = ::time(nullptr) + s.offset;
        struct tm tmv;
        gmtime_r(&now, &tmv);
        rec = {tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec, tmv.tm_wday};
        memcpy(arg, &rec, sizeof rec);
        return 0;
    }
};

}  // namespace

bool board_zone_offset(long& east_seconds) {
    FILE* f = ::fopen((root() + "/etc/TZ").c_str(), "re");
    if (!f) return false;
    char buf[64] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    // Name of three or more letters, then [+-]hh[:mm[:ss]], west of UTC positive.
    const char* p = buf;
    int letters = 0;
    while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) ++p, ++letters;
    if (letters < 3) return false;
    int sign = 1;
    if (*p == '+' || *p == '-') sign = *p++ == '-' ? -1 : 1;
    if (*p < '0' || *p > '9') return false;
    long parts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (*p != ':') break;
            ++p;
        }
        if (*p < '0' || *p > '9') return false;
        while (*p >= '0' && *p <= '9') parts[i] = parts[i] * 10 + (*p++ - '0');
    }
    while (*p == '\n' || *p == '\r' || *p == ' ') ++p;
    if (*p) return false;  // daylight-saving rules: not a zone this board models
    east_seconds = -sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]);
    return true;
}

void install_rtc() { register_device("/dev/vx_rtc", std::make_shared<rtc_node>()); }

}  // namespace vboard
