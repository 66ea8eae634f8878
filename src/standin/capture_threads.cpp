// Stand-in for the capture subsystem's input monitor: no receiver reports yet.
#include "standin/capture_services.h"

void it66021_monitor::start() {}
