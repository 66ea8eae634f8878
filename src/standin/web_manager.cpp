// Stand-in web server start: it only listens on 80 and http_port (nothing is
// served). A failed attempt requests a reboot and tries again; the retries are a
// second apart, so a port that stays taken does not spin the CPU or flood the
// board with reboot commands before the reboot comes.
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "foundation/settings.h"
#include "foundation/sysutil.h"
#include "standin/control_services.h"
#include "standin/listen_socket.h"

int start_web_manager() {
    static bool created = false;
    if (created) return 0;
    created = true;
    const int port2 = static_cast<int>(g_settings.http_port);
    for (;;) {
        int a = standin_listen(80);
        int b = (a >= 0 && port2 != 80) ? standin_listen(port2) : -1;
        if (a >= 0 && (port2 == 80 || b >= 0)) break;
        if (a >= 0) ::close(a);
        printf("start web_manager failed\n");
        reboot_soon();
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    printf("http:%d\n", 80);
    return 0;
}
