// The web server on a real loopback port, fed from media that ffmpeg makes at
// test time, checked by ffprobe, ffmpeg and raw clients.
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "web/web_manager.h"
#include "net/accept_service.h"
#include "config/settings.h"
#include "web_test_support.h"

using namespace webtest;

namespace {

// Fixtures go under TARKA_BUILD_DIR when it is set and not empty, and under /tmp otherwise. The
// process id in the folder name keeps runs of the suite apart.
std::string media_dir()
{
    const char* build = getenv("TARKA_BUILD_DIR");
    return std::string(build && *build ? build : "/tmp") + "/web-media-" + std::to_string(getpid());
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, because the
// failed stream copies nothing.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

pid_t spawn_shell(const std::string& command)
{
    // Returns the child's pid to the parent, or -1 when fork fails.
    pid_t pid = fork();
    if (pid == 0) {
        // The child leads its own process group, so stop_process can signal the shell and
        // everything it started with one kill on -pid.
        setpgid(0, 0);
        // The mask of the forking thread is inherited through exec.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // An ignored SIGINT would stay ignored through exec, and stop_process counts on SIGINT
        // ending the child.
        signal(SIGINT, SIG_DFL);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit leaves the parent's atexit handlers and stdio
        // buffers alone in the child.
        _exit(127);
    }
    return pid;
}

// Sends SIGINT to the whole group and polls up to 50 times at 100 ms, about 5 s. It then sends
// SIGKILL to the group and reaps the child, so no zombie is left.
void stop_process(pid_t pid)
{
    kill(-pid, SIGINT);
    for (int i = 0; i < 50; ++i) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// FLV split the way the FLV packaging hands it on: the file header with the
// first three tags, then one piece per tag with its type.
struct flv_piece {
    std::string bytes;
    // One of the flv_piece_* values, handed to push_flv as its fourth argument.
    int32_t type;
};
// After the 13-byte header, each tag has an 11-byte tag header with a 24-bit big-endian data size
// in bytes 1 to 3, then the data, then a 4-byte back pointer. A data size of 0x000120 (288) gives
// whole = 303. The loop stops at the first truncated tag. A file with fewer than three tags yields
// no header piece at all.
std::vector<flv_piece> split_flv(const std::string& file)
{
    std::vector<flv_piece> out;
    size_t at = 13; // header + PreviousTagSize0
    flv_piece header{file.substr(0, 13), flv_piece_header};
    int tags = 0;
    while (at + 11 <= file.size()) {
        uint32_t size = (uint8_t(file[at + 1]) << 16) | (uint8_t(file[at + 2]) << 8) | uint8_t(file[at + 3]);
        size_t whole = 11 + size + 4;
        if (at + whole > file.size())
            break;
        std::string tag = file.substr(at, whole);
        at += whole;
        // The first three tags are folded into the header piece. That piece is pushed once, when
        // the third tag joins it.
        if (tags++ < 3) {
            header.bytes += tag;
            if (tags == 3)
                out.push_back(header);
            continue;
        }
        int32_t type = flv_piece_other;
        // Tag type 9 is video. The high nibble of the first data byte is the frame type, and 1
        // marks a key frame.
        if (tag[0] == 8 + 1) // video
            type = (uint8_t(tag[11]) >> 4) == 1 ? flv_piece_key_video : flv_piece_other_video;
        out.push_back({tag, type});
    }
    return out;
}

class WebOracle : public ::testing::Test {
protected:
    // The fixtures are made once for the whole suite. Because of &&, the first ffmpeg failure
    // skips the remaining runs and leaves ok_ false, which SetUp turns into a failure of every
    // test.
    static void SetUpTestSuite()
    {
        std::string d = media_dir();
        std::filesystem::create_directories(d);
        const std::string src = "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10 ";
        ok_ = run_oracle(src + "-t 4 -c:v mpeg2video -f mpegts " + d + "/a.ts") == 0 &&
              run_oracle(src + "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 4 -c:v libx264 -g 10 "
                               "-pix_fmt yuv420p -c:a aac -f flv " + d + "/a.flv") == 0 &&
              run_oracle(src + "-frames:v 5 -c:v mjpeg -f image2 " + d + "/p%d.jpg") == 0 &&
              run_oracle(src + "-t 20 -c:v libx264 -g 20 -keyint_min 20 -sc_threshold 0 -pix_fmt yuv420p -f segment "
                               "-segment_time 2 -segment_format mpegts " + d + "/s%d.ts") == 0;
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        std::filesystem::remove_all(media_dir(), ec);
    }

    void SetUp() override
    {
        ASSERT_TRUE(ok_) << "ffmpeg could not make the media fixtures";
        fresh_board("web_oracle");
        // The service lives in an optional, so a test can destroy it and build a new one in place
        // while service keeps pointing at the current one.
        owned.emplace();
        service = &*owned;
        server.reset(new web_manager(service));
        ASSERT_EQ(server->start(0, 0), 0);
        // The port is read back after start instead of being fixed, so each test uses whatever
        // port the service bound.
        port = service->port();
    }
    void TearDown() override
    {
        // Resetting here ends the service before the fixture's members, server among them, are
        // destroyed.
        owned.reset(); // stops and waits for its threads
        service = nullptr;
    }
    std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }

    // Runs push() every few milliseconds on a thread of its own until done.
    struct feeder {
        std::atomic<bool> stop{false};
        std::thread t;
        // push is captured by value, so the thread owns its own callable. Any state that push
        // captures by reference must outlive the feeder. The tests ensure this by declaring the
        // feeder after that state, so the feeder is destroyed first.
        feeder(std::function<void()> push, int pause_ms)
            : t([this, push, pause_ms] {
                  while (!stop) {
                      push();
                      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
                  }
              })
        {
        }
        // Destruction sets stop and joins the thread, so leaving a test's scope never leaves a
        // feeder running.
        ~feeder()
        {
            stop = true;
            t.join();
        }
    };

    // Shared by every test of the suite and set only in SetUpTestSuite.
    static bool ok_;
    std::optional<accept_service> owned;
    accept_service* service = nullptr;
    std::unique_ptr<web_manager> server;
    uint32_t port = 0;
};
bool WebOracle::ok_ = false;

TEST_F(WebOracle, FfprobeDecodesTheTsStream)
{
    std::string ts = read_file(media_dir() + "/a.ts");
    size_t at = 0;
    feeder f(
        [&] {
            // 7 packets a piece, the file looped.
            size_t n = std::min<size_t>(1316, ts.size() - at);
            // Near the end of the file a shorter piece carries the remainder, and the modulo wraps
            // at back to 0, so the stream loops without a gap.
            server->streams().push_ts(0, reinterpret_cast<const uint8_t*>(ts.data() + at), uint32_t(n));
            at = (at + n) % ts.size();
        },
        1);
    std::string out;
    // A live stream never ends, so timeout bounds ffprobe. stderr is dropped, so out holds only
    // the requested entries.
    EXPECT_EQ(run_oracle("timeout 20 ffprobe -v error -select_streams v -show_entries stream=codec_name,width "
                         "-of default=nw=1 " + url("/0.ts") + " 2>/dev/null",
                         &out),
              0);
    // The program's stream, then the stream itself.
    EXPECT_EQ(out.rfind("codec_name=mpeg2video\nwidth=160\n", 0), 0u) << out;
}

TEST_F(WebOracle, FfprobeDecodesTheFlvStreamJoinedMidGop)
{
    std::vector<flv_piece> pieces = split_flv(read_file(media_dir() + "/a.flv"));
    // More than 20 pieces means the three header tags plus at least 18 media tags were split out.
    ASSERT_GT(pieces.size(), 20u);
    ASSERT_EQ(pieces[0].type, flv_piece_header);
    size_t next = 1;
    // The header piece is pushed once before any client connects. The feeder never sends it again,
    // so the client joins at whatever tag is current, usually in the middle of a GOP.
    server->streams().push_flv(0, reinterpret_cast<const uint8_t*>(pieces[0].bytes.data()),
                               uint32_t(pieces[0].bytes.size()), flv_piece_header);
    feeder f(
        [&] {
            const flv_piece& p = pieces[next];
            server->streams().push_flv(0, reinterpret_cast<const uint8_t*>(p.bytes.data()), uint32_t(p.bytes.size()),
                                       p.type);
            // The index wraps to 1, not 0, so the header piece is skipped on every pass.
            next = next + 1 < pieces.size() ? next + 1 : 1;
        },
        5);
    std::string out;
    EXPECT_EQ(run_oracle("timeout 20 ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + url("/0.flv"),
                         &out),
              0);
    // Both codecs must be found, so the client received the header and the tags of both streams
    // despite joining mid-stream.
    EXPECT_NE(out.find("h264"), std::string::npos) << out;
    EXPECT_NE(out.find("aac"), std::string::npos) << out;
}

TEST_F(WebOracle, SnapshotAndMjpegDecode)
{
    std::vector<std::string> pictures;
    for (int k = 1; k <= 5; ++k)
        pictures.push_back(read_file(media_dir() + "/p" + std::to_string(k) + ".jpg"));
    // A single picture is pushed before the snapshot is asked for, so the snapshot is exactly that
    // picture.
    server->streams().push_mjpeg(0, reinterpret_cast<const uint8_t*>(pictures[0].data()),
                                 uint32_t(pictures[0].size()));
    std::string out;
    EXPECT_EQ(run_oracle("timeout 20 ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " +
                             url("/0.jpg"),
                         &out),
              0);
    // The snapshot must give exactly one stream line, with the fixture's codec and its 160x120
    // size.
    EXPECT_EQ(out, "mjpeg,160,120\n");

    size_t k = 0;
    // The feeder cycles through the five pictures every 20 ms. k++ % 5 picks p1 to p5 in turn.
    feeder f(
        [&] {
            const std::string& p = pictures[k++ % pictures.size()];
            server->streams().push_mjpeg(0, reinterpret_cast<const uint8_t*>(p.data()), uint32_t(p.size()));
        },
        20);
    // ffmpeg parses the multipart stream and writes one framemd5 line per decoded frame, stopping
    // after eight. 2>&1 puts any error text into out as well.
    EXPECT_EQ(run_oracle("timeout 20 ffmpeg -v error -f mpjpeg -i " + url("/0.mjpg") +
                             " -frames:v 8 -f framemd5 - 2>&1",
                         &out),
              0)
        << out;
    size_t frames = 0;
    std::istringstream lines(out);
    // framemd5 header lines start with '#'. Every other non-empty line is one decoded frame.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#')
            ++frames;
    EXPECT_EQ(frames, 8u) << out;
}

// Counts the playlist and segment requests of every connection on their way in.
class request_counter : public tcp_handle {
public:
    explicit request_counter(web_manager& server) : server_(server) {}
    // Accepts and closes pass straight through to the server unchanged.
    void on_tcp_accept(uint32_t conn, uint32_t port) override { server_.on_tcp_accept(conn, port); }
    void on_tcp_close(uint32_t conn) override { server_.on_tcp_close(conn); }
    // Bytes are appended to the connection's pending text. Each complete header block, up to its
    // blank line, is matched and erased, and a partial block waits for the next call. The lock is
    // released before the unchanged buffer goes on to the server.
    void on_tcp_data(uint32_t conn, dizu::shared_buffer& data) override
    {
        {
            std::lock_guard<std::mutex> l(mutex);
            std::string& text = pending[conn];
            text.append(reinterpret_cast<const char*>(data.buffer->data), data.buffer->size);
            // "GET /0_7.ts HTTP/1.1" captures 0_7.ts. The trailing [ ?] requires a space or a
            // query, so longer names do not match.
            static const std::regex segment("GET /?([0-9]+_[0-9]+\\.ts)[ ?]");
            static const std::regex list("GET /?[0-9]+\\.m3u8[ ?]");
            size_t end;
            while ((end = text.find("\r\n\r\n")) != std::string::npos) {
                std::smatch m;
                std::string head = text.substr(0, end);
                if (std::regex_search(head, m, segment))
                    requested.push_back(m.str(1));
                else if (std::regex_search(head, list))
                    ++playlists;
                text.erase(0, end + 4);
            }
        }
        server_.on_tcp_data(conn, data);
    }
    // A copy is returned under the lock, so the test thread can scan it while the event thread
    // keeps appending.
    std::vector<std::string> segments()
    {
        std::lock_guard<std::mutex> l(mutex);
        return requested;
    }
    size_t playlist_requests()
    {
        std::lock_guard<std::mutex> l(mutex);
        return playlists;
    }
    std::mutex mutex;
    std::map<uint32_t, std::string> pending;
    std::vector<std::string> requested;
    size_t playlists = 0;

private:
    web_manager& server_;
};

TEST_F(WebOracle, HlsClientFetchesEverySegmentOnceWhileTheWindowFills)
{
    {
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        // The HLS settings are changed before the service and server are rebuilt below.
        g_settings.hls_splitter_time = 2;
        g_settings.hls_buffer_number = 5;
    }
    // The counter sits between the framework and the server.
    owned.reset();
    // A new service and server replace the fixture's own, so the counter can be made the handler
    // before anything is accepted.
    owned.emplace();
    service = &*owned;
    server.reset(new web_manager(service));
    request_counter counter(*server);
    // The handler is set before start, so no request reaches the server without passing the
    // counter.
    service->set_handler(&counter);
    ASSERT_TRUE(service->start(0, 0));
    port = service->port();

    std::vector<std::string> segments;
    // Reads s0.ts, s1.ts and so on until the first missing index. The 20 s fixture gives about
    // ten.
    for (int k = 0; std::filesystem::exists(media_dir() + "/s" + std::to_string(k) + ".ts"); ++k)
        segments.push_back(read_file(media_dir() + "/s" + std::to_string(k) + ".ts"));
    ASSERT_GE(segments.size(), 10u);
    auto push = [&](int k) {
        hls_segment s;
        s.buffer->assign(reinterpret_cast<const uint8_t*>(segments[k].data()), uint32_t(segments[k].size()));
        s.spare = 2000;
        s.pts = k;
        server->streams().push_hls_segment(0, s);
    };
    push(0);
    std::string out = media_dir() + "/hls_out.ts";
    // exec replaces the shell, so the pid is ffmpeg's own. Input from /dev/null keeps ffmpeg off
    // the terminal, and all output is discarded.
    pid_t ffmpeg = spawn_shell("exec ffmpeg -v error -i " + url("/0.m3u8") + " -c copy -f null - </dev/null "
                               ">/dev/null 2>&1");
    // The next segment comes once the client asked for the newest one, so the
    // window fills and then slides at the client's pace, however slow the
    // machine; the bounds only catch a client that never asks.
    auto asked_for = [&](int k) {
        // Waits up to 60 s for 0_k.ts to appear among the requested names.
        const std::string name = "0_" + std::to_string(k) + ".ts";
        return wait_for(
            [&] {
                std::vector<std::string> got = counter.segments();
                return std::find(got.begin(), got.end(), name) != got.end();
            },
            60000);
    };
    bool kept_asking = true;
    // For k = 1, the loop waits for 0_0.ts and then pushes segment 1. A failed wait still pushes
    // that segment and then ends the loop.
    for (int k = 1; k < 10 && kept_asking; ++k) {
        kept_asking = asked_for(k - 1);
        push(k);
    }
    kept_asking = kept_asking && asked_for(9);
    // Two more playlist reloads after the last segment: a client that would
    // fetch a segment again has had its chance.
    const size_t lists = counter.playlist_requests();
    // Two playlist reloads beyond the count taken once the last segment was asked for.
    const bool reloaded = kept_asking && wait_for([&] { return counter.playlist_requests() >= lists + 2; }, 60000);
    stop_process(ffmpeg);
    // The handler goes back to the server before counter, a local of this test, is destroyed,
    // because the service lives on until TearDown.
    service->set_handler(server.get());

    const std::vector<std::string> names = counter.segments();
    std::string asked;
    for (const std::string& n : names)
        asked += " " + n;
    ASSERT_TRUE(kept_asking) << "the client stopped asking for segments; it asked for" << asked;
    EXPECT_TRUE(reloaded) << "the client did not reload the playlist after the last segment";
    std::map<std::string, int> count;
    // A name counted more than once means the client fetched the same segment again.
    for (const std::string& n : names)
        ++count[n];
    for (const auto& c : count)
        EXPECT_EQ(c.second, 1) << c.first << " requested " << c.second << " times";
    // The names run without gaps from the first one fetched.
    ASSERT_GE(names.size(), 10u) << asked;
    // substr(2) skips "0_" and stoi stops at ".ts", so "0_3.ts" gives 3.
    int first = std::stoi(names[0].substr(2));
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], "0_" + std::to_string(first + int(i)) + ".ts");
    // Copied through the playlist, the listed segments decode.
    std::string probe;
    // A second client copies about 3 s of video through the playlist into out.
    EXPECT_EQ(run_oracle("timeout 20 ffmpeg -v error -y -i " + url("/0.m3u8") + " -c copy -t 3 -f mpegts " + out +
                         " </dev/null 2>&1", &probe),
              0)
        << probe;
    EXPECT_EQ(run_oracle("ffprobe -v error -count_packets -select_streams v -show_entries "
                         "stream=codec_name,nb_read_packets -of csv=p=0 " + out, &probe),
              0);
    // The probe reads "h264,<packets>". atoi after the first five characters reads the packet
    // count, and at 10 fps about 3 s gives some 30 packets, well above the required 20.
    EXPECT_EQ(probe.rfind("h264,", 0), 0u) << probe;
    EXPECT_GE(std::atoi(probe.c_str() + 5), 20) << probe;
}

TEST_F(WebOracle, ManyTsClientsOneStalledOthersGetEveryByte)
{
    {
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        // Set before the clients connect.
        g_settings.net_packet_drop_threshold = 50;
    }
    // A snapshot of the drop counter, compared at the end of the test.
    uint32_t dropped_before = __atomic_load_n(&g_settings.net_packet_dropped, __ATOMIC_RELAXED);
    const int readers = 6;
    // More than the kernel buffers of the stalled connection can absorb.
    const int pieces = 800;
    const std::string request = get_request("/0.ts");
    int stalled = connect_local(port);
    ASSERT_GE(stalled, 0);
    int small = 4096;
    // A small receive buffer fills the stalled socket quickly. The test never reads from it.
    setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(send_all(stalled, request));

    std::vector<int> fds;
    std::vector<std::string> got(readers);
    // Each reader thread publishes its byte count here, so the main thread can pace the pushes.
    std::atomic<size_t> progress[readers];
    for (int i = 0; i < readers; ++i) {
        fds.push_back(connect_local(port));
        ASSERT_GE(fds.back(), 0);
        ASSERT_TRUE(send_all(fds.back(), request));
        progress[i] = 0;
    }
    // All seven connections must be TS clients before the first push, or some readers would miss
    // the first pieces and fail the byte comparison.
    ASSERT_TRUE(wait_for([&] { return server->streams().ts_client_count(0) == readers + 1; }));
    const std::string header = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nCache-Control: "
                               "no-cache\r\nAccess-Control-Allow-Origin: *\r\nServer: Tarka\r\n\r\n";
    const size_t piece_size = 16384;
    // 800 pieces of 16384 bytes are 13,107,200 bytes, plus the header.
    const size_t total = header.size() + size_t(pieces) * piece_size;
    std::vector<std::thread> threads;
    for (int i = 0; i < readers; ++i)
        threads.emplace_back([&, i] {
            char buf[65536];
            while (got[i].size() < total) {
                pollfd p{fds[i], POLLIN, 0};
                if (poll(&p, 1, 10000) <= 0)
                    break;
                ssize_t n = recv(fds[i], buf, std::min(sizeof buf, total - got[i].size()), 0);
                if (n <= 0)
                    break;
                got[i].append(buf, size_t(n));
                progress[i] = got[i].size();
            }
        });
    std::string expected = header;
    std::string piece(piece_size, '\0');
    for (int k = 0; k < pieces; ++k) {
        for (size_t j = 0; j < piece_size; ++j)
            piece[j] = char((k * 7 + int(j)) & 0xff);
        if (k == 0) {
            // New clients start where a PAT is followed by a key frame: the
            // first piece opens with one, then the pattern runs on.
            const uint8_t pat[] = {0x47, 0x40, 0x00, 0x10};
            const uint8_t key[] = {0x47, 0x40, 0x44, 0x30, 7, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xE0};
            // These bytes overwrite the pattern at offsets 0 and 188. expected gets the same
            // bytes, because the piece is appended after the change.
            piece.replace(0, sizeof pat, reinterpret_cast<const char*>(pat), sizeof pat);
            piece.replace(188, sizeof key, reinterpret_cast<const char*>(key), sizeof key);
        }
        expected += piece;
        // The readers keep up (they are never more than 20 pieces behind); the
        // stalled client does not read at all.
        size_t need = header.size() + size_t(std::max(0, k - 20)) * piece_size;
        // Before piece k is pushed, every reader must hold all but the last 20 pieces. At k = 25
        // that is the header plus 5 × 16384 bytes.
        bool kept_up = true;
        for (int i = 0; i < readers; ++i)
            kept_up = kept_up && wait_for([&] { return progress[i] >= need; }, 10000);
        EXPECT_TRUE(kept_up) << "piece " << k;
        if (!kept_up)
            break;
        server->streams().push_ts(0, reinterpret_cast<const uint8_t*>(piece.data()), uint32_t(piece.size()));
    }
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < readers; ++i) {
        EXPECT_EQ(got[i].size(), total) << "reader " << i;
        // A byte-exact match shows that no reader lost a piece while the stalled connection fell
        // behind.
        EXPECT_TRUE(got[i] == expected) << "reader " << i;
        close(fds[i]);
    }
    // The drop counter rose during the test while each reader still got every byte.
    EXPECT_GT(__atomic_load_n(&g_settings.net_packet_dropped, __ATOMIC_RELAXED), dropped_before);
    close(stalled);
}

} // namespace
