#include "standin/web_services.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

#include "control/web_connection.h"

namespace {

std::mutex g_progress_mutex;
std::map<std::string, int32_t> g_progress;
std::atomic<uint32_t> g_upload_calls{0};

} // namespace

int32_t long_progress::get(const std::string& session_id)
{
    std::lock_guard<std::mutex> l(g_progress_mutex);
    auto it = g_progress.find(session_id);
    return it == g_progress.end() ? 0 : it->second;
}

void long_progress::set(const std::string& session_id, int32_t value)
{
    std::lock_guard<std::mutex> l(g_progress_mutex);
    g_progress[session_id] = value;
}

// Uploads are not taken yet: the bytes are dropped, so a connection that
// sends one cannot grow its buffer without bound.
void web_connection::on_upload()
{
    ++g_upload_calls;
    std::printf("on_upload %d: %u bytes (uploads not taken yet)\n", int(id), unsigned(receive_buffer.size()));
    receive_buffer.clear();
}

uint32_t upload_calls() { return g_upload_calls.load(); }

std::string wifi_scan_xml() { return "<wifi>\r\n</wifi>\r\n"; }

int32_t onvif_device_dispatch(std::string&, const std::string&, bool)
{
    std::puts("onvif_device_service");
    return 200;
}

int32_t onvif_media_dispatch(std::string&, const std::string&, bool)
{
    std::puts("onvif_media");
    return 200;
}

int32_t onvif_other_dispatch(std::string&, const std::string&, bool)
{
    std::puts("onvif_other");
    return 200;
}
