// Stand-in RTSP server start: the TCP service listens on 554 and rtsp_port and
// closes every connection (nothing is served), so that a port held by someone
// else fails as the real start would.
#include <stdio.h>

#include "foundation/settings.h"
#include "foundation/sysutil.h"
#include "standin/closing_handler.h"
#include "standin/delivery_services.h"

int start_rtsp_manager() {
    static accept_service* service = nullptr;
    if (service) return 0;
    service = accept_service_create();
    static closing_handler handler(service);
    service->set_handler(&handler);
    const uint32_t port2 = g_settings.rtsp_port == 554 ? 0 : g_settings.rtsp_port;
    if (!service->start(554, port2)) {
        service->stop();
        printf("start manager failed\n");
        reboot_soon();
    }
    printf("http:%d\n", 554);
    return 0;
}
