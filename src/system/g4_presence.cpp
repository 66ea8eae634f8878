/*
 * Probes the modem port by opening and at once closing it.
 */
#include "system/g4_presence.h"

#include <fcntl.h>

#include "platform/platform.h"

int g4_device_present() {
    int fd = plat_open("/dev/ttyUSB0", O_RDWR);
    if (fd < 0) return 0;
    plat_close(fd);
    return 1;
}
