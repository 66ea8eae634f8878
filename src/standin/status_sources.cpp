#include "standin/status_sources.h"

#include "standin/call_record.h"

uint32_t storage_total() { return 0; }
uint32_t storage_free() { return 0; }
std::string g4_modem_imei() { return ""; }
void g4_modem_get_status(std::string&, uint32_t& signal, uint32_t& link_state, uint32_t& online_seconds,
                         uint32_t& cme_error)
{
    signal = link_state = online_seconds = cme_error = 0;
}
void iface_traffic_kbytes(const char* iface, uint32_t&, uint32_t&) { (void)iface; }
std::string g4_lease_ip() { return ""; }
std::string g4_lease_gateway() { return ""; }
