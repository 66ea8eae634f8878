// WiFi start and the route-check thread: periodic scans, and the client profile
// of the network the station is connected to applied when that network changes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Starts WiFi (access point or station) and, for a station, the route-check
// thread, once in the life of the process.
void route_check_start();
// The next scans follow at the short interval.
void route_check_reset_cycle();
// Cycles since the last start or reset.
uint32_t route_check_cycle();
// Applies the first client profile whose network name is `essid`.
void wifi_apply_profile(const std::string& essid);
// Tests: sets the cycle counter.
void route_check_set_cycle(uint32_t cycle);
// Tests: the thread's sleeps go through `sleeper` (milliseconds).
void route_check_set_sleeper(std::function<void(int)> sleeper);
