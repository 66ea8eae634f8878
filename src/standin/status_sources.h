// Stand-ins for what the status document reads from subsystems that have not
// landed (storage, 4G modem, the 4G lease). Each answers
// as its owner does before it has anything to report.
#pragma once

#include <cstdint>
#include <string>

#include "control/wifi.h"

// Storage: size and free space of the mounted disk, MiB.
uint32_t storage_total();
uint32_t storage_free();
// 4G modem: the IMEI ("" before it was read) and its state; `mode` is left
// as it is until the modem reported one.
std::string g4_modem_imei();
void g4_modem_get_status(std::string& mode, uint32_t& signal, uint32_t& link_state, uint32_t& online_seconds,
                         uint32_t& cme_error);
// Received and sent KiB of an interface; unchanged when it is not listed.
void iface_traffic_kbytes(const char* iface, uint32_t& received, uint32_t& sent);
// The 4G interface's lease address and gateway, "" before a lease.
std::string g4_lease_ip();
std::string g4_lease_gateway();
