// Stand-in SAP announcer until its issue lands: announces nothing.
#include "standin/delivery_services.h"

void sap_announcer::start() {}
