// Stand-ins for the capture subsystem's start-up pieces: no input monitor yet; the
// timer thread takes the CPU sample and sends the SAP announcements; the serial bridge is launched through
// the command seam as on the device (the board does not know the program).
#include <stdio.h>

#include <chrono>
#include <thread>

#include "delivery/sap_announcer.h"
#include "foundation/settings.h"
#include "foundation/sysutil.h"
#include "foundation/thread_registry.h"
#include "platform/platform.h"
#include "standin/capture_services.h"

void it66021_monitor::start() {}

int start_remserial() {
    char line[128];
    snprintf(line, sizeof line, "./remserial -p %d -s \"%d raw\" /dev/ttyAMA1 &",
             static_cast<int>(g_settings.remserial_tcp_port), static_cast<int>(g_settings.remserial_baudrate));
    return plat_system(line);
}

void timer_monitor_start() {
    std::thread([] {
        set_thread_name("timer");
        for (;;) {
            cpu_usage_update();
            sap_announcer::send();
            std::this_thread::sleep_for(std::chrono::seconds(5));
        }
    }).detach();
}
