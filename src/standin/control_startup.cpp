// Stand-ins for the device control plane's start-up pieces; each waits for its
// subsystem. The timer's periodic calls record themselves.
#include <stdio.h>

#include "platform/platform.h"
#include "standin/call_record.h"
#include "standin/control_services.h"

void discover_start() {}
void broadcast_start() {}
