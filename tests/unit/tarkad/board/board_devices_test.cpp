// The timer's device helpers: the watchdog feed (descriptor 0 is a valid one),
// the temperature formula's worked values and the sensor node, the serial
// bridge's command line, and the ICMP probe on loopback.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "netns.h"
#include "board/board_devices.h"
#include "config/settings.h"
#include "vboard/board.h"

namespace {

const bool g_isolated = deltest::isolate_in_netns();

TEST(board_devices, watchdog_takes_descriptor_0_and_every_kick_writes) {
    // A process started without stdin: the watchdog's open gets descriptor 0.
    const int saved = dup(0);
    ASSERT_GE(saved, 0);
    close(0);
    const int64_t before = vboard::watchdog_writes();
    EXPECT_EQ(watchdog_kick(), 1);
    EXPECT_EQ(vboard::watchdog_writes(), before + 2);  // the opening feed and this call's
    for (int i = 0; i < 3; ++i) EXPECT_EQ(watchdog_kick(), 1);
    EXPECT_EQ(vboard::watchdog_writes(), before + 5);
    close(saved);
}

TEST(board_devices, chip_temperature) {
    struct row {
        uint16_t raw;
        int celsius;
    };
    for (const row& r : {row{125, -40}, row{528, 42}, row{931, 125}, row{0, -65}})
        EXPECT_EQ(chip_temperature_of(r.raw), r.celsius) << r.raw;
    vboard::set_setting("tsensor.raw", "931");
    EXPECT_EQ(read_chip_temperature(), 125);
    vboard::clear_settings();
    EXPECT_EQ(read_chip_temperature(), 42);  // the board's default word, 528
    vboard::unregister_device("/dev/tsensor");
    EXPECT_EQ(read_chip_temperature(), -1);
}

TEST(board_devices, remserial_command_line) {
    g_settings.remserial_tcp_port = 5150;
    g_settings.remserial_baudrate = 9600;
    vboard::clear_commands();
    start_remserial();
    EXPECT_EQ(vboard::commands(), std::vector<std::string>{"./remserial -p 5150 -s \"9600 raw\" /dev/ttyAMA1 &"});
}

TEST(board_devices, icmp_checksum_and_probe) {
    // RFC 1071's worked sum: 0xDDF2, sent as its complement, most significant byte first.
    const uint8_t data[8] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
    const uint16_t sum = icmp_checksum(data, sizeof data);
    uint8_t wire[2];
    memcpy(wire, &sum, 2);
    EXPECT_EQ(wire[0], 0x22);
    EXPECT_EQ(wire[1], 0x0D);

    ASSERT_TRUE(g_isolated);
    EXPECT_EQ(icmp_ping("127.0.0.1", 1000), 0);
    EXPECT_EQ(icmp_ping("192.0.2.1", 50), -1);  // no route in the namespace: nothing comes back
    EXPECT_EQ(icmp_ping("", 50), -2);
}

}  // namespace
