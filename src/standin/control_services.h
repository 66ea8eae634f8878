// Stand-ins for the device control plane services that start-up calls, until
// that subsystem lands.
#pragma once

#include <cstdint>

#include "control/clock_ntp.h"
#include "control/g4_modem.h"
#include "control/ping_status.h"
#include "control/tty.h"

void discover_start();
void broadcast_start();
