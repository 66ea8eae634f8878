// disk_writer::push on the calling thread (the TS muxer's): p50 and p99 of one
// 1316-byte piece with a board disk that answers at once, and with one whose
// every write takes 200 ms. The caller must not feel the disk: the p99 ratio
// should stay near 1.
#include <filesystem>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "storage/disk_writer.h"
#include "storage/record_control.h"
#include "storage/storage.h"
#include "config/settings.h"
#include "vboard/board.h"

namespace {

struct figures {
    double p50_us, p99_us;
};

figures run(int pieces) {
    std::vector<uint8_t> piece(1316, 0x47);
    std::vector<double> us;
    us.reserve(pieces);
    for (int i = 0; i < pieces; ++i) {
        piece[1] = static_cast<uint8_t>(i);
        auto t0 = std::chrono::steady_clock::now();
        disk_writer::push(0, piece.data(), static_cast<uint32_t>(piece.size()));
        auto t1 = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

bool wait_for(const uint32_t& flag, uint32_t want) {
    for (int i = 0; i < 20000 && __atomic_load_n(&flag, __ATOMIC_RELAXED) != want; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    return flag == want;
}

}  // namespace

int main() {
    char cwd[4096];
    std::string root = std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/board-roots/disk_writer_bench";
    vboard::set_root(root);
    std::error_code ec;
    std::filesystem::remove_all(root + "/.board", ec);  // the bench's own folder
    vboard::set_setting("usb_disk", "vfat");
    vboard::set_setting("usb_disk.size_mb", "100000");
    vboard::set_setting("usb_disk.free_mb", "100000");
    g_settings.groups[0].streams[0].http_ts_enable = 1;
    storage_init();  // mounts and starts the writer thread
    record_request(1);
    if (!wait_for(g_settings.recording, 1)) {
        std::fprintf(stderr, "recording did not start\n");
        return 1;
    }
    const int pieces = 5000;  // 6.6 MB: below the queue's bound
    figures fast = run(pieces);
    while (disk_writer::instance().queued_bytes() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    vboard::set_setting("usb_disk.write_delay_ms", "200");
    figures slow = run(pieces);
    std::printf("disk_writer::push, %d pieces of 1316 bytes\n", pieces);
    std::printf("%-22s %10s %10s\n", "disk", "p50 us", "p99 us");
    std::printf("%-22s %10.2f %10.2f\n", "no delay", fast.p50_us, fast.p99_us);
    std::printf("%-22s %10.2f %10.2f\n", "write_delay_ms = 200", slow.p50_us, slow.p99_us);
    std::printf("p99 ratio (delay / none): %.2f\n", slow.p99_us / fast.p99_us);
    std::fflush(stdout);
    _exit(0);  // the writer is still sleeping in its slow writes
}
