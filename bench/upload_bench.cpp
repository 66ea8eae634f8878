// Memory of an upload at the cap (64 MiB): the request is held once and the
// file copied once into the writer's job, so the peak resident growth should
// stay below 2.5 times the upload. Also the resident size once the job and the
// connection ended. The request goes through the web server in 64 KiB pieces,
// as the sender pool hands them over; the file lands in the board root.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "web/long_progress.h"
#include "web/upload.h"
#include "web/web_manager.h"
#include "config/settings.h"
#include "vboard/board.h"

namespace {

// Counts what would be sent; keeps nothing.
class null_service : public tcp_service {
public:
    void set_handler(tcp_handle*) override {}
    bool start(uint32_t, uint32_t) override { return true; }
    void stop() override {}
    void send(uint32_t, const dizu::shared_buffer& b) override { bytes += b.buffer->size; }
    void send_to_set(const std::set<uint32_t>&, const uint8_t*, uint32_t l1, const uint8_t*, uint32_t l2,
                     const uint8_t*, uint32_t l3, const uint8_t*, uint32_t l4) override
    {
        bytes += l1 + l2 + l3 + l4;
    }
    void send_parts(uint32_t, const uint8_t*, uint32_t l1, const uint8_t*, uint32_t l2, const uint8_t*, uint32_t l3,
                    const uint8_t*, uint32_t l4) override
    {
        bytes += l1 + l2 + l3 + l4;
    }
    void send_and_close(uint32_t, const uint8_t*, uint32_t l1, const uint8_t*, uint32_t l2, const uint8_t*,
                        uint32_t l3, const uint8_t*, uint32_t l4) override
    {
        bytes += l1 + l2 + l3 + l4;
    }
    void close(uint32_t) override {}
    void close_all() override {}
    uint64_t bytes = 0;
};

// "VmRSS" or "VmHWM" of this process, in bytes.
uint64_t status_kb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, std::string(key).size(), key) == 0)
            return std::strtoull(line.c_str() + std::string(key).size() + 1, nullptr, 10) * 1024;
    return 0;
}

} // namespace

int main()
{
    const std::string root = "/tmp/upload-bench-" + std::to_string(getpid());
    vboard::set_root(root);
    {
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        config_set_defaults();
    }
    null_service service;
    web_manager server(&service);

    const std::string tail = "\r\n--XyZ--\r\n";
    const std::string part =
        "--XyZ\r\nContent-Disposition: form-data; name=\"upgrade\"; filename=\"up_image.bin\"\r\n\r\n";
    const size_t file_bytes = k_upload_max_bytes - part.size() - tail.size();
    const std::string head = "POST /upload?id=bench HTTP/1.1\r\nAuthorization: Basic YWRtaW46dHJlbGs=\r\n"
                             "Content-Length: " + std::to_string(k_upload_max_bytes) +
                             "\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n\r\n";

    const uint64_t before = status_kb("VmRSS");
    server.on_tcp_accept(1, 80);
    auto feed = [&](const std::string& bytes) {
        dizu::shared_buffer b;
        b.buffer->assign(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
        server.on_tcp_data(1, b);
    };
    feed(head + part);
    const size_t piece = 65536;
    std::string chunk(piece, 'u');
    for (size_t sent = 0; sent < file_bytes; sent += piece) {
        if (file_bytes - sent < piece)
            chunk.resize(file_bytes - sent);
        feed(chunk);
    }
    feed(tail);
    long_progress::join();
    const uint64_t peak = status_kb("VmHWM");
    server.on_tcp_close(1);
    const uint64_t after = status_kb("VmRSS");

    std::printf("upload %u bytes, progress %d, reply %llu bytes\n", unsigned(k_upload_max_bytes),
                int(long_progress::get("bench")), (unsigned long long)service.bytes);
    std::printf("resident before %.1f MiB, peak %.1f MiB, after job and connection %.1f MiB\n", before / 1048576.0,
                peak / 1048576.0, after / 1048576.0);
    std::printf("peak growth / upload size = %.2f (held once + copied once: below 2.5)\n",
                double(peak - before) / k_upload_max_bytes);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
