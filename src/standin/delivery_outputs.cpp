/*
 * Records each disk-writer push by stream and size and drops the bytes.
 */
#include "standin/delivery_outputs.h"

#include "standin/call_record.h"

void disk_writer::push(int stream, const uint8_t*, uint32_t size) { standin_record("disk_writer::push", stream, size); }
