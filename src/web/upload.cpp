/*
 * Handles multipart uploads on a web connection. on_upload runs for each received buffer: it
 * reports receive progress, sends the fixed reply header once and trickles single '.' bytes while
 * the body arrives. Once header and body are both in the buffer, save_upload extracts the file
 * part with upload_pick, strips its path with upload_short_name, maps it with upload_target and
 * hands a copy to long_progress. The reply is always padded to k_upload_reply_dots dots to match
 * the header's fixed Content-Length, and finish_request then drops the request.
 */
#include "web/upload.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "osd/osd_bmp.h"
#include "web/long_progress.h"
#include "web/web_connection.h"
#include "net/tcp_service.h"

// The Content-Length of 10240 must equal k_upload_reply_dots; changing either one alone breaks the
// reply's framing.
const char* const k_upload_reply_header = "HTTP/1.1 200 OK\r\nContent-Length: 10240\r\nContent-Type: text/html\r\n"
                                          "Access-Control-Allow-Origin: *\r\n\r\n";

namespace {

const size_t k_max_logo_bytes = 1536000;
const char k_disposition[] = "Content-Disposition: form-data; name=\"upgrade\"; filename=";

bool starts_with(const std::string& s, const char* head) { return s.compare(0, std::strlen(head), head) == 0; }

bool has(const std::string& s, const char* text, size_t from = 0) { return s.find(text, from) != std::string::npos; }

const uint8_t* bytes_of(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

void send_text(web_connection& rec, const char* text, uint32_t len)
{
    // Without a service nothing is sent, yet http_reply_padding still counts the dots.
    if (rec.service)
        rec.service->send_parts(uint32_t(rec.id), bytes_of(text), len, nullptr, 0, nullptr, 0, nullptr, 0);
}

void send_reply_header(web_connection& rec)
{
    send_text(rec, k_upload_reply_header, uint32_t(std::strlen(k_upload_reply_header)));
}

} // namespace

bool upload_pick(const std::string& request, const std::string& boundary, upload_part& part)
{
    size_t line = request.find(k_disposition);
    if (line == std::string::npos || boundary.empty())
        return false;
    // sizeof minus one skips the prefix without its terminating NUL, so the search starts at the
    // first byte after "filename=".
    size_t open = request.find('"', line + sizeof k_disposition - 1);
    if (open == std::string::npos)
        return false;
    size_t close = request.find('"', open + 1);
    if (close == std::string::npos)
        return false;
    part.name = request.substr(open + 1, close - open - 1);
    // The name ends its line: a '"' inside it would leave text behind the
    // closing quote. Control characters have no place in a file name.
    if (request.compare(close + 1, 2, "\r\n") != 0)
        return false;
    for (unsigned char c : part.name)
        if (c < 0x20 || c == 0x7f)
            return false;
    size_t data = request.find("\r\n\r\n", line);
    if (data == std::string::npos)
        return false;
    part.begin = data + 4;
    // For example, with begin at 100 and the boundary at 110, end is 106 and the part has 6 bytes.
    // A boundary closer than four bytes to begin is refused.
    size_t next = request.find(boundary, part.begin);
    // The CR LF and two dashes before the boundary are no data.
    if (next == std::string::npos || next < part.begin + 4)
        return false;
    part.end = next - 4;
    return true;
}

std::string upload_short_name(const std::string& name)
{
    // Both separators are cut, so "C:\a\b/c.bin" becomes "b/c.bin" and then "c.bin".
    std::string out = name;
    size_t cut = out.rfind('\\');
    if (cut != std::string::npos) {
        out = out.substr(cut + 1);
        std::printf("shortname:%s\n", out.c_str());
    }
    cut = out.rfind('/');
    if (cut != std::string::npos) {
        out = out.substr(cut + 1);
        std::printf("shortname:%s\n", out.c_str());
    }
    return out;
}

bool upload_target(const std::string& name, const uint8_t* data, size_t len, std::string& target)
{
    // The first matching rule wins, e.g. "up.bin" is stored as up.rar. The logo rules search for
    // the extension from index 4, i.e. after "logo". Any name that matches no rule is refused.
    if (starts_with(name, "up") && (has(name, ".rar") || has(name, ".bin")))
        target = "up.rar";
    else if (name == "load" || name == "tarka.ini" || name == "tarka_persistent.ini")
        target = name;
    else if (name == "uImage" || name == "mtd_debug")
        target = "/tmp/" + name;
    else if (name == "uk.rar" || name == "uk.bin")
        target = "/tmp/uk.rar";
    else if (starts_with(name, "logo") && has(name, ".bmp", 4)) {
        int32_t w = 0, h = 0;
        // The product is taken in 64 bits so w*h cannot overflow: 800x600 is 480000 pixels and
        // passes, while 801x600 is refused.
        if (len > k_max_logo_bytes || !bmp_check_logo(data, len, &w, &h) ||
            int64_t(w) * h > k_upload_max_logo_pixels) {
            std::printf("logo %s refused\n", name.c_str());
            return false;
        }
        target = name;
    } else if (starts_with(name, "logo") && has(name, ".png", 4)) {
        if (len > k_max_logo_bytes) {
            std::printf("logo %s refused: %u bytes\n", name.c_str(), unsigned(len));
            return false;
        }
        target = "/tmp/" + name;
    } else if (starts_with(name, "logo"))
        target.clear();
    else
        return false;
    return true;
}

void http_reply_padding(web_connection& rec, bool final)
{
    static const std::string dots(k_upload_reply_dots, '.');
    // A non-final call sends one dot and the final call sends the remainder, e.g. 300 already sent
    // leaves 9940. The min keeps the total at 10240 at most.
    int32_t n = final ? k_upload_reply_dots - rec.padding_count : 1;
    n = std::min(n, k_upload_reply_dots - rec.padding_count);
    if (n <= 0)
        return;
    send_text(rec, dots.data(), uint32_t(n));
    rec.padding_count += n;
}

bool web_connection::save_upload()
{
    upload_part part;
    if (!upload_pick(receive_buffer, boundary, part)) {
        std::puts("upload: no usable file part");
        return false;
    }
    std::printf("filename:%s\n", part.name.c_str());
    std::string name = upload_short_name(part.name);
    // data points into receive_buffer, which finish_request erases, so the bytes are copied into a
    // shared buffer before the writer starts.
    const uint8_t* data = reinterpret_cast<const uint8_t*>(receive_buffer.data()) + part.begin;
    size_t len = part.end - part.begin;
    std::string target;
    if (!upload_target(name, data, len, target)) {
        std::printf("upload %s refused\n", name.c_str());
        return false;
    }
    dizu::shared_buffer copy;
    // A failed reservation or copy refuses the upload like a bad part.
    if (!copy.buffer->reserve(uint32_t(len)) || !copy.buffer->assign(data, uint32_t(len)))
        return false;
    long_progress::start(session_id, target, copy);
    return true;
}

void web_connection::on_upload()
{
    // Refused by the server before it came here; nothing to collect.
    if (content_length == 0)
        return;
    // A result of exactly 100 is not forwarded while receiving.
    int32_t p = upload_receive_progress(receive_buffer.size(), content_length);
    if (p != 100)
        long_progress::set_progress(session_id, p);
    if (padding_count == 0)
        send_reply_header(*this);
    // Trickling stops once 31 or fewer dots remain: 10208 sent leaves 32 and sends one more, 10209
    // leaves 31 and sends none.
    if (k_upload_reply_dots - padding_count > 31)
        http_reply_padding(*this, false);
    // The sum is taken in 64 bits so it cannot overflow. The call returns until the whole body is
    // buffered.
    if (receive_buffer.size() < uint64_t(header_length) + content_length)
        return;
    // A refused upload shows as progress -1, yet the reply is still completed in full.
    if (!save_upload())
        long_progress::set_progress(session_id, -1);
    if (padding_count == 0)
        send_reply_header(*this);
    http_reply_padding(*this, true);
    finish_request();
}
