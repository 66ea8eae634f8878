/*
 * Answers WS-Discovery Probes arriving on UDP port 3702. run binds a socket, joins the multicast
 * group and loops on serve_one, which waits up to a second for a datagram. serve_one passes each
 * datagram to discover_replies and sends every resulting ProbeMatches back to the sender's address
 * and port. discover_replies takes the probe's message id, checks it with id_ok and fills the
 * k_probe_matches template once per address. The running flag is shared with discover_reset,
 * registered as the addresses-changed hook: clearing it makes run close its socket and bind a
 * fresh one.
 */
#include "onvif/discover.h"
#include "network/net_setup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

#include "config/net_address.h"
#include "onvif/onvif_text.h"
#include "config/settings.h"
#include "system/thread_registry.h"

namespace {

const uint16_t k_port = 3702;
// Joined on all interfaces in run, so Probes sent to this group reach the socket bound to k_port.
const char k_group[] = "239.255.255.250";
// serve_one drops any datagram of this length or longer.
const size_t k_receive_bytes = 4096;
const size_t k_id_max = 256;

// %%id%%, %%endpoint%% and %%ip%% are placeholders that probe_match fills. The scope list holds
// the same five scopes that onvif_get_scopes returns.
const char k_probe_matches[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<SOAP-ENV:Envelope xmlns:tdn=\"http://www.onvif.org/ver10/network/wsdl\""
    " xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
    " xmlns:wsdd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\""
    " xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\">"
    "<SOAP-ENV:Header><wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action>"
    "<wsa:MessageID>uuid:e32e6863-ea5e-4ee4-997e-69539d1ff2cc</wsa:MessageID>"
    "<wsa:RelatesTo>uuid:%%id%%</wsa:RelatesTo>"
    "<wsa:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:To></SOAP-ENV:Header>"
    "<SOAP-ENV:Body><wsdd:ProbeMatches><wsdd:ProbeMatch><wsa:EndpointReference><wsa:Address>%%endpoint%%"
    "</wsa:Address></wsa:EndpointReference><wsdd:Types>tdn:NetworkVideoTransmitter</wsdd:Types>"
    "<wsdd:Scopes>onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/type/audio_encoder"
    " onvif://www.onvif.org/location/city/sz onvif://www.onvif.org/hardware/REdarado"
    " onvif://www.onvif.org/name/REdarado</wsdd:Scopes>"
    "<wsdd:XAddrs>http://%%ip%%/onvif/device_service</wsdd:XAddrs>"
    "<wsdd:MetadataVersion>10</wsdd:MetadataVersion></wsdd:ProbeMatch></wsdd:ProbeMatches></SOAP-ENV:Body>"
    "</SOAP-ENV:Envelope>";

// The id goes back inside an element: nothing that could end or open markup.
bool id_ok(const std::string& id)
{
    // An empty id or one over 256 bytes is refused; bytes of 0x80 and above pass the character
    // test.
    if (id.empty() || id.size() > k_id_max)
        return false;
    for (unsigned char c : id)
        if (c < 0x20 || c == 0x7f || c == '<' || c == '>' || c == '&' || c == '"' || c == '\'')
            return false;
    return true;
}

std::string probe_match(const std::string& id, const std::string& endpoint, const std::string& ip)
{
    std::string text = k_probe_matches;
    onvif_fill(text, "id", id);
    onvif_fill(text, "endpoint", endpoint);
    onvif_fill(text, "ip", ip);
    return text;
}

// One instance for the process, reached by both the lambda in discover_start and discover_reset.
discover& the_discover()
{
    static discover d;
    return d;
}

// Serialises discover_start calls, but each call still starts another detached thread.
std::mutex g_start_mutex;

} // namespace

std::string discover_endpoint(const std::string& mac, bool wifi)
{
    std::string digits;
    // Drops colons and lower-cases A to Z only, keeping any other character as it is:
    // "AA:BB:CC:00:11:22" gives "aabbcc001122".
    for (char c : mac)
        if (c != ':')
            digits.push_back(char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    // The wired and WiFi endpoints differ only in the fourth group.
    return std::string("urn:uuid:99e68065-39b6-cd88-") + (wifi ? "b89a-" : "b8ea-") + digits;
}

std::vector<std::string> discover_replies(const std::string& datagram, const std::string& wired_endpoint,
                                          const std::string& wifi_endpoint, const std::string& wired_ip,
                                          const std::string& wifi_ip)
{
    std::vector<std::string> out;
    onvif_element probe;
    // Only a datagram holding a Probe element is answered; anything else gets an empty vector.
    if (!onvif_find_element(datagram, 0, "Probe", probe))
        return out;
    // The id is whatever follows the first "uuid:" anywhere in the datagram, up to the next "</".
    // With <wsa:MessageID>uuid:abc</wsa:MessageID> it is "abc".
    size_t at = datagram.find("uuid:");
    if (at == std::string::npos)
        return out;
    at += 5;
    size_t end = datagram.find("</", at);
    if (end == std::string::npos)
        return out;
    std::string id = datagram.substr(at, end - at);
    // A failed check answers nothing at all rather than echoing a cleaned id.
    if (!id_ok(id))
        return out;
    std::string wired = probe_match(id, wired_endpoint, wired_ip);
    // Each reply is queued three times, so losing one UDP datagram does not lose the answer.
    out.assign(3, wired);
    if (wifi_ip != "0.0.0.0") {
        std::string wifi = probe_match(id, wifi_endpoint, wifi_ip);
        out.insert(out.end(), 3, wifi);
    }
    return out;
}

bool udp_send_to(int sock, const void* data, size_t length, uint32_t ip, uint16_t port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // Callers pass host byte order, and the conversion to network order happens here.
    to.sin_addr.s_addr = htonl(ip);
    to.sin_port = htons(port);
    ssize_t sent = ::sendto(sock, data, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // Any positive byte count counts as success; the callers in this document ignore the result.
    return sent != 0 && sent != -1;
}

int udp_bound_socket(uint16_t port)
{
    // SOCK_CLOEXEC keeps the descriptor from being inherited by programs the process executes.
    int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return -1;
    int one = 1;
    (void)setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // Bound to all addresses so that group and broadcast datagrams for the port are received.
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    // A bind failure closes the socket here, so returning -1 does not leave a descriptor open.
    if (::bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(sock);
        return -1;
    }
    return sock;
}

bool discover::serve_one(std::atomic<bool>& running, int sock, const std::string& wired_endpoint,
                         const std::string& wifi_endpoint)
{
    (void)running;
    pollfd p{sock, POLLIN, 0};
    // A timeout or a poll error returns true and keeps the socket. The one-second wait limits how
    // long a cleared running flag goes unnoticed.
    if (::poll(&p, 1, 1000) != 1)
        return true;
    char buffer[k_receive_bytes];
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    // MSG_TRUNC gives the datagram's true length: a cut-off one is dropped whole.
    ssize_t got = ::recvfrom(sock, buffer, sizeof buffer, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &from_len);
    if (got == 0 || got == -1)
        return false;
    if (size_t(got) >= k_receive_bytes)
        return true;
    // Both addresses are read for each datagram, so replies follow address changes without a
    // restart.
    std::vector<std::string> replies = discover_replies(std::string(buffer, size_t(got)), wired_endpoint,
                                                        wifi_endpoint, lan_dhcp_ip(), wifi_current_ip());
    for (const auto& r : replies)
        udp_send_to(sock, r.data(), r.size(), ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
    return true;
}

void discover::run(std::atomic<bool>& running)
{
    set_thread_name("discover");
    std::string mac;
    {
        std::lock_guard<std::recursive_mutex> lock(settings_lock());
        // The MAC is read once under the lock, so both endpoints stay fixed for the life of the
        // thread.
        mac = g_settings.mac;
    }
    const std::string wired = discover_endpoint(mac, false);
    const std::string wifi = discover_endpoint(mac, true);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        int sock = udp_bound_socket(k_port);
        if (sock < 0)
            continue;
        // Buffer sizes and the multicast TTL are read from settings again on every rebind.
        int size = int(g_settings.udp_sock_buf_size);
        (void)setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        (void)setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        unsigned char ttl = (unsigned char)g_settings.udp_ttl;
        (void)setsockopt(sock, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
        ip_mreq mreq{};
        mreq.imr_multiaddr.s_addr = inet_addr(k_group);
        mreq.imr_interface.s_addr = htonl(INADDR_ANY);
        (void)setsockopt(sock, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq);
        // Set after each bind, so a discover_reset that cleared the flag ends only the previous
        // socket's loop.
        running = true;
        // Ends on a receive failure or when discover_reset clears running; the outer for loop
        // never ends.
        while (running && serve_one(running, sock, wired, wifi)) {
        }
        ::close(sock);
    }
}

void discover_start()
{
    std::lock_guard<std::mutex> lock(g_start_mutex);
    discover& d = the_discover();
    d.thread = std::make_shared<std::thread>([&d] { discover::run(d.running); });
    d.thread->detach();
}

// The rebind takes at most one second of poll wait plus the one-second pause before the next bind.
void discover_reset() { the_discover().running = false; }

// A re-apply of the network settings restarts the announcements on the new addresses.
[[maybe_unused]] static const bool g_hook_bound = (set_addresses_changed_hook(discover_reset), true);
