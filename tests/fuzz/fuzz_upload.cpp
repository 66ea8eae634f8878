// Fuzz target: the multipart picker and the target table of uploads, then the
// whole save path with the board's programs behind it. The first byte is the
// boundary's length, the boundary follows, the rest is the collected request.
// Besides memory safety it checks that the picked part lies inside the request,
// that no picked name holds a control character or '"', and that no such name
// ever reaches a command the writer runs.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "web/long_progress.h"
#include "web/upload.h"
#include "web/web_connection.h"
#include "vboard/board.h"

namespace {

bool clean(const std::string& s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f || c == '"')
            return false;
    return true;
}

void set_up_board()
{
    static const std::string root = "/tmp/fuzz-upload-board-" + std::to_string(getpid());
    vboard::set_root(root);
    atexit([] { std::filesystem::remove_all(root); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (set_up_board(), true);
    (void)ready;
    if (size == 0)
        return 0;
    size_t blen = std::min<size_t>(data[0], size - 1);
    std::string boundary(reinterpret_cast<const char*>(data + 1), blen);
    std::string request(reinterpret_cast<const char*>(data + 1 + blen), size - 1 - blen);

    upload_part part;
    if (upload_pick(request, boundary, part)) {
        if (part.begin > part.end || part.end > request.size() || !clean(part.name))
            abort();
        std::string name = upload_short_name(part.name);
        std::string target;
        upload_target(name, reinterpret_cast<const uint8_t*>(request.data()) + part.begin, part.end - part.begin,
                      target);
    }

    web_connection rec;
    rec.receive_buffer = request;
    rec.boundary = boundary;
    rec.session_id = "fuzz";
    rec.save_upload();
    long_progress::join();
    for (const std::string& c : vboard::commands())
        for (unsigned char ch : c)
            if (ch < 0x20 || ch == 0x7f || ch == '"')
                abort();
    vboard::clear_commands();
    return 0;
}
