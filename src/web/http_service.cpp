/*
 * Answers the web API's reading requests by wrapping generated configuration, status, wifi and
 * thread XML in one declaration and a root element. It also serves the start page from disk,
 * reports upload progress, and handles reboot and factory reset, whose replies schedule the reboot
 * only after sending. Every handler fills the passed http_reply and returns true, except index
 * when its page file cannot be opened. The ONVIF endpoints share one helper: it hands the
 * request's xml parameter and the reply's credential flag to a dispatcher and uses the
 * dispatcher's result as the HTTP status.
 */
#include "web/http_service.h"

#include <cstdio>
#include <mutex>
#include <sstream>

#include "web/setting_params.h"
#include "network/route_check.h"
#include "web/status_page.h"
#include "web/web_manager.h"
#include "config/config.h"
#include "config/config_xml.h"
#include "config/settings.h"
#include "system/sysutil.h"
#include "system/thread_registry.h"
#include "platform/platform.h"
#include "web/long_progress.h"
#include "onvif/onvif.h"
#include "network/wifi.h"
#include "rtsp/rtsp_manager.h"

namespace {

// Prefixed to every XML and SOAP reply built here; its CRLF line end matches the element lines
// that follow it.
const char k_declaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
// Streamed with the stream's default precision, so the version element reads 1.49.
const double k_version = 1.49;

// Sets only the type and body; the status and after_send keep whatever the reply already holds.
void xml_reply(http_reply& reply, const std::string& body)
{
    reply.content_type = "text/xml";
    reply.body = body;
}

// Shared by reboot and reset, so both answer with the same plain text before the device restarts.
void reboot_reply(http_reply& reply)
{
    reply.content_type = "text/html";
    reply.body = "succeed";
    // After the reply is queued; the reboot itself follows seconds later.
    reply.after_send = [] { reboot_later(); };
}

} // namespace

using setting_params::selector;

// Each handler has the common route signature but uses none of these five parameters; the void
// casts keep the compiler from warning about them.
#define UNUSED_ARGS (void)path, (void)user, (void)password, (void)conn, (void)port

// Builds the whole document in a string stream first, so the reply body is set once, already
// complete.
bool http_service::get_sys(const std::string& path, http_param_list, http_reply& reply, const std::string& user,
                           const std::string& password, uint64_t conn, int32_t port)
{
    UNUSED_ARGS;
    std::ostringstream out;
    out << k_declaration << "<sys>\r\n";
    config_sys_xml(out);
    out << "</sys>\r\n";
    xml_reply(reply, out.str());
    return true;
}

bool http_service::get_adv(const std::string& path, http_param_list, http_reply& reply, const std::string& user,
                           const std::string& password, uint64_t conn, int32_t port)
{
    UNUSED_ARGS;
    std::ostringstream out;
    out << k_declaration << "<adv>\r\n";
    config_adv_xml(out);
    out << "</adv>\r\n";
    xml_reply(reply, out.str());
    return true;
}

// The input selector comes from the request parameters; selector decides what an absent parameter
// yields.
bool http_service::get_input(const std::string& path, http_param_list params, http_reply& reply,
                             const std::string& user, const std::string& password, uint64_t conn, int32_t port)
{
    UNUSED_ARGS;
    std::ostringstream out;
    out << k_declaration << "<input>\r\n";
    config_input_xml(out, selector(params, "input"));
    out << "</input>\r\n";
    xml_reply(reply, out.str());
    return true;
}

// The input and output parameters together choose which entry config_output_xml writes.
bool http_service::get_output(const std::string& path, http_param_list params, http_reply& reply,
                              const std::string& user, const std::string& password, uint64_t conn, int32_t port)
{
    UNUSED_ARGS;
    std::ostringstream out;
    out << k_declaration << "<output>\r\n";
    config_output_xml(out, selector(params, "input"), selector(params, "output"));
    out << "</output>\r\n";
    xml_reply(reply, out.str());
    return true;
}

// The OSD document needs three selectors: the input, the encoder channel and the OSD channel.
bool http_service::get_osd(const std::string& path, http_param_list params, http_reply& reply, const std::string& user,
                           const std::string& password, uint64_t conn, int32_t port)
{
    UNUSED_ARGS;
    std::ostringstream out;
    out << k_declaration << "<osd>\r\n";
    config_osd_xml(out, selector(params, "input"), selector(params, "enc_chn"), selector(params, "osd_chn"));
    out << "</osd>\r\n";
    xml_reply(reply, out.str());
    return true;
}

bool http_service::get_version(const std::string& path, http_param_list, http_reply& reply, const std::string& user,
                               const std::string& password, uint64_t conn, int32_t port)
{
    UNUSED_ARGS;
    std::ostringstream out;
    out << k_declaration << "<version>\r\n" << k_version << "</version>\r\n";
    xml_reply(reply, out.str());
    return true;
}

// Not a routed handler: it needs the web_manager for the connection count and its stream table.
// Only stream 0's TS, FLV and private clients are reported. The RTSP count is cast to uint32_t so
// it prints as a number.
bool http_service::get_status(web_manager& server, http_reply& reply)
{
    std::ostringstream out;
    out << k_declaration << "<status>\r\n";
    status_page(out);
    http_stream& s = server.streams();
    // The counts are taken under each table's lock: the main thread changes
    // none of them, but the sets are not safe to read while being resized.
    out << "<user>\r\n"
        << "<ts0>" << s.ts_client_count(0) << "</ts0>\r\n"
        << "<flv0>" << s.flv_client_count(0) << "</flv0>\r\n"
        << "<pri0>" << s.private_client_count(0) << "</pri0>\r\n"
        << "<web>" << server.connection_count() << "</web>\r\n"
        << "<rtsp>" << uint32_t(rtsp_client_count()) << "</rtsp>\r\n"
        << "</user>\r\n</status>\r\n";
    xml_reply(reply, out.str());
    return true;
}

bool http_service::get_wifi(const std::string& path, http_param_list, http_reply& reply, const std::string& user,
                            const std::string& password, uint64_t conn, int32_t port)
{
    UNUSED_ARGS;
    // Only the declaration is added here; the scan text follows it unchanged.
    xml_reply(reply, std::string(k_declaration) + wifi_scan_xml());
    route_check_reset_cycle();
    return true;
}

bool http_service::threads(const std::string& path, http_param_list, http_reply& reply, const std::string& user,
                           const std::string& password, uint64_t conn, int32_t port)
{
    UNUSED_ARGS;
    xml_reply(reply, std::string(k_declaration) + thread_registry::dump_xml());
    return true;
}

// Maps a stored progress value to the text the upload page polls. Zero and negative values stay as
// they are, so -1 gives "-1", and 100 gives "1". Values from 1 to 99 become a two-digit fraction:
// 7 gives "0.07" and 45 gives "0.45".
std::string up_progress_text(int32_t value)
{
    if (value <= 0)
        return std::to_string(value);
    if (value == 100)
        return "1";
    char text[32];
    std::snprintf(text, sizeof text, "0.%02d", int(value));
    return text;
}

bool http_service::up_progress(const std::string& path, http_param_list params, http_reply& reply,
                               const std::string& user, const std::string& password, uint64_t conn, int32_t port)
{
    UNUSED_ARGS;
    std::string id;
    http_get_param(params, "id", id);
    // An id that was never set reads 0, so an unknown or missing session looks like an upload that
    // has not started.
    int32_t value = long_progress::get(id);
    std::printf("session id (%s) = %d\n", id.c_str(), int(value));
    reply.content_type = "text/html";
    reply.body = up_progress_text(value);
    return true;
}

bool http_service::index(const std::string& path, http_param_list, http_reply& reply, const std::string& user,
                         const std::string& password, uint64_t conn, int32_t port)
{
    UNUSED_ARGS;
    // The language is read under the settings lock, and the lock is released before the file is
    // opened, so the disk read never holds it.
    bool english;
    {
        std::lock_guard<std::recursive_mutex> l(settings_lock());
        english = g_settings.language == "english";
    }
    std::string name = exe_dir() + (english ? "/web/indexE.html" : "/web/index.html");
    FILE* f = plat_fopen(name.c_str(), "rb");
    // Returns false with the reply untouched when the page file cannot be opened.
    if (!f)
        return false;
    // Reads in 200 KiB pieces until a short read. A file whose size is an exact multiple of the
    // piece ends with one extra read of 0 bytes, which appends nothing.
    const size_t piece = 204800;
    std::string block(piece, '\0');
    for (;;) {
        size_t n = std::fread(&block[0], 1, piece, f);
        reply.body.append(block, 0, n);
        if (n < piece)
            break;
    }
    std::fclose(f);
    reply.content_type = "text/html";
    return true;
}

bool http_service::reboot(const std::string& path, http_param_list, http_reply& reply, const std::string& user,
                          const std::string& password, uint64_t conn, int32_t port)
{
    UNUSED_ARGS;
    reboot_reply(reply);
    return true;
}

bool http_service::reset(const std::string& path, http_param_list, http_reply& reply, const std::string& user,
                         const std::string& password, uint64_t conn, int32_t port)
{
    UNUSED_ARGS;
    // Factory reset: deletes the settings file in the install directory, copies in the one from
    // /tmp, removes the logo files, then sends the same reboot reply as reboot.
    std::string main_file = std::string(install_dir_path()) + "/tarka.ini";
    plat_unlink(main_file.c_str());
    plat_system("cp /tmp/tarka.ini /tarka/tarka.ini");
    plat_system("rm /tarka/logo*.*");
    reboot_reply(reply);
    return true;
}

namespace {

// Without an xml parameter the reply is just the declaration with status 200. Otherwise the
// dispatcher gets the text already holding the declaration, the SOAP body and the request's
// credential result, and its return value becomes the status.
bool onvif_reply(int32_t (*dispatch)(std::string&, const std::string&, bool), const http_param_list& params,
                 http_reply& reply)
{
    std::string text = k_declaration;
    std::string body;
    int32_t status = 200;
    if (http_get_param(params, "xml", body))
        status = dispatch(text, body, reply.credentials_ok);
    reply.content_type = "application/soap+xml; charset=utf-8";
    reply.body = text;
    reply.status = status;
    return true;
}

} // namespace

// The three endpoints differ only in the dispatcher they pass.
bool onvif_service::device(const std::string& path, http_param_list params, http_reply& reply,
                           const std::string& user, const std::string& password, uint64_t conn, int32_t port)
{
    UNUSED_ARGS;
    return onvif_reply(onvif_device_dispatch, params, reply);
}

bool onvif_service::media(const std::string& path, http_param_list params, http_reply& reply, const std::string& user,
                          const std::string& password, uint64_t conn, int32_t port)
{
    UNUSED_ARGS;
    return onvif_reply(onvif_media_dispatch, params, reply);
}

bool onvif_service::other(const std::string& path, http_param_list params, http_reply& reply, const std::string& user,
                          const std::string& password, uint64_t conn, int32_t port)
{
    UNUSED_ARGS;
    return onvif_reply(onvif_other_dispatch, params, reply);
}
