// The body of the /get_status document: version and times, processor and
// memory, disk, network paths, audio inputs and, per input group, the capture
// state and each stream's encoder state and delivery addresses. Every value is
// read at the moment of the request.
#pragma once

#include <cstdint>
#include <ostream>

void status_page(std::ostream& out);

// The frame rate a stream reports: the measured capture rate when it lies in
// 11..75 and is below the configured rate, else the configured rate.
uint32_t status_stream_framerate(uint32_t measured, uint32_t configured);
