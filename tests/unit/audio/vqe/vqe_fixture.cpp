/*
 * Helpers for the VQE tests: they copy the board's module libraries into the first folder of
 * LD_LIBRARY_PATH, take single modules out or swap them, and later put the board's copy back. They
 * also build an all-off configuration and seeded random samples, run the RES converter over a
 * whole signal, and drive an engine against a FIFO model. Every file change goes through `put`,
 * into the same folder that `install_modules` filled, so `install_modules` must run before the
 * others.
 */
#include "vqe_fixture.h"

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <deque>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

#include "vboard/vqe_knobs.h"
#include "vqe_module.h"

namespace fs = std::filesystem;

namespace vqe_test {

namespace {

// Only the text before the first ':' is used. With no colon, `find` returns npos and the whole
// value is taken. An unset or empty variable throws.
fs::path own_folder() {
    const char* p = getenv("LD_LIBRARY_PATH");
    if (p == nullptr || *p == 0) throw std::runtime_error("LD_LIBRARY_PATH names no module folder");
    std::string s(p);
    return fs::path(s.substr(0, s.find(':')));
}

// An unset variable throws. An empty value is passed on as an empty path.
fs::path board_modules() {
    const char* p = getenv("TARKA_VQE_MODULES");
    if (p == nullptr) throw std::runtime_error("TARKA_VQE_MODULES not set");
    return fs::path(p);
}

// A new file renamed into place: a library still mapped keeps its old contents.
void put(const fs::path& from, const fs::path& to) {
    // The copy lands beside the target as ".new" and is then renamed over it. `overwrite_existing`
    // lets a leftover ".new" from an earlier run be replaced.
    fs::path tmp = to;
    tmp += ".new";
    fs::copy_file(from, tmp, fs::copy_options::overwrite_existing);
    fs::rename(tmp, to);
}

fs::path module_file(const std::string& name) { return own_folder() / ("libvxve_" + name + ".so"); }

}  // namespace

// Only regular files are copied, so subfolders such as "spare" stay behind. Knobs are reset after
// the copy.
void install_modules() {
    fs::create_directories(own_folder());
    for (const auto& e : fs::directory_iterator(board_modules()))
        if (e.is_regular_file()) put(e.path(), own_folder() / e.path().filename());
    vqe_knobs_reset();
}

void remove_module(const std::string& name) { fs::remove(module_file(name)); }

// The spare library takes the name of the module it replaces.
void swap_in_nodesc(const std::string& name) {
    put(board_modules() / "spare" / "libvxve_nodesc.so", module_file(name));
}

void restore_module(const std::string& name) {
    put(board_modules() / ("libvxve_" + name + ".so"), module_file(name));
}

// `memset` leaves every switch and section at zero. Then the rates, frame, mono in and out, and
// the module path are set.
UPVQE_CONFIG_S config(int in_rate, int work_rate, int out_rate, int frame) {
    UPVQE_CONFIG_S c;
    memset(&c, 0, sizeof c);
    c.s32InSampleRate = in_rate;
    c.s32WorkSampleRate = work_rate;
    c.s32OutSampleRate = out_rate;
    c.s32FrameSample = frame;
    c.s32InChnCnt = c.s32OutChnCnt = 1;
    c.bModulePath = 1;
    return c;
}

// The distribution covers the whole 16-bit range, and the same seed always gives the same samples.
std::vector<short> random_samples(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-32768, 32767);
    std::vector<short> v(n);
    for (auto& s : v) s = static_cast<short>(d(rng));
    return v;
}

// The output buffer holds `in.size()*out_rate/in_rate` plus 8 samples: 44100 samples from 44100 to
// 16000 gives 16008. The input length is passed in bytes, two per sample. The result is cut to the
// count that `pfnProcess` returns.
std::vector<short> resample_once(const std::vector<short>& in, int in_rate, int out_rate) {
    VQE_LOADED_MODULE_S m;
    if (VQE_LoadModule(&m, "vxve", "RES") != 0) throw std::runtime_error("no RES module");
    void* inst = nullptr;
    VX_S32 out = out_rate;
    m.pfnInit(&inst, in_rate, &out);
    std::vector<short> res(in.size() * out_rate / in_rate + 8);
    VQE_FRAME_REC_S rin = {const_cast<short*>(in.data()), nullptr, nullptr, nullptr, static_cast<VX_S32>(in.size() * 2)};
    VQE_FRAME_REC_S rout = {res.data(), nullptr, nullptr, nullptr, 0};
    res.resize(m.pfnProcess(inst, &rin, &rout));
    m.pfnDeinit(inst);
    VQE_UnloadModule(&m);
    return res;
}

// `pending` models the input cache and `processed` the output cache. A pass moves whole frames
// while the output holds fewer than `nodes`. For example, with frame 80, 168 nodes, 1024 pending
// and an empty output, it moves 12 frames (960 samples) and leaves 64. The input side can hold
// `nodes` frames plus `frame`-1 samples, hence `room`.
void run_fifo_model(const FifoEngine& e, unsigned seed) {
    const int frame = e.frame, nodes = e.nodes;
    std::mt19937 rng(seed);
    std::deque<short> pending, processed;
    int next = 0;
    auto process = [&] {
        int out_nodes = static_cast<int>(processed.size()) / frame;
        int k = std::min(static_cast<int>(pending.size()) / frame, nodes - out_nodes);
        for (int i = 0; i < k * frame; ++i) {
            processed.push_back(pending.front());
            pending.pop_front();
        }
    };
    for (int step = 0; step < 3000; ++step) {
        if (rng() % 10 < 5) {
            // The model runs a pass before computing `room`, because the engine makes one at the
            // start of every write. A write that frees output space therefore also frees input
            // space.
            process(); // the pass in front of every write
            const int room = (nodes + 1) * frame - 1 - static_cast<int>(pending.size());
            int n;
            switch (rng() % 4) {
                case 0: n = room; break;     // exactly the free capacity
                case 1: n = room + 1; break; // one more
                default: n = static_cast<int>(rng() % 3000);
            }
            std::vector<short> v(n);
            // Samples follow the running index `next`, so a lost, repeated or reordered sample
            // shows up in the comparison.
            for (int i = 0; i < n; ++i) v[i] = static_cast<short>(unsigned(next + i) * 7919u + unsigned(next + i) / 8);
            int ret = e.write(v);
            // A write larger than `room` must be refused and must leave both caches as they were.
            if (n > room) {
                ASSERT_EQ(ret, e.full_code) << "step " << step << " n " << n;
                continue;
            }
            ASSERT_EQ(ret, 0) << "step " << step << " n " << n;
            next += n;
            pending.insert(pending.end(), v.begin(), v.end());
            process();
        } else {
            const bool partial = rng() % 2;
            const int n = static_cast<int>(rng() % 4000);
            std::vector<short> out;
            int ret = e.read(out, n, partial);
            // An exact read asking for more than the output holds must fail with the short code
            // and consume nothing. Otherwise, a partial read returns the count taken and an exact
            // read returns 0.
            if (!partial && static_cast<int>(processed.size()) < n) {
                ASSERT_EQ(ret, e.short_code) << "step " << step;
                continue;
            }
            const int expect = std::min<int>(n, processed.size());
            ASSERT_EQ(ret, partial ? expect : 0) << "step " << step;
            for (int i = 0; i < expect; ++i) {
                ASSERT_EQ(out[i], processed.front()) << "step " << step << " sample " << i;
                processed.pop_front();
            }
        }
    }
}

}  // namespace vqe_test
