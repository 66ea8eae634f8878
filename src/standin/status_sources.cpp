/*
 * Both 4G lease queries answer empty, as before any lease.
 */
#include "standin/status_sources.h"

#include "standin/call_record.h"

std::string g4_lease_ip() { return ""; }
std::string g4_lease_gateway() { return ""; }
