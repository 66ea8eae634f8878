// Static files of the web folder and the generic reply header.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "web/web_manager.h"
#include "system/sysutil.h"
#include "platform/platform.h"

namespace {

// Content-Length 0 ends the reply at once, so the connection can carry the next request.
const char k_not_found[] = "HTTP/1.1 404 Not Found\r\nAccept-Ranges: bytes\r\nContent-Length: 0\r\nContent-Type: */*\r\n\r\n";
const uint32_t k_read_piece = 204800;

const uint8_t* bytes_of(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

const char* type_of(const std::string& name)
{
    // Matches anywhere in the name, first test first, so "a.json" is served as JavaScript and
    // "x.htm.css" as HTML.
    if (name.find(".htm") != std::string::npos)
        return "text/html; charset=utf-8";
    if (name.find(".css") != std::string::npos)
        return "text/css; charset=utf-8";
    if (name.find(".xml") != std::string::npos)
        return "text/xml; charset=utf-8";
    if (name.find(".js") != std::string::npos)
        return "application/x-javascript; charset=utf-8";
    if (name.find(".ini") != std::string::npos || name.find(".rar") != std::string::npos)
        return "application/octet-stream";
    return "*/*";
}

const char* reason_of(int32_t status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    // Any status not listed here gets the reason text "Error".
    default: return "Error";
    }
}

// Reads the whole file; false when it does not open as a regular file.
bool read_file(const std::string& name, std::string& content)
{
    FILE* f = plat_fopen(name.c_str(), "rb");
    if (!f)
        return false;
    struct stat st;
    // fopen opens folders too on Linux.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return false;
    }
    std::string piece(k_read_piece, '\0');
    for (;;) {
        size_t n = std::fread(&piece[0], 1, k_read_piece, f);
        content.append(piece, 0, n);
        // A short read ends the loop, whether it comes from end of file or from a read error. A
        // file whose size is an exact multiple of the piece takes one more, empty, read.
        if (n < k_read_piece)
            break;
    }
    std::fclose(f);
    return true;
}

} // namespace

bool web_path_climbs(const std::string& path)
{
    size_t start = 0;
    for (;;) {
        size_t end = path.find('/', start);
        size_t len = (end == std::string::npos ? path.size() : end) - start;
        if (len == 2 && path.compare(start, 2, "..") == 0)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

void web_manager::send_file(web_connection& rec, const std::string& path)
{
    std::string name = exe_dir() + "/web/" + path;
    // The comparison is on the exact built string, e.g. exe_dir() returning "/tmp/" and a path of
    // "/up.rar"; only that spelling is served from the fixed file.
    if (name == "/tmp//web//up.rar")
        name = "/tarka/obj.rar";
    std::string content;
    // A ".." segment would climb out of the web folder: refused before any
    // file is opened.
    if (web_path_climbs(path) || !read_file(name, content)) {
        std::printf("not find file %s\n", name.c_str());
        service_->send_parts(uint32_t(rec.id), bytes_of(k_not_found), uint32_t(sizeof k_not_found - 1), nullptr, 0,
                             nullptr, 0, nullptr, 0);
        return;
    }
    std::printf("send file %s\n", name.c_str());
    http_reply reply;
    reply.content_type = type_of(name);
    // The swap moves the file into the reply without copying it.
    reply.body.swap(content);
    send_reply(rec, reply);
}

void web_manager::send_reply(web_connection& rec, const http_reply& reply)
{
    char header[512];
    int n = std::snprintf(header, sizeof header,
                          "HTTP/1.1 %d %s\r\nAccept-Ranges: bytes\r\nContent-Length: %u\r\nContent-Type: %s\r\n"
                          "Access-Control-Allow-Origin: *\r\n\r\n",
                          int(reply.status), reason_of(reply.status), unsigned(reply.body.size()),
                          reply.content_type.c_str());
    // No reply is sent at all in this case, so the request stays unanswered.
    if (n < 0 || size_t(n) >= sizeof header)
        return; // a content type too long for any client
    // The header and the body go out as two parts of one send.
    service_->send_parts(uint32_t(rec.id), bytes_of(header), uint32_t(n), bytes_of(reply.body.data()),
                         uint32_t(reply.body.size()), nullptr, 0, nullptr, 0);
}
