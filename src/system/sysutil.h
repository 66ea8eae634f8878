// Small system utilities: CPU and memory load, process start time and time
// texts, the executable's folder, whole-file reads, line splitting and the two
// device-reboot helpers. Everything reaches the system through the platform seams.
#pragma once

#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

// ---- CPU and memory -----------------------------------------------------------
// Parses the first line of a "/proc/stat" text. Counters are 64-bit: a host's
// jiffy counters pass 2^31 within weeks. Returns false (and writes neither output)
// when the text holds no "cpu"; otherwise *busy = user + nice + system + iowait +
// irq + softirq and *idle = idle, counters that are missing counting as 0.
bool parse_cpu_times(const char* text, int64_t* busy, int64_t* idle);
// One sample of "/proc/stat"; writes nothing when it cannot be opened.
void read_cpu_times(int64_t* busy, int64_t* idle);
// Folds one sample into the load: the first non-zero sample is only stored,
// later ones set the percentage of busy time since the previous sample.
void cpu_usage_feed(int64_t busy, int64_t idle);
// Takes a sample and feeds it (the timer thread, every 5 seconds).
void cpu_usage_update();
int32_t cpu_usage();
// MemTotal and the third line of "/proc/meminfo" in kB; neither is written when
// the file cannot be opened.
void read_meminfo(uint32_t* free_kb, uint32_t* total_kb);

// ---- time -----------------------------------------------------------------------
time_t mark_start_time();
time_t start_time();
int32_t uptime_s();
// The time texts live in a buffer of the calling thread, overwritten by that
// thread's next call of the same function.
const char* uptime_text();              // "YYYY-MM-DD hh:mm:ss" counted from 1970
const char* local_time_text();          // "2024-05-06 07:08:09"
const char* local_time_weekday_text();  // date, GBK weekday name, time
const char* local_clock_text();         // "07:08:09"
const char* weekday_name(int wday);     // GBK; 0 and out-of-range give Sunday
// Local hour * 60 + minute, or -1 while the clock is not set (before June 2018).
int minute_of_day();

// ---- files --------------------------------------------------------------------
std::string read_exe_dir();
std::string exe_dir();
std::string file_to_string(const char* path);
// Appends the lines of the bytes (LF ends a line, a CR before it is dropped).
void split_lines(const uint8_t* bytes, uint32_t count, std::vector<std::string>& lines);

// ---- command output -------------------------------------------------------------
// Runs the command for reading and appends all it writes to `text`, in reads of up
// to 1024 bytes; `text` stays as it was when the command cannot start.
void popen_capture(const std::string& command, std::string& text);
// The text between the first `key` and the first "\n" after it; `value` stays as
// it was when either is missing.
void value_after(const std::string& text, const std::string& key, std::string& value);

// ---- device control -----------------------------------------------------------
void stop_wifi_daemons();
// Both return at once; the forced reboot follows 2 (soon) or 6 (later) seconds on.
void reboot_soon();
void reboot_later();
