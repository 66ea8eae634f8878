// The overlay's cost on the board, with every stream's canvas region created
// at the default stream sizes (per group 1920x1080, 1280x720, 640x360, 640x360):
// - osd_refresh for a plain frame (group 0's scrolling text moves a window) and
//   for a frame where the second changes (group 1's time is rendered anew, the
//   font read again), median and p99 side by side with their ratio;
// - the main thread's share of one core at 30 fps (29 plain frames and one
//   second-change frame a second);
// - the full render pass (64 items: text, logos, the scrolling text and the
//   time) in ms, and the canvas memory it peaks at.
//
//   osd_bench [frames per kind, default 600]
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "osd/osd_caches.h"
#include "osd/osd_regions.h"
#include "config/config.h"
#include "config/settings.h"
#include "platform/platform.h"
#include "vboard/board.h"

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point t0) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

double pct(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

bool copy_to_board(const std::string& from, const char* to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    FILE* out = plat_fopen(to, "wb");
    if (!out) return false;
    fwrite(bytes.data(), 1, bytes.size(), out);
    fclose(out);
    return true;
}

bool write_logo(const char* path) {
    const int w = 64, h = 32;
    std::vector<uint8_t> f(54 + w * h * 3, 0);
    f[0] = 'B';
    f[1] = 'M';
    f[10] = 54;
    f[14] = 40;
    f[18] = w;
    f[22] = h;
    f[26] = 1;
    f[28] = 24;
    for (int i = 0; i < w * h; ++i) f[54 + 3 * i + 2] = 0xFF;
    FILE* out = plat_fopen(path, "wb");
    if (!out) return false;
    fwrite(f.data(), 1, f.size(), out);
    fclose(out);
    return true;
}

void configure_items() {
    for (int g = 0; g < 4; ++g)
        for (int s = 0; s < 4; ++s)
            for (int k = 0; k < 4; ++k) {
                osd_settings& o = g_settings.groups[g].streams[s].osd[k];
                o.enable = 1;
                o.x = 16 + 200 * k;
                o.y = 64;
                o.font_size = 36;
                o.alpha = 100;
                o.color = 0xFFFFFF;
                o.bcolor = 0;
                if (k == 3) {
                    o.type = 1;
                    o.bmp = "/tmp/logo.bmp";
                } else {
                    o.type = 0;
                    o.txt = "Stream " + std::to_string(4 * g + s);
                }
            }
    osd_settings& scroll = g_settings.groups[0].streams[0].osd[0];
    scroll.type = 10;
    scroll.txt = "Breaking news: the overlay scrolls by four pixels a frame";
    scroll.x = 4;
    osd_settings& time_item = g_settings.groups[1].streams[0].osd[0];
    time_item.type = 11;
    time_item.x = 16;
    time_item.y = 16;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(10, atoi(argv[1])) : 600;
    // A board root beside the program, inside the build folder.
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return 1;
    exe[n] = 0;
    std::string dir(exe);
    dir = dir.substr(0, dir.rfind('/')) + "/osd_bench-root";
    mkdir(dir.c_str(), 0755);
    vboard::set_root(dir);
    plat_mkdir("/tmp", 0755);
    if (!copy_to_board("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/tmp/font.ttf") ||
        !write_logo("/tmp/logo.bmp")) {
        fprintf(stderr, "osd_bench: cannot prepare the board root %s (fonts-dejavu-core?)\n", dir.c_str());
        return 1;
    }
    config_set_defaults();
    for (group_settings& g : g_settings.groups) {
        g.vi_cap_width = 1920;
        g.vi_cap_height = 1080;
        g.vi_cap_framerate = 30;
    }
    config_validate();
    configure_items();
    int64_t now = 1700000000LL * 1000000 + 100000;
    vboard::hold_clock_us(now);
    // stdout carries the library's messages; the figures go to stderr.
    for (int g = 0; g < 4; ++g)
        for (int s = 0; s < 4; ++s) osd_create_region(g, s);

    std::vector<double> render_ms;
    uint64_t peak = 0;
    for (int i = 0; i < 5; ++i) {
        osd_destroy_all();
        const auto t0 = clock_type::now();
        osd_render_all();
        render_ms.push_back(ms_since(t0));
        peak = std::max(peak, osd_canvas_bytes());
        osd_upload_canvases();
    }
    osd_refresh();  // creates the dynamic regions

    std::vector<double> plain, second;
    for (int i = 0; i < frames; ++i) {
        auto t0 = clock_type::now();
        osd_refresh();
        plain.push_back(ms_since(t0));
        now += 1000000;
        vboard::hold_clock_us(now);
        t0 = clock_type::now();
        osd_refresh();
        second.push_back(ms_since(t0));
    }
    const double p50 = pct(plain, 0.5), p99 = pct(plain, 0.99), s50 = pct(second, 0.5), s99 = pct(second, 0.99);
    fprintf(stderr, "osd_refresh, %d frames each     median ms   p99 ms\n", frames);
    fprintf(stderr, "  plain frame (scroll window)   %9.4f %8.4f\n", p50, p99);
    fprintf(stderr, "  second changes (time render)  %9.4f %8.4f\n", s50, s99);
    fprintf(stderr, "  ratio second / plain          %9.1f %8.1f\n", s50 / p50, s99 / p99);
    fprintf(stderr, "main thread at 30 fps (29 plain + 1 second-change): %.3f %% of one core\n",
            (29 * p50 + s50) / 1000.0 * 100.0);
    fprintf(stderr, "render pass (64 items): median %.1f ms, max %.1f ms; peak canvas memory %llu bytes\n",
            pct(render_ms, 0.5), pct(render_ms, 1.0), static_cast<unsigned long long>(peak));
    for (int g = 0; g < 4; ++g)
        for (int s = 0; s < 4; ++s) osd_destroy_region(g, s);
    osd_destroy_all();
    vboard::run_clock();
    return 0;
}
