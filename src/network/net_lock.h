// One lock for the network command sequences (ifconfig, route, udhcpc): threads
// that change interfaces take it so that their groups of commands never interleave.
#pragma once

#include <mutex>

std::recursive_mutex& net_mutex();
