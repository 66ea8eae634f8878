// WS-Discovery: which datagrams earn ProbeMatches, what they carry (checked by
// xmllint and ElementTree), and the socket loop that drops oversized datagrams
// and keeps serving. Sockets stay on 127.0.0.1 with ports the kernel picks.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <vector>

#include "onvif/discover.h"
#include "config/settings.h"
#include "vboard/board.h"
#include "soap_oracle.h"
#include "web_test_support.h"

using namespace webtest;

namespace {

// Expected endpoint URNs for the MAC used in EndpointsFromTheMac. The wired and Wi-Fi forms differ
// only in their fourth group, and both end in that MAC's hex digits in lower case without colons.
const char k_wired[] = "urn:uuid:99e68065-39b6-cd88-b8ea-001a2b3c4d5e";
const char k_wifi[] = "urn:uuid:99e68065-39b6-cd88-b89a-001a2b3c4d5e";

// Builds a Probe-shaped SOAP envelope carrying `id` as its MessageID and `element` as its body
// element. Because `element` may carry attributes, the closing tag keeps only the text before the
// first space, so "Probe xmlns=..." closes as "</Probe>". Both "wsdd" and "d" are bound to the
// same namespace, which lets rows change the prefix without changing the meaning.
std::string probe(const std::string& id, const std::string& element = "wsdd:Probe")
{
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
           "xmlns:wsdd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
           "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><s:Header>"
           "<wsa:MessageID>" + id + "</wsa:MessageID></s:Header><s:Body><" + element +
           "><wsdd:Types>tdn:NetworkVideoTransmitter</wsdd:Types></" + element.substr(0, element.find(' ')) +
           "></s:Body></s:Envelope>";
}


// Binds a UDP socket to loopback with port 0 so the kernel picks a free port, then reads the
// chosen port back into `port` through getsockname. Returns -1 when socket or bind fails.
int udp_on_loopback(uint16_t& port)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return -1;
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// Returns one queued datagram, or "" when poll sees nothing within timeout_ms or recv returns no
// bytes. A timeout of 0 only checks whether something is already waiting, which is how the socket
// test confirms that no further replies came.
std::string receive(int fd, int timeout_ms)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) != 1)
        return "";
    char buf[8192];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, size_t(n)) : "";
}

} // namespace

TEST(Discover, EndpointsFromTheMac)
{
    // The same MAC yields the second URN when the flag is true.
    EXPECT_EQ(discover_endpoint("00:1A:2B:3C:4D:5E", false), k_wired);
    EXPECT_EQ(discover_endpoint("00:1A:2B:3C:4D:5E", true), k_wifi);
}

TEST(Discover, WhichDatagramsAreAnswered)
{
    fresh_board("discover");
    const std::string id256(256, 'x');
    // In each row, `relates_to` is the id as the reply must echo it, with any leading "urn:"
    // dropped ("urn:uuid:1234" becomes "uuid:1234"). An id of 256 bytes after "uuid:" is answered,
    // while 257 bytes, an empty id, or an id containing markup characters or a line feed gets no
    // reply.
    const struct {
        const char* name;
        std::string datagram;
        size_t replies;
        std::string relates_to;
    } rows[] = {
        {"wsdd prefix", probe("urn:uuid:1234"), 3, "uuid:1234"},
        {"other prefix", probe("uuid:abc", "d:Probe"), 3, "uuid:abc"},
        {"no prefix", probe("uuid:abc", "Probe xmlns=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\""), 3,
         "uuid:abc"},
        {"self-closing", "<e><h>uuid:q1</h><b><d:Probe/></b></e>", 3, "uuid:q1"},
        {"256-byte id", probe("uuid:" + id256), 3, "uuid:" + id256},
        {"257-byte id", probe("uuid:" + id256 + "y"), 0, ""},
        {"empty id", probe("uuid:"), 0, ""},
        {"id with a quote", probe("uuid:a\"b"), 0, ""},
        {"id with an ampersand", probe("uuid:a&amp;b"), 0, ""},
        {"id with a tag opening", "<d:Probe/><m>uuid:a<b</m>", 0, ""},
        {"id with a line feed", probe("uuid:a\nb"), 0, ""},
        {"no uuid", probe("urn:1234"), 0, ""},
        {"no end", "<d:Probe/>uuid:1234", 0, ""},
        {"Hello", probe("uuid:1", "wsdd:Hello"), 0, ""},
        {"Bye", probe("uuid:1", "wsdd:Bye"), 0, ""},
        {"Resolve", probe("uuid:1", "wsdd:Resolve"), 0, ""},
        {"ProbeMatches", probe("uuid:1", "wsdd:ProbeMatches"), 0, ""},
        {"Probe only in text", "<m>uuid:1</m><x>Probe</x>", 0, ""},
    };
    for (const auto& row : rows) {
        std::vector<std::string> out = discover_replies(row.datagram, k_wired, k_wifi, "10.1.2.3", "0.0.0.0");
        ASSERT_EQ(out.size(), row.replies) << row.name;
        // Rows that expect no reply are finished once the count has been checked.
        if (!row.replies)
            continue;
        // The three replies to one probe are byte-identical, so checking the first one with the
        // oracles covers all of them.
        EXPECT_EQ(out[0], out[1]) << row.name;
        EXPECT_EQ(out[0], out[2]) << row.name;
        // rfind at position 0 succeeds only if the reply begins with the declaration.
        EXPECT_EQ(out[0].rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u) << row.name;
        // soap_oracle_problems returns "" only when the reply parses and every path=text pair
        // holds. The RelatesTo entry shows that the probe's id is echoed, and the fixed MessageID
        // is the same for every probe.
        EXPECT_EQ(soap_oracle_problems(out[0], {"SOAP-ENV:Header/wsa:RelatesTo=" + row.relates_to,
                                           "SOAP-ENV:Header/wsa:MessageID=uuid:e32e6863-ea5e-4ee4-997e-69539d1ff2cc",
                                           "SOAP-ENV:Body/wsdd:ProbeMatches/wsdd:ProbeMatch/wsa:EndpointReference/"
                                           "wsa:Address=" + std::string(k_wired),
                                           "SOAP-ENV:Body/wsdd:ProbeMatches/wsdd:ProbeMatch/wsdd:XAddrs="
                                           "http://10.1.2.3/onvif/device_service",
                                           "SOAP-ENV:Body/wsdd:ProbeMatches/wsdd:ProbeMatch/wsdd:Types="
                                           "tdn:NetworkVideoTransmitter"}),
                  "")
            << row.name;
    }
}

TEST(Discover, WifiAddsThreeMore)
{
    fresh_board("discover_wifi");
    std::vector<std::string> out = discover_replies(probe("uuid:77"), k_wired, k_wifi, "10.1.2.3", "192.168.9.4");
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[3], out[5]);
    EXPECT_NE(out[3].find(std::string("<wsa:Address>") + k_wifi + "</wsa:Address>"), std::string::npos);
    EXPECT_NE(out[3].find("<wsdd:XAddrs>http://192.168.9.4/onvif/device_service</wsdd:XAddrs>"), std::string::npos);
    EXPECT_EQ(out[0].find("192.168.9.4"), std::string::npos);
    // One MessageID for every reply.
    for (const auto& r : out)
        EXPECT_NE(r.find("<wsa:MessageID>uuid:e32e6863-ea5e-4ee4-997e-69539d1ff2cc</wsa:MessageID>"),
                  std::string::npos);
}

TEST(Discover, SocketLoopDropsOversizedDatagramsAndKeepsServing)
{
    fresh_board("discover_socket");
    {
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        g_settings.ip = "127.0.0.1";
        g_settings.dhcp_enable = 0;
        g_settings.wifi_enable = 0;
    }
    uint16_t server_port = 0, client_port = 0;
    int server = udp_on_loopback(server_port);
    int client = udp_on_loopback(client_port);
    ASSERT_GE(server, 0);
    ASSERT_GE(client, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(server_port);
    // Returns true only when the whole datagram went out in one sendto.
    auto send = [&](const std::string& d) {
        return ::sendto(client, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               ssize_t(d.size());
    };
    // serve_one is handed this flag. It stays true throughout the test.
    std::atomic<bool> running{true};

    // Padded past the receive buffer: a cut-off probe must not be answered.
    std::string big = probe("uuid:big");
    std::string padded = big + std::string(4096 - big.size(), ' ');
    std::string fits = big + std::string(4095 - big.size(), ' ');
    ASSERT_TRUE(send(padded));
    // serve_one handles one datagram per call and still returns true when it drops that datagram
    // without replying.
    ASSERT_TRUE(discover::serve_one(running, server, k_wired, k_wifi));
    ASSERT_TRUE(send(fits));
    ASSERT_TRUE(discover::serve_one(running, server, k_wired, k_wifi));
    for (int i = 0; i < 3; ++i) {
        std::string r = receive(client, 5000);
        EXPECT_NE(r.find("<wsa:RelatesTo>uuid:big</wsa:RelatesTo>"), std::string::npos) << i;
    }
    // This datagram is small enough to fit, so it is refused only because its id is longer than
    // 256 bytes.
    ASSERT_TRUE(send(probe("uuid:" + std::string(257, 'z'))));
    ASSERT_TRUE(discover::serve_one(running, server, k_wired, k_wifi));
    ASSERT_TRUE(send(probe("uuid:after")));
    ASSERT_TRUE(discover::serve_one(running, server, k_wired, k_wifi));
    // The next datagrams answer the last probe: nothing came for the big ones.
    for (int i = 0; i < 3; ++i) {
        std::string r = receive(client, 5000);
        EXPECT_NE(r.find("<wsa:RelatesTo>uuid:after</wsa:RelatesTo>"), std::string::npos) << i;
        EXPECT_NE(r.find("<wsdd:XAddrs>http://127.0.0.1/onvif/device_service</wsdd:XAddrs>"), std::string::npos);
    }
    // A zero timeout checks that nothing is left queued: the dropped datagrams produced no
    // replies.
    EXPECT_EQ(receive(client, 0), "");
    ::close(server);
    ::close(client);
}
