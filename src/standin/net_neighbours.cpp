// Stand-ins for the discovery services that the network set-up calls, until
// that subsystem lands (recorded).
#include "standin/net_neighbours.h"

#include "standin/call_record.h"

void discover_reset() { standin_record("discover_reset"); }
