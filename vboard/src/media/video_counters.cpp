// The video counters record. One writer thread rewrites the file while counters
// change, so the capture and encoder workers never wait on the disk.
#include "video_counters.h"

#include <pthread.h>
#include <stdio.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "vboard/board.h"
#include "vboard/media.h"

namespace vboard {
namespace media {
namespace {

constexpr auto kWritePeriod = std::chrono::milliseconds(100);

struct counters {
    std::mutex mutex;
    std::condition_variable cv;
    std::map<std::string, uint64_t> values;
    bool dirty = false;
    bool writer_started = false;
    std::mutex file_mutex;  // one rewrite at a time (the writer and a flush)
};

counters& st() {
    static counters* c = new counters;  // the writer thread outlives static destructors
    return *c;
}

std::string key_of(const char* unit, int chn, const char* name) {
    return std::string(unit) + "." + std::to_string(chn) + "." + name;
}

void write_file(const std::map<std::string, uint64_t>& values) {
    std::string path = video_counters_path();
    std::string tmp = path + ".tmp";
    FILE* f = ::fopen(tmp.c_str(), "we");
    if (!f) return;
    for (const auto& kv : values) fprintf(f, "%s %llu\n", kv.first.c_str(), static_cast<unsigned long long>(kv.second));
    bool ok = fflush(f) == 0;
    ok = (fclose(f) == 0) && ok;
    if (ok) ::rename(tmp.c_str(), path.c_str());
    else ::remove(tmp.c_str());
}

// Takes a copy under the lock and writes it outside, so counting never waits on
// I/O; the file lock keeps an older copy from landing after a newer one.
void write_now() {
    std::lock_guard<std::mutex> file_lock(st().file_mutex);
    std::map<std::string, uint64_t> copy;
    {
        std::lock_guard<std::mutex> lk(st().mutex);
        copy = st().values;
        st().dirty = false;
    }
    write_file(copy);
}

void writer() {
    pthread_setname_np(pthread_self(), "vb-counters");
    for (;;) {
        {
            std::unique_lock<std::mutex> lk(st().mutex);
            st().cv.wait(lk, [] { return st().dirty; });
        }
        write_now();
        std::this_thread::sleep_for(kWritePeriod);
    }
}

}  // namespace

std::string video_counters_path() { return root() + "/board/video-counters"; }

void count_video(const char* unit, int chn, const char* name, uint64_t n) {
    std::lock_guard<std::mutex> lk(st().mutex);
    st().values[key_of(unit, chn, name)] += n;
    st().dirty = true;
    if (!st().writer_started) {
        st().writer_started = true;
        std::thread(writer).detach();
    }
    st().cv.notify_all();
}

uint64_t video_count(const char* unit, int chn, const char* name) {
    std::lock_guard<std::mutex> lk(st().mutex);
    auto it = st().values.find(key_of(unit, chn, name));
    return it == st().values.end() ? 0 : it->second;
}

void flush_video_counters() { write_now(); }

void clear_video_counters() {
    bool had;
    {
        std::lock_guard<std::mutex> lk(st().mutex);
        had = !st().values.empty();
        st().values.clear();
    }
    if (had) write_now();
}

}  // namespace media
}  // namespace vboard
