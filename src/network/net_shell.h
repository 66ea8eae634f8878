// The shell commands that change the network interfaces (ifconfig, route, udhcpc,
// kill). Only checked values enter a command: addresses are dotted IPv4 and are
// written canonical, interfaces are eth0, wlan0 or usb0, pids are decimal. A
// command whose values fail the check is not run and counts as failed (-1).
#pragma once

#include <string>

// eth0, wlan0 or usb0.
bool net_ifname_ok(const std::string& ifname);
// Prints the command, then runs it; its status.
int run_printed(const std::string& command);

// "ifconfig IF A netmask M".
int iface_set_addr(const std::string& ifname, const std::string& ip, const std::string& netmask);
// Sets the hardware address (down, hw ether, up) unless it is all zeros or the
// interface already has it (ignoring case).
void iface_set_mac(const std::string& mac, const std::string& ifname);
// "route add default gw G dev IF".
int route_add_default(const std::string& gateway, const std::string& ifname);
// "route del default gw 0.0.0.0 dev IF" for eth0, usb0 and wlan0.
void remove_default_routes();
// The interface's address with its last byte 1, "0.0.0.0" when unreadable.
std::string iface_gateway_guess(const std::string& ifname);
// "nameserver" lines of dns0 and dns1 to "/etc/resolv.conf"; nothing when dns0 is empty.
void write_resolv_conf(const std::string& dns0, const std::string& dns1);
// Prints the text and writes it as "/etc/resolv.conf".
void write_resolv_text(const std::string& text);
// udhcpc in the background with "/tmp/udhcpc.script" and pid file "/tmp/pid_IF".
void start_dhcp_client(const std::string& ifname);
// Kills the interface's udhcpc, when its pid file names one that still runs.
void stop_dhcp_client(const std::string& ifname);
