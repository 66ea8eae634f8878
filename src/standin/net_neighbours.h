// Stand-ins for the discovery services; the WiFi station's calls come from
// control/wifi.h.
#pragma once

#include <string>

#include "control/wifi.h"

// WS-Discovery binds again to the new addresses.
void discover_reset();
