// The board's voice-quality modules in a folder of the test's own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vx_upvqe.h"

namespace vqe_test {

// Copies every module into the folder named by LD_LIBRARY_PATH and resets the
// modules' knobs. Call before any engine is made.
void install_modules();
// Removes "libvxve_<name>.so" from the test's folder, or puts a library
// without a descriptor in its place; restore puts the board's one back.
void remove_module(const std::string& name);
void swap_in_nodesc(const std::string& name);
void restore_module(const std::string& name);

// A configuration with every switch off, the given rates and frame.
UPVQE_CONFIG_S config(int in_rate, int work_rate, int out_rate, int frame);

std::vector<short> random_samples(size_t n, unsigned seed);

// The board's converter run once on a whole signal.
std::vector<short> resample_once(const std::vector<short>& in, int in_rate, int out_rate);

// An engine seen as a FIFO (no module, equal rates): `nodes` module frames in
// each cache, the input side one partial frame more; a read takes what the
// output side holds. Random writes (exactly the free capacity, one more, any
// size) and reads (exact, partial) are checked against a model.
struct FifoEngine {
    int nodes, frame;
    int full_code, short_code;
    std::function<int(std::vector<short>&)> write;
    std::function<int(std::vector<short>&, int n, bool partial)> read;
};
void run_fifo_model(const FifoEngine& e, unsigned seed);

}  // namespace vqe_test
