// LAN discovery records: the reply's bytes as Python's struct reads them, and
// which address-setting records change the device (saved settings and a
// reboot) and which change nothing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "onvif/broadcast.h"
#include "config/settings.h"
#include "vboard/board.h"
#include "web_test_support.h"

using namespace webtest;

namespace {

// A record packed by Python: struct.pack('<11I6s134x', ...).
std::string pack(const std::string& fields)
{
    std::string file = vboard::root() + "/record.bin";
    std::string out;
    run_oracle("/usr/bin/python3 -c 'import struct,sys; open(sys.argv[1], \"wb\").write(struct.pack(\"<11I6s134x\", " +
                   fields + "))' " + file,
               &out);
    // The record is read back from the file Python wrote. Callers check its size: 11 × 4 + 6 + 134
    // = 184 bytes.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Keeps the board commands that begin with "reboot"; rfind at position 0 tests only the prefix.
std::vector<std::string> reboots()
{
    std::vector<std::string> out;
    for (const auto& c : vboard::commands())
        if (c.rfind("reboot", 0) == 0)
            out.push_back(c);
    return out;
}

struct addresses {
    std::string ip, netmask, gateway;
    bool operator==(const addresses& o) const { return ip == o.ip && netmask == o.netmask && gateway == o.gateway; }
};

// Reads the address triple under the settings lock, so it is taken as one consistent set.
addresses current()
{
    std::lock_guard<std::recursive_mutex> l(settings_lock());
    return {g_settings.ip, g_settings.netmask, g_settings.gateway};
}

class LanDiscovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_board("broadcast");
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        g_settings.ip = "192.168.1.168";
        g_settings.netmask = "255.255.255.0";
        g_settings.gateway = "192.168.1.1";
        g_settings.mac = "02:1A:2B:3C:4D:5E";
        g_settings.device_number = 7;
        g_settings.http_port = 80;
        g_settings.rtsp_port = 554;
        vboard::clear_commands();
    }
};

// Identity of this device in Python's notation, then the new triple.
const char k_me[] = "102, 7, 0, 0xC0A801A8, 0xFFFFFF00, 0, ";
// k_me's six leading fields carry the request code, this device's number, and the current address
// and mask that set_address compares. Rows append the new address, mask and gateway, then these
// two zero fields and six MAC bytes, which match g_settings.mac from SetUp.
const char k_mac[] = ", 0, 0, b\"\\x02\\x1a\\x2b\\x3c\\x4d\\x5e\"";

} // namespace

TEST_F(LanDiscovery, ReplyRecordAsStructReadsIt)
{
    // The reply must read back with the same layout, eleven fields, 6 MAC bytes and a 134-byte
    // tail, 184 bytes in all. Its eleven fields include the device number 7 and the ports 80 and
    // 554. The MAC bytes come next, then a tail that is all zero.
    uint8_t record[184];
    lan_discovery_reply(record);
    std::string file = vboard::root() + "/reply.bin";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(record), sizeof record);
    std::string out;
    ASSERT_EQ(run_oracle("/usr/bin/python3 -c 'import struct,sys; d=open(sys.argv[1],\"rb\").read(); "
                         "f=struct.unpack(\"<11I6s134s\", d); print(len(d), d[12:16].hex(), f[:11], f[11].hex(), "
                         "f[12].count(0))' " + file,
                         &out),
              0);
    EXPECT_EQ(out, "184 a801a8c0 (101, 7, 300, 3232235944, 4294967040, 3232235777, 0, 0, 0, 80, 554) "
                   "021a2b3c4d5e 134\n");
}

// applies says whether a row must change the address, save it to tarka.ini and schedule a reboot;
// every other row must leave all three as they were.
TEST_F(LanDiscovery, AddressSettingChangesOnlyThisDevice)
{
    const struct {
        const char* name;
        std::string fields;
        bool applies;
    } rows[] = {
        {"valid", k_me + std::string("0x0A090807, 0xFFFF0000, 0x0A090001") + k_mac, true},
        {"valid, no gateway", k_me + std::string("0x0A090806, 0xFFFFFFFC, 0") + k_mac, true},
        {"other device number", "102, 8, 0, 0xC0A801A8, 0xFFFFFF00, 0, 0x0A090807, 0xFFFF0000, 0" + std::string(k_mac),
         false},
        {"other current address", "102, 7, 0, 0xC0A801A9, 0xFFFFFF00, 0, 0x0A090807, 0xFFFF0000, 0" + std::string(k_mac),
         false},
        {"other current mask", "102, 7, 0, 0xC0A801A8, 0xFFFF0000, 0, 0x0A090807, 0xFFFF0000, 0" + std::string(k_mac),
         false},
        {"one MAC byte differs",
         k_me + std::string("0x0A090807, 0xFFFF0000, 0, 0, 0, b\"\\x02\\x1a\\x2b\\x3c\\x4d\\x5f\""), false},
        {"same address", k_me + std::string("0xC0A801A8, 0xFFFFFF00, 0xC0A80101") + k_mac, false},
        {"address 0.x", k_me + std::string("0x00090807, 0xFFFF0000, 0") + k_mac, false},
        {"address 127.x", k_me + std::string("0x7F000002, 0xFF000000, 0") + k_mac, false},
        {"address 224.x", k_me + std::string("0xE0000001, 0xFF000000, 0") + k_mac, false},
        {"subnet's network address", k_me + std::string("0x0A090000, 0xFFFF0000, 0") + k_mac, false},
        {"subnet's broadcast address", k_me + std::string("0x0A09FFFF, 0xFFFF0000, 0") + k_mac, false},
        {"mask not contiguous", k_me + std::string("0x0A090807, 0xFF00FF00, 0") + k_mac, false},
        {"mask /31", k_me + std::string("0x0A090807, 0xFFFFFFFE, 0") + k_mac, false},
        {"mask /7", k_me + std::string("0x0A090807, 0xFE000000, 0") + k_mac, false},
        {"gateway outside", k_me + std::string("0x0A090807, 0xFFFF0000, 0x0A080001") + k_mac, false},
    };
    for (const auto& row : rows) {
        // SetUp runs again, so each row starts from the same settings and an empty command list.
        SetUp();
        std::string record = pack(row.fields);
        ASSERT_EQ(record.size(), 184u) << row.name;
        addresses before = current();
        std::string saved_before = read_board_file("/tmp/web/tarka.ini");
        testing::internal::CaptureStdout();
        // set_address returns true for every row here, including the ones it ignores.
        EXPECT_TRUE(broadcast::set_address(reinterpret_cast<const uint8_t*>(record.data()))) << row.name;
        std::string printed = testing::internal::GetCapturedStdout();
        if (row.applies) {
            EXPECT_FALSE(current() == before) << row.name;
            EXPECT_NE(read_board_file("/tmp/web/tarka.ini").find("ip:" + current().ip), std::string::npos)
                << row.name;
            // Exactly one reboot command is recorded, with the arguments the device runs it with.
            EXPECT_EQ(reboots(), std::vector<std::string>{"reboot -f -d 2 &"}) << row.name;
            EXPECT_NE(printed.find("new ip:" + current().ip + " mask:" + current().netmask), std::string::npos);
        } else {
            EXPECT_TRUE(current() == before) << row.name;
            EXPECT_EQ(read_board_file("/tmp/web/tarka.ini"), saved_before) << row.name;
            EXPECT_TRUE(reboots().empty()) << row.name;
        }
    }
}

TEST_F(LanDiscovery, SocketLoopLooksOnlyAtWholeRecords)
{
    // Two UDP sockets on loopback. Binding to port 0 lets the kernel pick a port, which
    // getsockname reads back into a for the sends.
    int server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int client = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(server, reinterpret_cast<sockaddr*>(&a), &len);
    std::string valid = pack(k_me + std::string("0x0A090807, 0xFFFF0000, 0") + k_mac);
    std::atomic<bool> running{true};
    // A byte short and a byte long: not records, nothing changes.
    for (const std::string& d : {valid.substr(0, 183), valid + "x"}) {
        ASSERT_EQ(::sendto(client, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a), ssize_t(d.size()));
        EXPECT_TRUE(broadcast::serve_one(running, server));
        EXPECT_EQ(current().ip, "192.168.1.168") << d.size();
    }
    EXPECT_TRUE(reboots().empty());
    ASSERT_EQ(::sendto(client, valid.data(), valid.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a), 184);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(broadcast::serve_one(running, server));
    // The printed line is discarded; only the new address and the single reboot are checked here.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(current().ip, "10.9.8.7");
    EXPECT_EQ(reboots(), std::vector<std::string>{"reboot -f -d 2 &"});
    ::close(server);
    ::close(client);
}
