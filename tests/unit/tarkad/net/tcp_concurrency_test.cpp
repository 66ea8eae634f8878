// TCP server framework with real loopback clients: ids, thread names, event
// order, chunking, sends, closes, descriptors and failure paths.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "net/accept_service.h"
#include "config/settings.h"
#include "net/sender_pool.h"
#include "net/tcp_socket.h"
#include "system/thread_registry.h"
#include "tcp_client.h"

using namespace tcptest;

namespace {

// Each test gets a fresh service with the recorder as its handler, listening on a port the kernel
// picks. TearDown destroys it with stdout captured and thrown away, because ending connections
// print "closesocket" lines.
struct service_fixture : testing::Test {
    void SetUp() override {
        // g_settings is process-wide, so every test here starts from the same drop threshold,
        // whatever an earlier test left in it.
        g_settings.net_packet_drop_threshold = 5000;
        svc.reset(accept_service_create());
        svc->set_handler(&rec);
        // Port 0 lets the kernel choose a free port, and port() reads back the one it chose. The
        // second argument names a second listening port; the two-port test below passes a real one
        // there.
        ASSERT_TRUE(svc->start(0, 0));
        port = svc->port();
        ASSERT_NE(port, 0u);
    }
    void TearDown() override {
        testing::internal::CaptureStdout();  // "closesocket" lines
        svc.reset();
        testing::internal::GetCapturedStdout();
    }

    // Connects and waits until the handler has seen the accept; returns the id.
    uint32_t connect_and_wait(int& fd) {
        // The count is taken before connecting so the wait matches this accept and not an earlier
        // one. The id comes from the last recorded event, which is right only while no other
        // client connects at the same time.
        size_t before = rec.count('a');
        fd = connect_local(port);
        EXPECT_GE(fd, 0);
        EXPECT_TRUE(wait_for([&] { return rec.count('a') > before; }));
        return rec.events().back().conn;
    }

    recorder rec;
    std::unique_ptr<accept_service> svc;
    uint32_t port = 0;
};

}  // namespace

TEST(tcp_ids, even_from_100_shared_and_wrapping) {
    // The counter hands out its current value and then steps by 2: 100, then 102. From 0xFFFFFFFE
    // the next step would pass 2^32, and the counter starts again at 100 instead of wrapping to 0.
    set_connection_id_counter(100);
    EXPECT_EQ(next_connection_id(), 100u);
    EXPECT_EQ(next_connection_id(), 102u);
    set_connection_id_counter(0xFFFFFFFEu);
    EXPECT_EQ(next_connection_id(), 0xFFFFFFFEu);
    EXPECT_EQ(next_connection_id(), 100u) << "the wrapped counter restarts at 100";
    EXPECT_EQ(next_connection_id(), 102u);

    // Across two services the ids come from the same counter.
    set_connection_id_counter(100);
    // Both services draw ids from one counter. Waiting for a's accept before connecting to b fixes
    // the order, so a's connection gets 100 and b's gets 102.
    recorder ra, rb;
    std::unique_ptr<accept_service> a(accept_service_create()), b(accept_service_create());
    a->set_handler(&ra);
    b->set_handler(&rb);
    ASSERT_TRUE(a->start(0, 0));
    ASSERT_TRUE(b->start(0, 0));
    int fa = connect_local(a->port());
    ASSERT_TRUE(wait_for([&] { return ra.count('a') == 1; }));
    int fb = connect_local(b->port());
    ASSERT_TRUE(wait_for([&] { return rb.count('a') == 1; }));
    EXPECT_EQ(ra.events()[0].conn, 100u);
    EXPECT_EQ(rb.events()[0].conn, 102u);
    EXPECT_EQ(ra.events()[0].port, a->port());
    close(fa);
    close(fb);
    testing::internal::CaptureStdout();
    a.reset();
    b.reset();
    testing::internal::GetCapturedStdout();
}

TEST_F(service_fixture, thread_names_and_event_thread) {
    int fd;
    uint32_t id = connect_and_wait(fd);
    ASSERT_TRUE(send_all(fd, "hello"));
    ASSERT_TRUE(wait_for([&] { return rec.data_of(id) == "hello"; }));
    auto names = thread_names();
    // The event thread and the accept thread each carry the service's port in their names, and
    // there is exactly one of each.
    EXPECT_EQ(std::count(names.begin(), names.end(), "mt2st_" + std::to_string(port)), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "accept0_" + std::to_string(port)), 1);
    // The connection is served by the sender pool, not by a thread of its own;
    // the thread page still counts one per open connection.
    auto pool = std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.rfind("tcpsend", 0) == 0; });
    EXPECT_GE(pool, 1);
    EXPECT_LE(pool, 8);
    EXPECT_EQ(std::count(names.begin(), names.end(), "tcp_2130706433"), 0);
    // The thread registry's XML reports one open TCP connection here, and zero once the close
    // event has arrived.
    EXPECT_NE(thread_registry::dump_xml().find("<tcp>1</tcp>"), std::string::npos);
    // Every handler call, whether accept, data or close, runs on the event thread.
    for (const auto& e : rec.events())
        EXPECT_EQ(e.thread, "mt2st_" + std::to_string(port)) << "every handler call on the event thread";
    close(fd);
    ASSERT_TRUE(wait_for([&] { return rec.count('c') == 1; }));
    auto ev = rec.events_of(id);
    ASSERT_EQ(ev.size(), 3u);
    // One connection's events arrive in order: accept, data, close.
    EXPECT_EQ(std::string() + ev[0].what + ev[1].what + ev[2].what, "adc");
    EXPECT_NE(thread_registry::dump_xml().find("<tcp>0</tcp>"), std::string::npos);
}

TEST_F(service_fixture, connect_then_close_without_data) {
    int fd;
    uint32_t id = connect_and_wait(fd);
    close(fd);
    ASSERT_TRUE(wait_for([&] { return rec.count('c') == 1; }));
    auto ev = rec.events_of(id);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].what, 'a');
    EXPECT_EQ(ev[1].what, 'c');
    EXPECT_TRUE(svc->connection_ids().empty());
}

TEST_F(service_fixture, receive_chunks_are_at_most_10240_bytes) {
    int fd;
    uint32_t id = connect_and_wait(fd);
    // 10241 bytes is one more than the largest chunk, so at least two data events must arrive. The
    // last byte differs from the rest, so a lost or reordered tail would show up in the
    // comparison.
    std::string big(10241, 'x');
    big[10240] = 'y';
    ASSERT_TRUE(send_all(fd, big));
    ASSERT_TRUE(wait_for([&] { return rec.data_of(id).size() == big.size(); }));
    size_t chunks = 0;
    for (const auto& e : rec.events_of(id)) {
        if (e.what != 'd') continue;
        ++chunks;
        EXPECT_LE(e.bytes.size(), 10240u);
    }
    EXPECT_GE(chunks, 2u);
    EXPECT_EQ(rec.data_of(id), big);
    close(fd);
}

TEST_F(service_fixture, send_parts_joins_ranges_and_counts) {
    int fd;
    uint32_t id = connect_and_wait(fd);
    uint32_t sent0 = g_settings.net_packet_sent, dropped0 = g_settings.net_packet_dropped;
    const uint8_t p[] = "HELLO", q[] = "abc";
    // send_parts joins four (pointer, length) ranges into one message. Here 5 + 0 + 3 + 0 gives 8
    // bytes, "HELLOabc", and each call adds one to net_packet_sent.
    svc->send_parts(id, p, 5, nullptr, 0, q, 3, nullptr, 0);
    EXPECT_EQ(recv_n(fd, 8), "HELLOabc");
    // A null range keeps its place as zeros.
    svc->send_parts(id, p, 2, nullptr, 2, q, 1, nullptr, 0);
    EXPECT_EQ(recv_n(fd, 5), std::string("HE\0\0a", 5));
    // Of the two ids, only the live one receives the bytes. The sent count rises by three in all:
    // two send_parts calls and one set send. The id 999999 adds to neither counter.
    std::set<uint32_t> ids = {id, 999999};
    svc->send_to_set(ids, q, 3, nullptr, 0, nullptr, 0, nullptr, 0);
    EXPECT_EQ(recv_n(fd, 3), "abc");
    EXPECT_EQ(g_settings.net_packet_sent - sent0, 3u);
    EXPECT_EQ(g_settings.net_packet_dropped - dropped0, 0u) << "unknown ids count nothing";

    close(fd);
    ASSERT_TRUE(wait_for([&] { return rec.count('c') == 1; }));
    // After the close event the id is gone, so this send is neither sent nor counted.
    svc->send_parts(id, p, 5, nullptr, 0, nullptr, 0, nullptr, 0);
    EXPECT_EQ(g_settings.net_packet_sent - sent0, 3u) << "a closed id is gone";
}

TEST_F(service_fixture, close_ends_the_connection_and_ignores_unknown_ids) {
    int fd;
    uint32_t id = connect_and_wait(fd);
    // An id the service never issued is ignored. Closing a live id ends the socket cleanly, so the
    // client reads EOF, and a close event follows.
    svc->close(424242);
    svc->close(id);
    bool eof = false;
    recv_to_eof(fd, eof, 3000);
    EXPECT_TRUE(eof);
    ASSERT_TRUE(wait_for([&] { return rec.count('c') == 1; }));
    EXPECT_TRUE(svc->connection_ids().empty());
    svc->close(id);  // already ended: nothing
    close(fd);
}

TEST_F(service_fixture, send_and_close_delivers_the_reply_to_a_client_still_sending) {
    std::string reply(300000, 'r');
    reply += "END";
    // The handler answers the first data chunk with send_and_close. The send_parts after it comes
    // once the connection is marked for closing, so its bytes must not reach the client.
    rec.on_data = [&](uint32_t conn, const std::string&) {
        svc->send_and_close(conn, reinterpret_cast<const uint8_t*>(reply.data()), uint32_t(reply.size()),
                            nullptr, 0, nullptr, 0, nullptr, 0);
        const uint8_t late[] = "late";
        svc->send_parts(conn, late, 4, nullptr, 0, nullptr, 0, nullptr, 0);  // after the close mark: dropped
    };
    int fd = connect_local(port);
    ASSERT_GE(fd, 0);
    // The client goes on sending 1 MiB while the reply comes back.
    std::thread writer([fd] {
        // 16 chunks of 64 KiB make 1 MiB still arriving while the server writes its reply. The
        // reply must still arrive whole, followed by a clean EOF rather than a reset.
        std::string chunk(65536, 'w');
        for (int i = 0; i < 16; ++i)
            if (!send_all(fd, chunk)) break;
    });
    bool eof = false;
    std::string got = recv_to_eof(fd, eof, 10000);
    writer.join();
    EXPECT_TRUE(eof) << "a clean end, not a reset";
    EXPECT_EQ(got.size(), reply.size());
    EXPECT_TRUE(got == reply);
    close(fd);
    ASSERT_TRUE(wait_for([&] { return rec.count('c') == 1; }));
}

TEST_F(service_fixture, three_hundred_connect_and_close_at_once) {
    std::vector<std::thread> clients;
    // 10 threads of 30 connects each give 300 connections, opened and closed with no data.
    for (int t = 0; t < 10; ++t)
        clients.emplace_back([this] {
            for (int i = 0; i < 30; ++i) {
                int fd = connect_local(port);
                if (fd >= 0) close(fd);
            }
        });
    for (auto& c : clients) c.join();
    ASSERT_TRUE(wait_for([&] { return rec.count('c') == 300; }, 20000)) << rec.count('c');
    EXPECT_EQ(rec.count('a'), 300u);
    EXPECT_TRUE(svc->connection_ids().empty());
    std::map<uint32_t, std::string> seen;
    // Grouping the event letters by id checks three things: ids are distinct, there are 300 of
    // them, and each got exactly one accept followed by one close.
    for (const auto& e : rec.events()) seen[e.conn] += e.what;
    EXPECT_EQ(seen.size(), 300u);
    for (const auto& s : seen) EXPECT_EQ(s.second, "ac") << s.first;
}

TEST_F(service_fixture, descriptors_above_1023_work) {
    rlimit lim;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    // The test needs at least 1400 descriptors: 1100 held ones plus whatever the process already
    // has open, plus both ends of the socket. The soft limit is raised toward min(hard limit,
    // 4096), and the test is skipped if it still falls short.
    if (lim.rlim_cur < 1400) {
        rlimit raised = lim;
        raised.rlim_cur = std::min<rlim_t>(lim.rlim_max, 4096);
        setrlimit(RLIMIT_NOFILE, &raised);
        getrlimit(RLIMIT_NOFILE, &lim);
    }
    if (lim.rlim_cur < 1400) GTEST_SKIP() << "descriptor limit " << lim.rlim_cur;
    std::vector<int> hold;
    while (hold.size() < 1100) {
        int d = open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(d, 0);
        hold.push_back(d);
    }
    // The handler echoes each chunk back, so "ping" returning proves the server read from and
    // wrote to a descriptor numbered above 1023.
    rec.on_data = [&](uint32_t conn, const std::string& bytes) {
        svc->send_parts(conn, reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), nullptr,
                        0, nullptr, 0, nullptr, 0);
    };
    int fd = connect_local(port);
    ASSERT_GE(fd, 1024);
    ASSERT_TRUE(send_all(fd, "ping"));
    EXPECT_EQ(recv_n(fd, 4), "ping");
    close(fd);
    ASSERT_TRUE(wait_for([&] { return rec.count('c') == 1; }));
    for (int d : hold) close(d);
}

TEST_F(service_fixture, sockets_are_close_on_exec_and_the_port_binds_again) {
    int fd;
    connect_and_wait(fd);
    // Every descriptor bound to the service's port: the listener and the accepted one.
    int found = 0;
    // getsockname finds every descriptor whose local port is the service's port: the listener and
    // the accepted socket. The client's own descriptor is skipped explicitly. Both found
    // descriptors must carry FD_CLOEXEC.
    for (int d = 0; d < 4096; ++d) {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        if (d == fd || getsockname(d, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
            addr.sin_family != AF_INET || ntohs(addr.sin_port) != port)
            continue;
        ++found;
        EXPECT_TRUE(fcntl(d, F_GETFD) & FD_CLOEXEC) << "descriptor " << d;
    }
    EXPECT_EQ(found, 2);

    // The server closes first, so its side sits in TIME_WAIT; a new service
    // must still bind the port (the virtual reboot depends on it).
    svc->close_all();
    bool eof = false;
    recv_to_eof(fd, eof, 3000);
    close(fd);
    ASSERT_TRUE(wait_for([&] { return rec.count('c') == 1; }));
    testing::internal::CaptureStdout();
    svc.reset();
    testing::internal::GetCapturedStdout();
    recorder again;
    svc.reset(accept_service_create());
    svc->set_handler(&again);
    EXPECT_TRUE(svc->start(port, 0));
}

namespace {
// The kernel refuses to watch the socket (as when the watch limit is reached).
int failing_watch(int, int, int, epoll_event*) {
    // This function has the signature of epoll_ctl. Once installed with tcp_set_watch, every
    // registration of a socket fails with ENOSPC.
    errno = ENOSPC;
    return -1;
}
}  // namespace

TEST_F(service_fixture, a_connection_the_pool_cannot_take_is_dropped_cleanly) {
    // The descriptor count taken beforehand shows that the refused connection's socket was closed,
    // not leaked.
    const int fds_before = open_descriptor_count();
    tcp_set_watch(failing_watch);
    int fd = connect_local(port);
    ASSERT_GE(fd, 0);
    bool eof = false;
    recv_to_eof(fd, eof, 3000);
    // Passing nullptr puts back the normal watch call before the checks, so later tests register
    // sockets as usual.
    tcp_set_watch(nullptr);
    EXPECT_TRUE(eof);
    // Even a connection the pool refused gives the handler exactly an accept and then a close, and
    // leaves the registry's count of TCP connections at zero.
    ASSERT_TRUE(wait_for([&] { return rec.count('c') == 1; }));
    auto ev = rec.events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].what, 'a');
    EXPECT_EQ(ev[1].what, 'c');
    EXPECT_TRUE(svc->connection_ids().empty());
    close(fd);
    EXPECT_EQ(open_descriptor_count(), fds_before) << "its socket was closed";
    EXPECT_NE(thread_registry::dump_xml().find("<tcp>0</tcp>"), std::string::npos);
}

TEST(tcp_service_start, a_port_in_use_fails_without_threads) {
    std::unique_ptr<accept_service> a(accept_service_create());
    ASSERT_TRUE(a->start(0, 0));
    // Threads of earlier tests may still be ending: what must not appear is a
    // thread that was not there before the failed starts.
    const std::set<int> before = thread_ids();
    std::unique_ptr<accept_service> b(accept_service_create());
    // A port already in use makes start fail, whether it is given as the first listener or the
    // second.
    EXPECT_FALSE(b->start(a->port(), 0));
    EXPECT_FALSE(b->start(0, a->port())) << "the second listener fails";
    for (int tid : thread_ids()) EXPECT_EQ(before.count(tid), 1u) << "thread " << tid << " was started and left";
    testing::internal::CaptureStdout();
    a.reset();
    b.reset();
    testing::internal::GetCapturedStdout();
}

namespace {
// A port free at the moment of asking (the kernel's pick for a socket closed again).
uint32_t free_port() {
    // The port is free only when this function returns. Another socket could take it before start
    // uses it.
    tcp_socket s;
    if (!tcp_listen(s, "127.0.0.1", 0)) return 0;
    uint32_t port = tcp_local_port(s);
    testing::internal::CaptureStdout();
    close_socket(s);
    testing::internal::GetCapturedStdout();
    return port;
}
}  // namespace

TEST(tcp_service_start, two_ports_three_threads_and_stop) {
    recorder rec;
    std::unique_ptr<accept_service> svc(accept_service_create());
    svc->set_handler(&rec);
    uint32_t port2 = free_port();
    ASSERT_NE(port2, 0u);
    ASSERT_TRUE(svc->start(0, port2));
    uint32_t port = svc->port();
    std::vector<std::string> names;
    // Each name is polled until it appears exactly once, because the threads may register a little
    // after start returns.
    for (const std::string& n : {"accept0_" + std::to_string(port), "accept1_" + std::to_string(port2),
                                 "mt2st_" + std::to_string(port)})
        EXPECT_TRUE(wait_for([&] {
            names = thread_names();
            return std::count(names.begin(), names.end(), n) == 1;
        })) << n;

    int a = connect_local(port), b = connect_local(port2);
    ASSERT_TRUE(wait_for([&] { return rec.count('a') == 2; }));
    std::set<uint32_t> ports;
    for (const auto& e : rec.events()) ports.insert(e.port);
    EXPECT_EQ(ports, (std::set<uint32_t>{port, port2})) << "each accept names its listening port";

    // stop ends the service threads and the listeners; open connections stay.
    testing::internal::CaptureStdout();
    // After stop, the event thread and the accept threads end and the listener refuses
    // connections. The two accepted connections stay in the table until the service is destroyed.
    svc->stop();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(wait_for([&] {
        names = thread_names();
        return std::count(names.begin(), names.end(), "mt2st_" + std::to_string(port)) == 0 &&
               std::count(names.begin(), names.end(), "accept1_" + std::to_string(port2)) == 0;
    }));
    EXPECT_EQ(connect_local(port), -1);
    EXPECT_EQ(svc->connection_ids().size(), 2u);
    close(a);
    close(b);
    testing::internal::CaptureStdout();
    svc.reset();
    testing::internal::GetCapturedStdout();
}

// The handler is swapped from another thread while events flow: each event
// goes whole to one handler or the other, never half to each.
TEST_F(service_fixture, handler_swapped_while_events_flow) {
    recorder other;
    std::atomic<bool> stop{false};
    // The swapper alternates rec and other as fast as it can. Whichever recorder gets each event,
    // the accepts and closes summed over both must equal the client count. When the loop stops,
    // rec is left as the handler.
    std::thread swapper([&] {
        for (int k = 0; !stop; ++k) {
            svc->set_handler(k % 2 ? static_cast<tcp_handle*>(&rec) : &other);
            std::this_thread::yield();
        }
        svc->set_handler(&rec);
    });
    const int clients = 40;
    for (int i = 0; i < clients; ++i) {
        int fd = connect_local(port);
        ASSERT_GE(fd, 0);
        send_all(fd, "x");
        close(fd);
    }
    ASSERT_TRUE(wait_for([&] { return rec.count('c') + other.count('c') == size_t(clients); }));
    stop = true;
    swapper.join();
    EXPECT_EQ(rec.count('a') + other.count('a'), size_t(clients));
}

// A server stops its service before it lets its handler go: events still
// queued then stay queued, and none reaches the handler once stop() returned.
TEST_F(service_fixture, no_event_reaches_the_handler_after_stop) {
    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    // Only the "h" chunk blocks. It holds the event thread inside the handler until release is
    // set, so every later event queues behind it.
    rec.on_data = [&](uint32_t, const std::string& bytes) {
        if (bytes != "h") return;
        std::unique_lock<std::mutex> l(m);
        held = true;
        cv.notify_all();
        cv.wait(l, [&] { return release; });
    };
    std::vector<int> others(3);
    std::vector<uint32_t> other_ids;
    // Three more connections are made, each fully accepted before the holder connects.
    for (int& fd : others) other_ids.push_back(connect_and_wait(fd));
    int holder = connect_local(port);
    ASSERT_GE(holder, 0);
    ASSERT_TRUE(send_all(holder, "h"));
    {
        std::unique_lock<std::mutex> l(m);
        ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return held; }));
    }
    // Behind the held event: a data and a close event of each other client,
    // queued once its connection has left the service's table.
    for (int fd : others) {
        send_all(fd, "x");
        close(fd);
    }
    // The other clients' data and close events wait behind the held one, and their ids must leave
    // the table before stop is called.
    ASSERT_TRUE(wait_for([&] {
        std::set<uint32_t> ids = svc->connection_ids();
        return std::none_of(other_ids.begin(), other_ids.end(), [&](uint32_t id) { return ids.count(id) != 0; });
    }, 10000));
    testing::internal::CaptureStdout();  // "mt2st service(...) thread is running"
    // stop is called while the event thread is still blocked, and seen snapshots the events
    // recorded so far. After release, the event thread must exit without recording any of the
    // queued events.
    svc->stop();
    const size_t seen = rec.events().size();
    {
        std::lock_guard<std::mutex> l(m);
        release = true;
    }
    cv.notify_all();
    const std::string event_thread = "mt2st_" + std::to_string(port);
    EXPECT_TRUE(wait_for([&] {
        std::vector<std::string> names = thread_names();
        return std::count(names.begin(), names.end(), event_thread) == 0;
    }, 10000));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(rec.events().size(), seen) << "events delivered after stop()";
    close(holder);
}
