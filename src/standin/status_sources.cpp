#include "standin/status_sources.h"

#include "standin/call_record.h"

int32_t ping_result() { return -1; }
void wifi_status(std::string&, std::string&, std::string&, std::string&, std::string&)
{
    standin_record("wifi_status");
}
std::string g4_lease_ip() { return ""; }
std::string g4_lease_gateway() { return ""; }
