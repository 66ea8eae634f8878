/*
 * Tests the process-wide client tables of rtsp_client_table: copy returns a stream's clients
 * ordered by connection id, a second add of the same connection keeps the first entry, streams
 * such as 16, 17, -1 and -100 land in stream 0, and remove_all takes a connection out of every
 * stream. The tables outlive each test, so every test removes the clients it added. The last test
 * checks that copies taken on one thread stay ordered and whole while another thread adds and
 * removes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "rtsp/rtsp_client_table.h"

namespace {

// RTCP is always one above RTP; audio_rtp keeps its default, which the first test expects to be
// -1.
rtsp_client client(uint32_t id, int32_t video_rtp, int32_t udp = 1) {
  rtsp_client c;
  c.connection_id = id;
  c.video_rtp = video_rtp;
  c.video_rtcp = video_rtp + 1;
  c.address = 0x7F000001;
  c.udp = udp;
  return c;
}

std::vector<uint32_t> ids(int stream) {
  std::vector<rtsp_client> copy;
  rtsp_client_table::copy(stream, copy);
  std::vector<uint32_t> out;
  for (const rtsp_client& c : copy) out.push_back(c.connection_id);
  return out;
}

TEST(rtsp_client_table, copy_is_ordered_by_connection_and_the_first_add_stays) {
  rtsp_client_table::add(2, client(30, 5000));
  rtsp_client_table::add(2, client(10, 6000));
  rtsp_client_table::add(2, client(20, 7000));
  // A second PLAY after a new SETUP does not change the transport in use.
  rtsp_client_table::add(2, client(10, 0, 0));
  std::vector<rtsp_client> copy;
  rtsp_client_table::copy(2, copy);
  ASSERT_EQ(ids(2), (std::vector<uint32_t>{10, 20, 30}));
  EXPECT_EQ(copy[0].video_rtp, 6000);
  EXPECT_EQ(copy[0].udp, 1);
  EXPECT_EQ(copy[0].audio_rtp, -1);

  EXPECT_FALSE(rtsp_client_table::remove(2, 99));  // not there: nothing changes
  EXPECT_EQ(ids(2).size(), 3u);
  EXPECT_TRUE(rtsp_client_table::remove(2, 20));
  EXPECT_FALSE(rtsp_client_table::remove(2, 20));
  EXPECT_EQ(ids(2), (std::vector<uint32_t>{10, 30}));
  rtsp_client_table::remove(2, 10);
  rtsp_client_table::remove(2, 30);
}

TEST(rtsp_client_table, streams_outside_the_table_reach_stream_0) {
  rtsp_client_table::add(16, client(41, 1));
  rtsp_client_table::add(-1, client(42, 1));
  EXPECT_EQ(ids(0), (std::vector<uint32_t>{41, 42}));
  EXPECT_EQ(ids(-100), ids(0));
  EXPECT_TRUE(rtsp_client_table::remove(17, 41));
  EXPECT_TRUE(rtsp_client_table::remove(0, 42));
  EXPECT_TRUE(ids(0).empty());
}

TEST(rtsp_client_table, remove_all_takes_the_connection_out_of_every_stream_and_reports_the_last) {
  rtsp_client_table::add(1, client(50, 1));
  rtsp_client_table::add(9, client(50, 1));
  rtsp_client_table::add(9, client(51, 1));
  // The result follows whether stream 15 held the connection, as this case and the one after it
  // show.
  EXPECT_FALSE(rtsp_client_table::remove_all(50));  // stream 15 never had it
  EXPECT_TRUE(ids(1).empty());
  EXPECT_EQ(ids(9), (std::vector<uint32_t>{51}));
  rtsp_client_table::add(15, client(51, 1));
  EXPECT_TRUE(rtsp_client_table::remove_all(51));
  EXPECT_TRUE(ids(9).empty());
  EXPECT_TRUE(ids(15).empty());
}

// The RTSP event thread changes the tables while the main thread copies them
// for every packet it sends.
TEST(rtsp_client_table, copies_while_clients_come_and_go) {
  std::atomic<bool> done{false}, reading{false};
  std::thread server([&] {
    while (!reading) std::this_thread::yield();  // overlap with the copies below
    for (uint32_t round = 0; round < 2000; ++round) {
      rtsp_client_table::add(11, client(100 + round % 7, 4000));
      rtsp_client_table::add(12, client(100 + round % 5, 4000));
      // Every third round takes the id just added out of all streams, stream 12 included.
      if (round % 3 == 0) rtsp_client_table::remove_all(100 + round % 7);
    }
    done = true;
  });
  reading = true;
  do {
    std::vector<rtsp_client> copy;
    rtsp_client_table::copy(11, copy);
    // Strictly rising ids mean the copy is ordered with no duplicate even mid-change; video_rtp
    // 4000 means no half-written entry.
    for (size_t i = 1; i < copy.size(); ++i) ASSERT_LT(copy[i - 1].connection_id, copy[i].connection_id);
    for (const rtsp_client& c : copy) ASSERT_EQ(c.video_rtp, 4000);
  } while (!done);
  server.join();
  for (uint32_t id = 100; id < 107; ++id) rtsp_client_table::remove_all(id);
  EXPECT_TRUE(ids(11).empty());
  EXPECT_TRUE(ids(12).empty());
}

}  // namespace
