// Stand-in web server start: the TCP service listens on 80 and http_port and
// closes every connection (no pages yet). A failed attempt requests a reboot and
// tries again; the retries are a second apart, so a port that stays taken does
// not spin the CPU or flood the board with reboot commands before the reboot.
#include <stdio.h>

#include <chrono>
#include <thread>

#include "foundation/settings.h"
#include "foundation/sysutil.h"
#include "standin/closing_handler.h"
#include "standin/control_services.h"

int start_web_manager() {
    static accept_service* service = nullptr;
    if (service) return 0;
    service = accept_service_create();
    static closing_handler handler(service);
    service->set_handler(&handler);
    const uint32_t port2 = g_settings.http_port == 80 ? 0 : g_settings.http_port;
    while (!service->start(80, port2)) {
        service->stop();
        printf("start web_manager failed\n");
        reboot_soon();
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    printf("http:%d\n", 80);
    return 0;
}
