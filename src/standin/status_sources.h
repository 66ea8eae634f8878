// Stand-ins for what the status document reads from subsystems that have not
// landed (the 4G lease). Each answers
// as its owner does before it has anything to report.
#pragma once

#include <cstdint>
#include <string>

#include "control/wifi.h"

// The 4G interface's lease address and gateway, "" before a lease.
std::string g4_lease_ip();
std::string g4_lease_gateway();
