// Uploads through the web server without sockets: the target table, the
// multipart picker, the reply, the writer and its conversion and update jobs,
// checked on the board's files and command record.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>

#include "web/long_progress.h"
#include "web/upload.h"
#include "web/web_manager.h"
#include "vboard/board.h"
#include "web_test_support.h"

using namespace webtest;

namespace {

// Writes the low n bytes of v, lowest first; le(54, 4) gives bytes 54, 0, 0, 0, as the BMP header
// fields need.
std::string le(uint32_t v, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += char(v >> (8 * i));
    return s;
}

// A 24-bit bottom-up BMP with a pattern in its pixels.
std::string make_bmp(uint32_t w, uint32_t h)
{
    // Rows are padded to a multiple of four bytes: width 800 gives 2400 bytes, width 801 gives
    // 2403 rounded up to 2404.
    uint32_t stride = (w * 3 + 3) & ~3u;
    std::string px(size_t(stride) * h, '\0');
    // The varying pattern makes a dropped, repeated or reordered chunk show up when the stored
    // file is compared byte for byte.
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = char(i * 7 + i / 4093);
    // A 14-byte file header and a 40-byte info header put the pixels at offset 54; the fields are
    // file size, reserved, pixel offset, header size, width, positive height, one plane, 24 bits,
    // no compression, pixel bytes, 2835 per metre on both axes and two zero colour counts.
    return "BM" + le(54 + uint32_t(px.size()), 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(w, 4) + le(h, 4) + le(1, 2) +
           le(24, 2) + le(0, 4) + le(uint32_t(px.size()), 4) + le(2835, 4) + le(2835, 4) + le(0, 4) + le(0, 4) + px;
}

// A PNG made by ffmpeg (the oracle encoder of the tests), its bytes.
std::string make_png(int w, int h)
{
    // The fixture is made under the board's root and read back through the board path, so the
    // converter test sees the same bytes.
    std::string name = "/fixture-" + std::to_string(w) + "x" + std::to_string(h) + ".png";
    std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) +
                      " -frames:v 1 '" + vboard::root() + name + "'";
    EXPECT_EQ(run_oracle(cmd), 0) << cmd;
    return read_board_file(name);
}

std::string multipart(const std::string& filename_field, const std::string& data)
{
    // The filename field goes in verbatim, quotes included, so tests can give unquoted or broken
    // names.
    return "--XyZ\r\nContent-Disposition: form-data; name=\"upgrade\"; filename=" + filename_field +
           "\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n--XyZ--\r\n";
}

std::string upload_request(const std::string& id, const std::string& body, const std::string& length = "")
{
    // A non-empty `length` replaces the true Content-Length, so a request can claim zero or more
    // than the cap.
    return "POST /upload?id=" + id + " HTTP/1.1\r\nHost: x\r\nAuthorization: " + basic_authorization("admin:trelk") +
           "\r\nContent-Length: " + (length.empty() ? std::to_string(body.size()) : length) +
           "\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n\r\n" + body;
}

bool has_command(const std::string& head)
{
    // Matches by prefix, so "sync" also finds "sync" with arguments and "reboot" finds "reboot -f
    // -d 2 &".
    for (const std::string& c : vboard::commands())
        if (c.compare(0, head.size(), head) == 0)
            return true;
    return false;
}

class Upload : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_board("upload");
        // Each test gets a new server over the fake service, so no connection state carries over.
        server.reset(new web_manager(&service));
    }
    // Joining the writer thread keeps a job from running past its test into the next board.
    void TearDown() override { long_progress::join(); }

    // Sends the upload in pieces of `piece` bytes; the reply text.
    std::string upload(const std::string& id, const std::string& name_field, const std::string& data,
                       size_t piece = 0, uint32_t conn = 300)
    {
        std::string req = upload_request(id, multipart(name_field, data));
        // A piece of 0 means the whole request is sent in a single exchange.
        if (!piece)
            piece = req.size();
        std::string reply;
        for (size_t at = 0; at < req.size(); at += piece)
            reply += exchange(*server, service, conn, req.substr(at, piece));
        return reply;
    }
    int32_t outcome(const std::string& id)
    {
        // Joining first makes the reading final: 100 when the job completed, -1 when it failed.
        long_progress::join();
        return long_progress::get(id);
    }

    fake_service service;
    std::unique_ptr<web_manager> server;
};

TEST(UploadTarget, TableDecidesByNameAndLogoChecks)
{
    const std::string bmp800 = make_bmp(800, 600), bmp801 = make_bmp(801, 600);
    // The PNG cap is 1536000 bytes, one more is refused; 800 by 600 is 480000 pixels and taken,
    // 801 by 600 is 480600 and refused.
    const std::string png(1536000, 'p'), png_over(1536001, 'p');
    struct row {
        const char* name;
        const std::string* data;
        bool taken;
        const char* target;
    } rows[] = {
        {"up_v2.bin", &png, true, "up.rar"},
        {"update.rar", &png, true, "up.rar"},
        {"up.txt", &png, false, ""},
        {"load", &png, true, "load"},
        {"loader", &png, false, ""},
        {"tarka.ini", &png, true, "tarka.ini"},
        {"tarka_persistent.ini", &png, true, "tarka_persistent.ini"},
        {"uImage", &png, true, "/tmp/uImage"},
        {"mtd_debug", &png, true, "/tmp/mtd_debug"},
        {"uk.rar", &png, true, "/tmp/uk.rar"},
        {"uk.bin", &png, true, "/tmp/uk.rar"},
        {"logo1.bmp", &bmp800, true, "logo1.bmp"},
        {"logo1.bmp", &bmp801, false, ""},    // 480600 pixels
        {"logo1.bmp", &png, false, ""},       // not a bitmap
        {"Logo1.bmp", &bmp800, false, ""},    // case-sensitive
        {"logo.bmp", &bmp800, true, "logo.bmp"},
        {"log.bmp", &bmp800, false, ""},
        {"logo (1).png", &png, true, "/tmp/logo (1).png"},
        {"logo1.png", &png_over, false, ""},
        {"logobmp", &png, true, ""},          // ".bmp" only counts from index 4
        {"logo.txt", &png, true, ""},         // fails at open
        {"xlogo.bmp", &bmp800, false, ""},
        {"", &png, false, ""},
    };
    for (const row& r : rows) {
        // The target is checked only for taken names, since a refusal leaves it unspecified.
        std::string target = "unchanged";
        bool taken = upload_target(r.name, reinterpret_cast<const uint8_t*>(r.data->data()), r.data->size(), target);
        EXPECT_EQ(taken, r.taken) << r.name;
        if (r.taken) {
            EXPECT_EQ(target, r.target) << r.name;
        }
    }
}

TEST(UploadPick, FindsTheFilePartAndRefusesBrokenOnes)
{
    const std::string head = "Content-Disposition: form-data; name=\"upgrade\"; filename=";
    struct row {
        std::string request;
        bool ok;
        const char* name;
        const char* data;
    } rows[] = {
        {"--XyZ\r\n" + head + "\"a.bin\"\r\n\r\nDATA\r\n--XyZ--\r\n", true, "a.bin", "DATA"},
        {"--XyZ\r\n" + head + "\"a.bin\"\r\n\r\n\r\n--XyZ--\r\n", true, "a.bin", ""},
        // The boundary within four bytes of the data start: no data at all.
        {"--XyZ\r\n" + head + "\"a.bin\"\r\n\r\n--XyZ--\r\n", false, "", ""},
        {"--XyZ\r\n" + head + "\"a.bin\"\r\n\r\nX--XyZ", false, "", ""},
        {"--XyZ\r\n" + head + "\"a.bin\"\r\n\r\nDATA without a boundary", false, "", ""},
        {"--XyZ\r\n" + head + "\"a.bin\"\r\n", false, "", ""},
        {"--XyZ\r\n" + head + "\"a.bin", false, "", ""},
        {"--XyZ\r\n" + head + "a.bin\r\n\r\nDATA\r\n--XyZ--\r\n", false, "", ""},
        {"--XyZ\r\nContent-Disposition: form-data; name=\"other\"; filename=\"a.bin\"\r\n\r\nD\r\n--XyZ", false, "", ""},
        // A '"' inside the name leaves text behind the closing quote.
        {"--XyZ\r\n" + head + "\"logo\"x.png\"\r\n\r\nDATA\r\n--XyZ--\r\n", false, "", ""},
        {"--XyZ\r\n" + head + "\"logo\x01.png\"\r\n\r\nDATA\r\n--XyZ--\r\n", false, "", ""},
        {"--XyZ\r\n" + head + "\"logo\x7f.png\"\r\n\r\nDATA\r\n--XyZ--\r\n", false, "", ""},
        {"--XyZ\r\n" + head + "\"logo\r\n.png\"\r\n\r\nDATA\r\n--XyZ--\r\n", false, "", ""},
    };
    for (const row& r : rows) {
        upload_part part;
        // begin and end are offsets into the request, so the data is compared as that slice of it.
        ASSERT_EQ(upload_pick(r.request, "XyZ", part), r.ok) << r.request;
        if (!r.ok)
            continue;
        EXPECT_EQ(part.name, r.name);
        ASSERT_LE(part.begin, part.end);
        EXPECT_EQ(r.request.substr(part.begin, part.end - part.begin), r.data);
    }
    upload_part part;
    // An empty boundary is refused even for a request that parses with "XyZ".
    EXPECT_FALSE(upload_pick(rows[0].request, "", part));
    // Only the text after the last slash or backslash is kept, whichever separator the client
    // used.
    EXPECT_EQ(upload_short_name("C:\\x\\logo1.bmp"), "logo1.bmp");
    EXPECT_EQ(upload_short_name("a\\b/c\\d/logo1.bmp"), "logo1.bmp");
    EXPECT_EQ(upload_short_name("../../etc/passwd"), "passwd");
}

TEST(UploadProgress, ArithmeticHoldsBeyondThirtyTwoBits)
{
    const uint64_t mib = 1024 * 1024;
    // The expected values are floor(done*50/total) for receiving and 50 plus that for writing: 60
    // MiB of 64 gives 46 and 96, and 300 bytes beyond the total still floor to 50.
    EXPECT_EQ(upload_write_progress(60 * mib, 64 * mib), 96);
    EXPECT_EQ(upload_write_progress(0, 64 * mib), 50);
    EXPECT_EQ(upload_write_progress(64 * mib, 64 * mib), 100);
    EXPECT_EQ(upload_receive_progress(60 * mib, 64 * mib), 46);
    EXPECT_EQ(upload_receive_progress(64 * mib + 300, 64 * mib), 50);
}

TEST_F(Upload, BmpLogoIsStoredWholeAndTheReplyIsTenThousandDots)
{
    const std::string bmp = make_bmp(800, 600);
    const std::string body = multipart("\"C:\\x\\logo1.bmp\"", bmp);
    const std::string req = upload_request("u1", body);
    const std::string header = k_upload_reply_header;
    // One dot per received piece while the body arrives, progress rising to 50.
    const size_t piece = 65536;
    int32_t last = -1;
    std::string reply;
    // The loop stops before the last piece so every checked piece is a full one.
    for (size_t at = 0; at + piece < req.size(); at += piece) {
        std::string got = exchange(*server, service, 300, req.substr(at, piece));
        // Only the first exchange carries the reply header; each later one adds a single dot.
        EXPECT_EQ(got, (at ? "" : header) + ".") << at;
        reply += got;
        int32_t p = long_progress::get("u1");
        // Progress counts request bytes against the body size, halved: after the first piece
        // 6553600 divided by the body's 1440000-odd bytes gives 4, halved to 2.
        EXPECT_EQ(p, int32_t((at + piece) * 100 / body.size() / 2));
        EXPECT_GT(p, last);
        EXPECT_LE(p, 50);
        last = p;
    }
    // The last piece is the remainder, or a full piece when the length is an exact multiple.
    reply += exchange(*server, service, 300, req.substr(req.size() - (req.size() % piece ? req.size() % piece : piece)));
    ASSERT_EQ(reply.substr(0, header.size()), header);
    // The dots always total 10240, however many pieces the body came in.
    EXPECT_EQ(reply.substr(header.size()), std::string(10240, '.'));
    EXPECT_EQ(outcome("u1"), 100);
    EXPECT_EQ(read_board_file("/tmp/logo1.bmp"), bmp);
    // The writer's "sync" is recorded after the file is stored.
    EXPECT_TRUE(has_command("sync"));
}

TEST_F(Upload, EmptyAndOversizedBodiesAreRefusedBeforeAnyByteIsKept)
{
    const std::string close_tail = "Content-Type: text/html\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    std::string body = multipart("\"logo1.bmp\"", make_bmp(8, 8));
    // A Content-Length of 0 gets 400 and the connection is closed before any body byte is kept.
    std::string reply = exchange(*server, service, 310, upload_request("e0", body, "0"));
    EXPECT_EQ(reply, "HTTP/1.1 400 Bad Request\r\n" + close_tail);
    EXPECT_TRUE(service.closed.count(310));
    // One byte over the cap gets 413 and the connection is closed.
    reply = exchange(*server, service, 312, upload_request("e1", "", std::to_string(k_upload_max_bytes + 1)));
    EXPECT_EQ(reply, "HTTP/1.1 413 Payload Too Large\r\n" + close_tail);
    EXPECT_TRUE(service.closed.count(312));
    // Later bytes of a refused connection are dropped, not collected.
    EXPECT_EQ(exchange(*server, service, 312, std::string(4096, 'x')), "");
    // At the cap the upload is taken and waits for its body.
    reply = exchange(*server, service, 314, upload_request("e2", "", std::to_string(k_upload_max_bytes)));
    EXPECT_EQ(reply, std::string(k_upload_reply_header) + ".");
    EXPECT_FALSE(service.closed.count(314));
    // Refused ids never started a job, so they read 0, not -1.
    EXPECT_EQ(long_progress::get("e0"), 0);
    EXPECT_EQ(long_progress::get("e1"), 0);
    EXPECT_FALSE(board_file_exists("/tmp/logo1.bmp"));
}

TEST_F(Upload, AFinishedUploadGivesItsRoomBackAndTheConnectionGoesOn)
{
    // A connection of the test's own, so its receive room can be looked at.
    web_connection rec;
    rec.id = 320;
    rec.service = &service;
    rec.port = 8086;
    // Requests are routed through the server as its own connections would be, so the GET below can
    // be answered.
    rec.handler = [this](const std::string& path, http_param_list params, http_reply& reply, const std::string& user,
                         const std::string& password, uint64_t id, int32_t port) {
        return server->route(path, std::move(params), reply, user, password, id, port);
    };
    // Wraps the bytes, hands them to the server on this connection and returns what the service
    // took for its id.
    auto feed = [&](const std::string& bytes) {
        dizu::shared_buffer data;
        data.buffer->assign(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
        server->handle_request(rec, rec.id, data);
        return service.taken(uint32_t(rec.id));
    };
    const std::string bmp = make_bmp(800, 600);
    const std::string req = upload_request("g1", multipart("\"logo2.bmp\"", bmp));
    std::string reply;
    for (size_t at = 0; at < req.size(); at += 65536)
        reply += feed(req.substr(at, 65536));
    EXPECT_EQ(reply.size(), std::strlen(k_upload_reply_header) + 10240);
    EXPECT_EQ(outcome("g1"), 100);
    EXPECT_EQ(read_board_file("/tmp/logo2.bmp"), bmp);
    // The body's megabytes are not held while the connection stays open.
    EXPECT_LT(rec.receive_buffer.capacity(), 1024u);
    // The next request, arriving in pieces, is answered once it is whole.
    EXPECT_EQ(feed("GET /app.js HT"), "");
    EXPECT_EQ(feed("TP/1.1\r\nHo"), "");
    reply = feed("st: x\r\n\r\n");
    EXPECT_EQ(reply.compare(0, 15, "HTTP/1.1 200 OK"), 0) << reply;
    EXPECT_NE(reply.find("var a = 1;"), std::string::npos) << reply;
}

TEST_F(Upload, NamesReachTheConverterAsWordsOfTheirOwn)
{
    // The name holds "$(reboot)" and a space; the recorded commands show each path as a single
    // argument, and no "reboot" command is recorded.
    std::string reply = upload("n1", "\"logo$(reboot) 1.png\"", make_png(800, 600));
    EXPECT_EQ(reply.size(), std::strlen(k_upload_reply_header) + 10240);
    EXPECT_EQ(outcome("n1"), 100);
    std::vector<std::string> cmds = vboard::commands();
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "/tmp/png2bmp /tmp/logo$(reboot) 1.png /tmp/logo$(reboot) 1.bmp"),
              cmds.end());
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "mv /tmp/logo$(reboot) 1.bmp /tarka/logo$(reboot) 1.bmp"), cmds.end());
    EXPECT_FALSE(has_command("reboot"));
    std::string bmp = read_board_file("/tarka/logo$(reboot) 1.bmp");
    ASSERT_GE(bmp.size(), 54u);
    // Bytes 18 to 25 of a BMP are its width and height, so the converted file keeps 800 by 600.
    EXPECT_EQ(bmp.substr(18, 8), le(800, 4) + le(600, 4));
    EXPECT_FALSE(board_file_exists("/tmp/logo$(reboot) 1.bmp"));

    // A quote or a control character in the name: refused, nothing written or run.
    vboard::clear_commands();
    upload("n2", "\"logo5.png\"x.png\"", make_png(8, 8));
    upload("n3", "\"logo\tx.png\"", make_png(8, 8));
    EXPECT_EQ(outcome("n2"), -1);
    EXPECT_EQ(outcome("n3"), -1);
    EXPECT_TRUE(vboard::commands().empty());
    EXPECT_FALSE(board_file_exists("/tmp/logo\tx.png"));
    EXPECT_FALSE(board_file_exists("/tmp/logo5.png"));
}

TEST_F(Upload, FailedConversionsAndUpdatesReadMinusOne)
{
    const std::string png = make_png(800, 600), wide = make_png(801, 600);
    struct row {
        const char* id;
        const char* knob;
        const char* value;
        const char* name;
        const std::string* data;
        int32_t progress;
        const char* kept;    // a file that must exist afterwards
        const char* absent;  // one that must not
    } rows[] = {
        {"f1", "png2bmp.fail", "1", "\"logo2.png\"", &png, -1, "/tmp/logo2.png", "/tarka/logo2.bmp"},
        {"f2", "png2bmp.fail", "0", "\"logo3.png\"", &wide, -1, "/tmp/logo3.png", "/tarka/logo3.bmp"},
        {"f3", "png2bmp.fail", "0", "\"logo4.png\"", &png, 100, "/tarka/logo4.bmp", "/tmp/logo4.bmp"},
        {"f4", "unrar.status", "1", "\"uk.rar\"", &png, -1, "/tmp/uk.rar", "/tmp/uk.txt"},
        {"f5", "unrar.status", "0", "\"logo.txt\"", &png, -1, "", ""}, // cannot be opened
    };
    for (const row& r : rows) {
        // The board setting chooses how the fake converter or unrar behaves before each upload.
        vboard::set_setting(r.knob, r.value);
        vboard::clear_commands();
        upload(r.id, r.name, *r.data);
        EXPECT_EQ(outcome(r.id), r.progress) << r.id;
        if (*r.kept) {
            EXPECT_TRUE(board_file_exists(r.kept)) << r.id;
        }
        if (*r.absent) {
            EXPECT_FALSE(board_file_exists(r.absent)) << r.id;
        }
    }
    // A failed unrar runs nothing after it.
    EXPECT_FALSE(has_command("chmod"));
}

TEST_F(Upload, UpdatePackageRunsItsScriptThenReboots)
{
    // The fake unrar writes this text as the extracted /tmp/uk.txt, which the job then runs with
    // sh.
    vboard::set_setting("unrar.script", "echo updated");
    upload("k1", "\"uk.rar\"", "RAR-BYTES");
    EXPECT_EQ(outcome("k1"), 100);
    EXPECT_EQ(read_board_file("/tmp/uk.rar"), "RAR-BYTES");
    EXPECT_EQ(read_board_file("/tmp/uk.txt"), "echo updated");
    // The whole command record in order: unpack, make executable, run the script, stop the
    // wireless services, sync and reboot in the background.
    std::vector<std::string> want = {"sync",
                                     "/tarka/unrar x -o+ /tmp/uk.rar /tmp/",
                                     "chmod 777 /tmp/*",
                                     "sh /tmp/uk.txt",
                                     "killall udhcpd",
                                     "killall hostapd",
                                     "killall wpa_supplicant",
                                     "rm /tmp/wlan0_dhcp_ip",
                                     "sync",
                                     "ls /",
                                     "reboot -f -d 2 &"};
    EXPECT_EQ(vboard::commands(), want);
}

TEST_F(Upload, SecondUploadWhileTheFirstStillWritesIsRefused)
{
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<bool> entered{false};
    // The first job holds in its "sync" until released.
    vboard::register_command("sync", [&](const std::vector<std::string>&, const std::string&) {
        entered = true;
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return release; });
        return vboard::command_result{0, ""};
    });
    // Distinct connection ids keep each upload's receive state apart.
    upload("w1", "\"tarka.ini\"", "first", 0, 320);
    // The second upload is sent only once the first job is surely inside its sync.
    ASSERT_TRUE(wait_for([&] { return entered.load(); }));
    upload("w2", "\"load\"", "second", 0, 322);
    // A second upload while a job runs reads -1 at once, without waiting for any writer.
    EXPECT_EQ(long_progress::get("w2"), -1);
    {
        std::lock_guard<std::mutex> l(m);
        release = true;
    }
    cv.notify_all();
    EXPECT_EQ(outcome("w1"), 100);
    // Restoring a plain "sync" keeps later jobs, and the next test, from blocking.
    vboard::register_command("sync", [](const std::vector<std::string>&, const std::string&) {
        return vboard::command_result{0, ""};
    });
    EXPECT_EQ(read_board_file("/tmp/tarka.ini"), "first");
    // The refused upload wrote nothing, so "/tmp/load" does not exist.
    EXPECT_FALSE(board_file_exists("/tmp/load"));
    // Once it ended, the next upload is taken.
    upload("w3", "\"load\"", "third", 0, 324);
    EXPECT_EQ(outcome("w3"), 100);
    EXPECT_EQ(read_board_file("/tmp/load"), "third");
}

// The same, with the first job still in its writes on a slow medium: the second
// upload names the same file and must not write into it.
TEST_F(Upload, SecondUploadOfTheSameFileWhileTheFirstIsSlowlyWrittenIsRefused)
{
    // The period of 23 lets a misplaced or overwritten chunk show in the final comparison.
    std::string first(200 * 1024, 'a'), second(3000, 'b');
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = char('a' + i % 23);
    // Slowing writes to "/tmp/tarka.ini" keeps the first job inside its writes while the second
    // upload arrives.
    vboard::set_write_delay("/tmp/tarka.ini", 200);
    upload("s1", "\"tarka.ini\"", first, 0, 330);
    // Progress above 50 means receiving is done and the writer has begun.
    ASSERT_TRUE(wait_for([] { return long_progress::get("s1") > 50; }));
    upload("s2", "\"tarka.ini\"", second, 0, 332);
    EXPECT_EQ(long_progress::get("s2"), -1);
    int32_t mid = long_progress::get("s1");
    // Still between 50 and 100: the first job was mid-write when the second was refused.
    EXPECT_TRUE(mid > 50 && mid < 100) << mid;
    // Removing the delay lets the first job finish so its whole content can be checked.
    vboard::set_write_delay("/tmp/tarka.ini", 0);
    EXPECT_EQ(outcome("s1"), 100);
    EXPECT_EQ(read_board_file("/tmp/tarka.ini"), first);
    EXPECT_EQ(long_progress::get("s2"), -1);
}

} // namespace
