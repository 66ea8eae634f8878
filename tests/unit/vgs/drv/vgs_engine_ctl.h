// What the driver-layer tests ask of the board's 2-D engine (step mode), and the
// stripe count the node set-up double gives.
#pragma once

#include <vector>

#include "vxk_standin_platform.h"
#include "vxk_vgs_engine.h"

#include "vgs_drv_node.h"
#include "vgs_hal.h"

namespace vgs_engine {

void reset();
void set_status(VX_U32 status);        // status every run ends with
void set_node_id(int id);              // node id register after a run; -1: the last node run
int starts();
std::vector<vxk_vgs_node> last_list(); // the list of the last start, as the engine decodes it
int abolish_resets();                  // reset pulses through the system module
int resets();                          // clock switched off (the engine put in reset)
int clears();
// Runs the started list and raises its interrupt on the calling thread; fails the
// test when no list was started.
void raise_irq();
// Runs started lists until the engine is idle; the number of runs.
int run_all();

}  // namespace vgs_engine
