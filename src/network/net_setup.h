// The interfaces' addresses, default route and name servers: the wired set-up
// at start and the five-second re-apply of the DHCP results.
#pragma once

#include <string>

// Wired set-up: hardware address, address, default route, name servers, DHCP.
void eth0_apply();
// Re-applies addresses, name servers, the default route and the wlan0 route when
// a DHCP result changed (or a re-apply was asked for).
void net_apply_all();
// The next net_apply_all re-applies everything.
void net_force_reapply();
// Called after each re-apply that may have changed the addresses (WS-Discovery
// re-announces); set once, at process start.
void set_addresses_changed_hook(void (*hook)());
// The gateway last installed as default route ("" before the first).
std::string net_default_gateway();
// The 4G lease's address and router as the last check read them, line feeds
// removed ("" before a lease).
std::string g4_lease_ip();
std::string g4_lease_gateway();
// The wired gateway: the eth0 lease's router with DHCP on, else `gateway`;
// "0.0.0.0" when empty.
std::string lan_dhcp_gateway();
// The gateway (network byte order, as the table holds it) of the first line of
// "/proc/net/route" that contains `text`; 0 when none does.
uint32_t route_table_gateway(const std::string& text);
