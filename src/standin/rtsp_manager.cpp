// Stand-in RTSP server start: it only listens on 554 and rtsp_port (nothing is
// served), so that a port held by someone else fails as the real start would.
#include <stdio.h>
#include <unistd.h>

#include "foundation/settings.h"
#include "foundation/sysutil.h"
#include "standin/delivery_services.h"
#include "standin/listen_socket.h"

int start_rtsp_manager() {
    static bool created = false;
    if (created) return 0;
    created = true;
    const int port2 = static_cast<int>(g_settings.rtsp_port);
    int a = standin_listen(554);
    int b = (a >= 0 && port2 != 554) ? standin_listen(port2) : -1;
    if (a < 0 || (port2 != 554 && b < 0)) {
        if (a >= 0) ::close(a);
        printf("start manager failed\n");
        reboot_soon();
    }
    printf("http:%d\n", 554);
    return 0;
}
