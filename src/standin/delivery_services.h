// Stream delivery services that start-up and the media loop call. The SAP
// announcer is still a stand-in (sap_announcer.cpp).
#pragma once

#include "delivery/muxer_manager.h"
#include "delivery/packaging.h"
#include "delivery/rtsp_manager.h"

struct sap_announcer {
    static void start();
};
