// Recording doubles of the engine side of the driver layer: register access,
// clock/reset/interrupt line, task conversion, stripe splitter and node set-up.
// The engine double walks a started node list through the images' chain words.
#pragma once

#include <vector>

#include "vxk_standin_platform.h"

#include "vgs_drv_node.h"
#include "vgs_hal.h"

namespace hal_double {

struct Walked {
    VX_U32 phys, id, mask, next;
};

void reset();
void set_status(VX_U32 status);        // interrupt status read at the next interrupts
void set_node_id(int id);              // node id register; -1: the last node walked
void set_stripes(int n);               // stripes of a split task; 0: one per 2048 columns
int starts();
std::vector<Walked> last_list();       // the list of the last start, as the engine walks it
int abolish_resets();
int resets();
int clears();
int set_reg_calls();
// Raises the engine's interrupt line through the stand-in (interrupt context, the
// calling thread); fails the test when no handler is installed.
void raise_irq();

}  // namespace hal_double
