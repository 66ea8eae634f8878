// Stand-ins for what the web server calls in subsystems that have not landed:
// the RTSP client count, the
// WiFi scan document and the route-check cycle. Each is
// replaced by its owner. Until then each does the least that keeps the web
// server honest and records what tests need to see.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "control/wifi.h"

// RTSP connections of the RTSP server (delivery/rtsp_manager.h).
int rtsp_client_count();
