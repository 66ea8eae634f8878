// Fuzz target: one connection's bytes through the web server's request
// handling, routing and handlers, with the virtual board behind it (files,
// commands). The first byte chooses where the input is cut into two receives.
// Besides memory safety it checks that every answer starts with a status line,
// that no path with a ".." segment is ever answered from a file, that a saved
// main configuration file always has its fixed number of lines (no value can
// start a line of its own) and that no command the setting pages cause carries
// a character a shell would act on. Uploads run their writer to the end before
// the checks; its png2bmp and mv take names as words of their own, no shell.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <mutex>
#include <string>

#include "web/long_progress.h"
#include "web/web_manager.h"
#include "config/config.h"
#include "config/settings.h"
#include "vboard/board.h"

namespace {

// Collects what the server queues; nothing is sent.
class sink_service : public tcp_service {
public:
    void set_handler(tcp_handle*) override {}
    bool start(uint32_t, uint32_t) override { return true; }
    void stop() override {}
    void send(uint32_t, const dizu::shared_buffer& b) override { add(b.buffer->data, b.buffer->size); }
    void send_to_set(const std::set<uint32_t>&, const uint8_t* d1, uint32_t l1, const uint8_t* d2, uint32_t l2,
                     const uint8_t* d3, uint32_t l3, const uint8_t* d4, uint32_t l4) override
    {
        parts(d1, l1, d2, l2, d3, l3, d4, l4);
    }
    void send_parts(uint32_t, const uint8_t* d1, uint32_t l1, const uint8_t* d2, uint32_t l2, const uint8_t* d3,
                    uint32_t l3, const uint8_t* d4, uint32_t l4) override
    {
        parts(d1, l1, d2, l2, d3, l3, d4, l4);
    }
    void send_and_close(uint32_t, const uint8_t* d1, uint32_t l1, const uint8_t* d2, uint32_t l2, const uint8_t* d3,
                        uint32_t l3, const uint8_t* d4, uint32_t l4) override
    {
        parts(d1, l1, d2, l2, d3, l3, d4, l4);
    }
    void close(uint32_t) override {}
    void close_all() override {}

    std::string out;

private:
    void add(const uint8_t* d, uint32_t l)
    {
        if (l)
            out.append(d ? reinterpret_cast<const char*>(d) : std::string(l, '\0').c_str(), l);
    }
    void parts(const uint8_t* d1, uint32_t l1, const uint8_t* d2, uint32_t l2, const uint8_t* d3, uint32_t l3,
               const uint8_t* d4, uint32_t l4)
    {
        add(d1, l1);
        add(d2, l2);
        add(d3, l3);
        add(d4, l4);
    }
};

void write_file(const std::string& host, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    std::ofstream(host, std::ios::binary) << text;
}

web_manager& server(sink_service& service)
{
    static web_manager* m = [&] {
        static const std::string root = "/tmp/fuzz-web-board-" + std::to_string(getpid());
        vboard::set_root(root);
        atexit([] { std::filesystem::remove_all(root); });
        write_file(root + "/tmp/web/index.html", "<html>index</html>");
        write_file(root + "/tmp/web/a.js", "var a;");
        write_file(root + "/tmp/disk/x.ts", "SECRET-RECORDING");
        write_file(root + "/tarka/tarka.ini", "SECRET-CONFIG");
        {
            std::lock_guard<std::recursive_mutex> l(settings_lock());
            config_set_defaults();
        }
        return new web_manager(&service);
    }();
    return *m;
}

size_t lines_of(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

std::string read_host(const std::string& host)
{
    std::ifstream in(host, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool shell_safe(const std::string& command)
{
    if (command.compare(0, 13, "/tmp/png2bmp ") == 0 || command.compare(0, 8, "mv /tmp/") == 0)
        return command.find_first_of("\"\r\n") == std::string::npos;
    return command.find_first_of(";|$`'\"()\r\n") == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static sink_service service;
    web_manager& m = server(service);
    if (size == 0)
        return 0;
    size_t cut = 1 + (size_t(data[0]) * (size - 1)) / 255;
    const uint32_t conn = 100;
    service.out.clear();
    m.on_tcp_accept(conn, 8086);
    for (int k = 0; k < 2; ++k) {
        const uint8_t* from = k == 0 ? data + 1 : data + cut;
        size_t n = k == 0 ? cut - 1 : size - cut;
        dizu::shared_buffer b;
        b.buffer->assign(from, uint32_t(n));
        m.on_tcp_data(conn, b);
    }
    m.on_tcp_close(conn);
    long_progress::join();
    for (const std::string& c : vboard::commands())
        if (!shell_safe(c))
            abort();
    vboard::clear_commands();
    static const size_t saved_lines = [] {
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        return lines_of(config_text(g_settings, true));
    }();
    std::string saved = read_host(vboard::root() + "/tarka/tarka.ini");
    if (saved != "SECRET-CONFIG" && lines_of(saved) != saved_lines)
        abort();
    if (!service.out.empty() && service.out.compare(0, 9, "HTTP/1.1 ") != 0)
        abort();
    if (service.out.find("SECRET-") != std::string::npos)
        abort();
    return 0;
}
