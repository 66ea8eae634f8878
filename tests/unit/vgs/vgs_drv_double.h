// Recording double of the driver layer (submission, wait list, engine starts and
// finishes) for the job-operation tests: a test starts the waiting jobs and
// finishes them in the order it chooses.
#pragma once

#include <vector>

#include "vgs.h"

namespace vgs_double {

void reset();
void refuse_next_submissions(int n);    // the next n submissions are refused (-1)
void fail_open(bool fail);
void support_rotate(bool yes);  // the engine's answer to turning
void support_quick_copy(bool yes);  // the engine's answer to the copy mode
int opens();
int closes();
int submissions();
std::vector<int> waiting();              // handles in submission order
std::vector<int> processing();
bool exiting();
int cancel_flag(int mod, int chn);
// Starts every waiting job whose caller is not being cancelled: the driver's start
// report under the lock, as the engine start does.
void start_waiting();
// Reports a processing job finished (state 6 done, 7 failed), as the interrupt does.
void finish(int handle, VX_U32 state);

}  // namespace vgs_double
