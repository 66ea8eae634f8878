#include "web/long_progress.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <boost/chrono.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "osd/osd_bmp.h"
#include "web/upload.h"
#include "system/sysutil.h"
#include "system/thread_registry.h"
#include "platform/platform.h"

namespace {

const uint32_t k_piece = 10240;

struct state {
    std::recursive_mutex progress_mutex;
    std::map<std::string, int32_t> progress;
    std::mutex writer_mutex;
    boost::shared_ptr<boost::thread> writer;
};

// Never destroyed: a writer may still run while the process exits.
state& s()
{
    static state* st = new state;
    return *st;
}

bool ends_with(const std::string& s, const char* tail)
{
    std::string t(tail);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// A short write is carried on; only an error ends the piece.
bool write_all(int fd, const uint8_t* p, uint32_t n)
{
    while (n > 0) {
        ssize_t w = plat_write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= uint32_t(w);
    }
    return true;
}

int exit_status(int status) { return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// "/tmp/uk.rar": unpack and run the update script; true when it ran.
bool run_update()
{
    int ret = exit_status(plat_system("/tarka/unrar x -o+ /tmp/uk.rar /tmp/"));
    std::printf("ret == %d\n", ret);
    if (ret != 0)
        return false;
    plat_system("chmod 777 /tmp/*");
    plat_system("sh /tmp/uk.txt");
    reboot_soon();
    return true;
}

// A PNG logo: converted beside itself, then moved into "/tarka/". The names go
// to the programs as words of their own: an uploaded name never meets a shell.
bool convert_logo(const std::string& png)
{
    std::string bmp = png.substr(0, png.size() - 4) + ".bmp"; // png ends with ".png"
    const char* convert[] = {"/tmp/png2bmp", png.c_str(), bmp.c_str(), nullptr};
    char out[256];
    if (exit_status(plat_run(convert, 1, out, sizeof out)) < 0 || !std::strstr(out, "success")) {
        std::printf("png2bmp %s failed\n", png.c_str());
        return false;
    }
    int32_t w = 0, h = 0;
    if (bmp_read(nullptr, &w, &h, bmp.c_str()) != 0 || int64_t(w) * h > k_upload_max_logo_pixels) {
        std::printf("bmp %s not usable (%d x %d)\n", bmp.c_str(), int(w), int(h));
        return false;
    }
    std::string installed = bmp;
    size_t at = installed.find("/tmp/");
    if (at != std::string::npos)
        installed.replace(at, 5, "/tarka/");
    const char* move[] = {"mv", bmp.c_str(), installed.c_str(), nullptr};
    return exit_status(plat_run(move, 1, nullptr, 0)) == 0;
}

// Writes the job's bytes; false (after printing why) when the file is not whole.
// Through the file seam's descriptors, not stdio, so the board sees each piece.
bool write_target(const long_progress::job& j)
{
    int fd = plat_open(j.target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        std::printf("open file(%s) fail\n", j.target.c_str());
        return false;
    }
    const dizu::buffer& b = *j.data.buffer;
    uint64_t written = 0;
    bool ok = true;
    while (ok && written < b.size) {
        uint32_t n = uint32_t(std::min<uint64_t>(k_piece, b.size - written));
        ok = write_all(fd, b.data + written, n);
        if (ok) {
            written += n;
            int32_t p = upload_write_progress(written, b.size);
            if (p != 100)
                long_progress::set_progress(j.session_id, p);
        }
    }
    ok = (plat_close(fd) == 0) && ok;
    if (!ok)
        std::printf("write file(%s) fail\n", j.target.c_str());
    return ok;
}

} // namespace

int32_t upload_receive_progress(uint64_t received, uint64_t total)
{
    return total ? int32_t((received * 100 / total) / 2) : 0;
}

int32_t upload_write_progress(uint64_t written, uint64_t total)
{
    return total ? int32_t(50 + (written * 100 / total) / 2) : 100;
}

int32_t long_progress::get(const std::string& session_id)
{
    std::lock_guard<std::recursive_mutex> l(s().progress_mutex);
    auto it = s().progress.find(session_id);
    return it == s().progress.end() ? 0 : it->second;
}

void long_progress::set_progress(const std::string& session_id, int32_t value)
{
    std::lock_guard<std::recursive_mutex> l(s().progress_mutex);
    s().progress[session_id] = value;
}

void long_progress::start(const std::string& session_id, const std::string& target, const dizu::shared_buffer& data)
{
    std::lock_guard<std::mutex> l(s().writer_mutex);
    if (s().writer) {
        // An ended writer is joined before it is replaced.
        if (s().writer->joinable() && !s().writer->try_join_for(boost::chrono::milliseconds(10))) {
            std::printf("upload %s refused: the previous file is still being written\n", session_id.c_str());
            set_progress(session_id, -1);
            return;
        }
        s().writer.reset();
    }
    job j{session_id, target, data};
    // The thread object keeps its function until it is joined: drop the bytes
    // as soon as they are written, not at the next upload.
    s().writer = boost::make_shared<boost::thread>([j]() mutable {
        write_file(j);
        j = job();
    });
}

void long_progress::write_file(const job& j)
{
    set_thread_name("long_progress.write_file");
    bool ok = write_target(j);
    if (ok) {
        plat_system("sync");
        // 100 only once the whole job is done: a page that stops polling at
        // 100 must not miss a failed update or conversion.
        if (j.target == "/tmp/uk.rar")
            ok = run_update();
        else if (ends_with(j.target, ".png"))
            ok = convert_logo(j.target);
    }
    set_progress(j.session_id, ok ? 100 : -1);
    thread_registry::unregister_current(0);
}

void long_progress::join()
{
    std::lock_guard<std::mutex> l(s().writer_mutex);
    if (s().writer && s().writer->joinable())
        s().writer->join();
}
