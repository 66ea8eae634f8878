// Small device helpers of the timer thread and the status document: the
// hardware watchdog, the chip temperature, the serial-over-TCP helper and an
// ICMP echo probe.
#pragma once

#include <cstddef>
#include <cstdint>

// Feeds the watchdog (opened on the first call; never retried when that fails):
// the write's result, 0 when no watchdog is open.
int watchdog_kick();
// Degrees Celsius from the chip's sensor, -1 when it cannot be read.
int read_chip_temperature();
// The sensor formula: (raw - 125) / 806 * 165 - 40 in single precision, toward zero.
int chip_temperature_of(uint16_t raw);
// Starts the serial-over-TCP helper with the configured port and baud rate.
int start_remserial();
// One ICMP echo to an IPv4 host: 0 on any answer within timeout_ms, -1 on time-out,
// -2 when the name does not resolve, -3 without a raw socket.
int icmp_ping(const char* host, int timeout_ms);
// The Internet checksum of len bytes.
uint16_t icmp_checksum(const void* data, size_t len);
