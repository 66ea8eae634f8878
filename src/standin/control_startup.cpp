// Stand-ins for the device control plane's start-up pieces; each waits for its
// subsystem. The timer's periodic calls record themselves.
#include <stdio.h>

#include "platform/platform.h"
#include "standin/call_record.h"
#include "standin/control_services.h"

void storage_init() {}
void tty_hook_noop() {}
void usb_monitor::start() {}
void discover_start() {}
void broadcast_start() {}
void record_request(uint32_t on) { standin_record("record_request", on); }
void disk_request(uint32_t mount) { standin_record("disk_request", mount); }
void g4_modem::start() {}
bool g4_modem::online() { return false; }
void g4_modem::query_connection() { standin_record("g4_modem::query_connection"); }
void g4_modem::query_signal() { standin_record("g4_modem::query_signal"); }
