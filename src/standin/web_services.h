// Stand-ins for what the web server calls in subsystems that have not landed:
// the RTSP client count, the
// WiFi scan document and the route-check cycle, the ONVIF dispatchers. Each is
// replaced by its owner. Until then each does the least that keeps the web
// server honest and records what tests need to see.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "control/wifi.h"

// RTSP connections of the RTSP server (delivery/rtsp_manager.h).
int rtsp_client_count();

// SOAP dispatch of the ONVIF services: appends the response envelope to the
// reply text and returns the HTTP status of the reply. credentials_ok tells
// whether the request carried valid credentials; actions that change the
// device refuse without them.
int32_t onvif_device_dispatch(std::string& reply, const std::string& request, bool credentials_ok);
int32_t onvif_media_dispatch(std::string& reply, const std::string& request, bool credentials_ok);
int32_t onvif_other_dispatch(std::string& reply, const std::string& request, bool credentials_ok);
