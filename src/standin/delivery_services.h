// Stream delivery services that start-up and the media loop call.
#pragma once

#include "delivery/muxer_manager.h"
#include "delivery/packaging.h"
#include "delivery/rtsp_manager.h"
#include "delivery/sap_announcer.h"
