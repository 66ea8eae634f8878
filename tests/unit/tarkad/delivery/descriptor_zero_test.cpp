// A process started with standard input closed hands descriptor 0 to its
// first socket: the private-stream destination and the SAP announcer must
// still send from it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "delivery/muxer_manager.h"
#include "delivery/sap_announcer.h"
#include "feeder.h"
#include "config/settings.h"
#include "multicast_receiver.h"
#include "netns.h"

namespace {

// The namespace is entered at static initialisation, before any test runs; each test asserts that
// it worked.
const bool g_isolated = deltest::isolate_in_netns();

// This is false when fstat fails on a closed descriptor, and also when descriptor 0 was reused by
// something other than a socket.
bool is_socket(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

TEST(DescriptorZero, PrivateDatagramsAndAnnouncementsStillLeave) {
    ASSERT_TRUE(g_isolated);
    deltest::reset_settings(640, 360, 25);
    g_settings.ip = "192.168.1.168";
    g_settings.rtp_multicast = 3;
    g_settings.sap_enable = 1;
    stream_settings& st = g_settings.groups[0].streams[0];
    st.multicast_enable = 1;
    st.multicast_ip = "238.0.0.1";
    st.multicast_port = 1234;
    deltest::multicast_receiver private_rx("238.0.0.1", 1234), sap_rx("224.2.127.254", 9875);
    ASSERT_TRUE(private_rx.ok() && sap_rx.ok());

    ::close(0);
    muxer_manager::instance().open_stream(0, 0);
    ASSERT_EQ(muxer_manager::instance().udp(0).socket, 0);
    const uint8_t datagram[40] = {1, 2, 3};
    mux_send_private(0, datagram, sizeof datagram);
    EXPECT_EQ(private_rx.next().size(), sizeof datagram);
    muxer_manager::instance().close_stream(0, 0);
    // After close_stream, descriptor 0 must be closed again, not still held as a socket.
    EXPECT_FALSE(is_socket(0));  // closed, not leaked

    sap_announcer::start();
    // close_stream freed descriptor 0 once more, so the announcer's socket is expected to take it.
    ASSERT_EQ(sap_announcer::instance().socket(), 0);
    sap_announcer::send();
    const std::vector<uint8_t> announcement = sap_rx.next();
    ASSERT_GT(announcement.size(), 24u);
    EXPECT_EQ(announcement[0], 0x20);
}

}  // namespace
