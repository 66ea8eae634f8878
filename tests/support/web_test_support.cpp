/*
 * Support for the web server tests. fake_service stands in for the TCP sender and records, for
 * each connection, every buffer the server hands it, and test code later reads or drains that
 * record. The board file helpers map device paths onto a per-test directory through vboard.
 * fresh_board resets settings and fills in the web files. exchange feeds one request to a
 * web_manager and returns only that request's reply. The remaining helpers build Digest and Basic
 * authorization headers and GET requests, pick the status and body out of replies, run shell
 * commands, and drive real loopback sockets.
 */
#include "web_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "net/base64.h"
#include "net/md5.h"
#include "config/settings.h"
#include "vboard/board.h"

namespace webtest {

// Ignores both arguments and reports whatever start_result the test has set.
bool fake_service::start(uint32_t, uint32_t) { return start_result; }

void fake_service::record(uint32_t conn, const std::string& bytes)
{
    {
        std::lock_guard<std::mutex> l(mutex_);
        // The lock covers only the append. on_send runs outside it so the observer can call sent()
        // or taken().
        sent_[conn].push_back(bytes);
    }
    if (on_send)
        on_send(conn, bytes);
}

namespace {
std::string join(const uint8_t* d1, uint32_t l1, const uint8_t* d2, uint32_t l2, const uint8_t* d3, uint32_t l3,
                 const uint8_t* d4, uint32_t l4)
{
    std::string out;
    const uint8_t* d[4] = {d1, d2, d3, d4};
    uint32_t l[4] = {l1, l2, l3, l4};
    for (int k = 0; k < 4; ++k)
        if (l[k])
            out += d[k] ? std::string(reinterpret_cast<const char*>(d[k]), l[k]) : std::string(l[k], '\0');
    return out;
}
} // namespace

void fake_service::send(uint32_t conn, const dizu::shared_buffer& buf)
{
    // Each send becomes one entry in the record, so buffers() counts calls rather than bytes.
    record(conn, std::string(reinterpret_cast<const char*>(buf.buffer->data), buf.buffer->size));
}

void fake_service::send_to_set(const std::set<uint32_t>& conns, const uint8_t* d1, uint32_t l1, const uint8_t* d2,
                               uint32_t l2, const uint8_t* d3, uint32_t l3, const uint8_t* d4, uint32_t l4)
{
    std::string bytes = join(d1, l1, d2, l2, d3, l3, d4, l4);
    for (uint32_t c : conns)
        record(c, bytes);
}

void fake_service::send_parts(uint32_t conn, const uint8_t* d1, uint32_t l1, const uint8_t* d2, uint32_t l2,
                              const uint8_t* d3, uint32_t l3, const uint8_t* d4, uint32_t l4)
{
    record(conn, join(d1, l1, d2, l2, d3, l3, d4, l4));
}

void fake_service::send_and_close(uint32_t conn, const uint8_t* d1, uint32_t l1, const uint8_t* d2, uint32_t l2,
                                  const uint8_t* d3, uint32_t l3, const uint8_t* d4, uint32_t l4)
{
    // The bytes are recorded, and on_send is run, before the connection is marked closed.
    record(conn, join(d1, l1, d2, l2, d3, l3, d4, l4));
    std::lock_guard<std::mutex> l(mutex_);
    closed.insert(conn);
}

std::string fake_service::sent(uint32_t conn)
{
    // operator[] creates an empty record for an unknown connection, so the result is an empty
    // string.
    std::lock_guard<std::mutex> l(mutex_);
    std::string out;
    for (const std::string& b : sent_[conn])
        out += b;
    return out;
}

std::string fake_service::taken(uint32_t conn)
{
    // Returns everything recorded so far and empties the record, so the next call sees only newer
    // sends.
    std::string out = sent(conn);
    std::lock_guard<std::mutex> l(mutex_);
    sent_[conn].clear();
    return out;
}

size_t fake_service::buffers(uint32_t conn)
{
    std::lock_guard<std::mutex> l(mutex_);
    return sent_[conn].size();
}

bool write_board_file(const std::string& device_path, const std::string& content)
{
    std::string host;
    if (!vboard::map_path(device_path, host, true))
        return false;
    // Parent directories are created so a deep device path can be written on an empty board.
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out << content;
    // Reflects the stream state after the write. A false map_path result returns false before
    // anything is touched.
    return static_cast<bool>(out);
}

bool board_file_exists(const std::string& device_path)
{
    std::string host;
    struct stat st;
    return vboard::map_path(device_path, host, false) && ::stat(host.c_str(), &st) == 0;
}

std::string read_board_file(const std::string& device_path)
{
    std::string host;
    if (!vboard::map_path(device_path, host, false))
        return "";
    std::ifstream in(host, std::ios::binary);
    std::ostringstream out;
    // A file that did not open yields an empty string, the same result as an unmapped path.
    out << in.rdbuf();
    return out.str();
}

void fresh_board(const std::string& name)
{
    const char* build = getenv("TARKA_BUILD_DIR");
    std::string base = build && *build ? std::string(build) : std::string("/tmp");
    // The process id in the name gives each test process its own board directory. Any leftover
    // from an earlier run is removed first.
    std::string dir = base + "/test-boards/" + name + "-" + std::to_string(getpid());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    vboard::set_root(dir);
    vboard::clear_settings();
    vboard::clear_commands();
    {
        // Defaults are set under the settings lock so no other thread sees half-set settings.
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        config_set_defaults();
    }
    write_board_file("/tmp/web/index.html", "<html>index</html>");
    write_board_file("/tmp/web/indexE.html", "<html>english index</html>");
    write_board_file("/tmp/web/app.js", "var a = 1;");
    write_board_file("/tmp/web/style.css", "body {}");
    write_board_file("/tmp/web/tarka.ini", "html_password:trelk\n");
    write_board_file("/tarka/obj.rar", "RAR-IMAGE");
    write_board_file("/tarka/tarka.ini", "html_password:trelk\nmac:00:11:22:33:44:55\n");
    write_board_file("/tmp/disk/x.ts", "RECORDING");
    // folder.htm is created as a directory, not a file.
    std::filesystem::create_directories(dir + "/tmp/web/folder.htm");
}

std::string exchange(web_manager& server, fake_service& service, uint32_t conn, const std::string& bytes)
{
    server.on_tcp_accept(conn, 8086); // a known connection keeps its record
    // Drains whatever the accept produced, so the returned string holds only the reply to bytes.
    service.taken(conn);
    dizu::shared_buffer data;
    data.buffer->assign(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
    server.on_tcp_data(conn, data);
    return service.taken(conn);
}

std::string challenge_nonce(const std::string& reply)
{
    size_t at = reply.find("nonce=\"");
    if (at == std::string::npos)
        return "";
    at += 7;
    // When the closing quote is missing, find returns npos and the rest of the reply is taken.
    return reply.substr(at, reply.find('"', at) - at);
}

std::string mask_nonce(const std::string& reply)
{
    std::string nonce = challenge_nonce(reply);
    std::string out = reply;
    if (!nonce.empty())
        out.replace(out.find(nonce), nonce.size(), "N");
    return out;
}

std::string digest_authorization(const std::string& method, const std::string& uri, const std::string& nonce,
                                 const std::string& password, const std::string& user)
{
    std::string ha1 = md5_hex(user + ":kivra:" + password);
    std::string ha2 = md5_hex(method + ":" + uri);
    std::string nc = "00000001", cnonce = "0a4f113b";
    // Computes the qop=auth response as MD5(HA1:nonce:nc:cnonce:auth:HA2). HA1 hashes user, realm
    // and password, and HA2 hashes method and uri. A fixed nc and cnonce make the header
    // reproducible for a given nonce.
    std::string response = md5_hex(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2);
    return "Digest username=\"" + user + "\", realm=\"kivra\", nonce=\"" + nonce + "\", uri=\"" + uri +
           "\", qop=auth, nc=" + nc + ", cnonce=\"" + cnonce + "\", response=\"" + response + "\"";
}

std::string basic_authorization(const std::string& user_colon_password)
{
    char* b64 = Base64Encode(reinterpret_cast<const uint8_t*>(user_colon_password.data()),
                             uint32_t(user_colon_password.size()));
    std::string out = std::string("Basic ") + b64;
    // The encoder's buffer is allocated with new[] and owned by the caller, so it is released with
    // delete[].
    delete[] b64;
    return out;
}

std::string get_request(const std::string& target, const std::string& headers)
{
    // Each header in headers must end with CRLF. The final CRLF ends the header block, for example
    // headers "Authorization: x\r\n".
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

int status_of(const std::string& reply)
{
    // Returns 0 when the reply is not HTTP/1.1 or is too short to hold a three-digit status.
    if (reply.compare(0, 9, "HTTP/1.1 ") != 0 || reply.size() < 12)
        return 0;
    return std::atoi(reply.substr(9, 3).c_str());
}

std::string body_of(const std::string& reply)
{
    size_t at = reply.find("\r\n\r\n");
    // Everything after the first blank line. The result is empty until the header block is
    // complete.
    return at == std::string::npos ? "" : reply.substr(at + 4);
}

int run_oracle(const std::string& command, std::string* output)
{
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return -1;
    char buf[4096];
    size_t n;
    std::string out;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int status = ::pclose(p);
    if (output)
        *output = out;
    // Gives the command's exit code, or -1 when popen fails or the command ended through a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int connect_local(uint32_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        // Unlike the tcptest version, an interrupted send is not retried and returns false.
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

std::string recv_n(int fd, size_t n, int timeout_ms)
{
    std::string out;
    char buf[65536];
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        // Every wait gets the full timeout_ms, so a peer that trickles in data can keep the call
        // running for longer than timeout_ms.
        if (poll(&p, 1, timeout_ms) <= 0)
            break;
        ssize_t got = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        if (got <= 0)
            break;
        out.append(buf, size_t(got));
    }
    return out;
}

bool wait_for(const std::function<bool()>& pred, int timeout_ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // pred is tried once even at a zero timeout, and the loop sleeps 1 ms between tries.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace webtest
