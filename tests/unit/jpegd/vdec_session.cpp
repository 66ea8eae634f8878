/*
 * Helpers for tests that drive a JPEG decoder channel through the video decoder calls. They build
 * channel attributes, send one whole packet, and poll the board's reports until a count is reached
 * or a twenty-second limit passes. The three wait functions share one loop that polls every
 * millisecond. threads_named counts this process's threads by their /proc name under the same
 * limit. luma_of copies plane 0 of a decoded frame out of the board's memory arena, dropping the
 * stride padding.
 */
#include "vdec_session.h"

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "vboard/media.h"

namespace vdec_session {
namespace {
// One limit for every wait here: a wait that runs past it gives false, or the last count, so the
// test does not hang.
constexpr auto kPatience = std::chrono::seconds(20);
}

// Fields not set here stay zero from value-initialisation. A ring of 0 is passed through unchanged
// as the buffer size.
VDEC_CHN_ATTR_S jpeg_attr(uint32_t max_w, uint32_t max_h, uint32_t ring) {
    VDEC_CHN_ATTR_S a{};
    a.enType = PT_JPEG;
    a.u32BufSize = ring;
    a.u32PicWidth = max_w;
    a.u32PicHeight = max_h;
    return a;
}

// Each call submits the whole vector as one complete frame, with end-of-frame set. The cast drops
// const only to fill the stream's pointer field.
VX_S32 send(VX_S32 chn, const std::vector<uint8_t>& bytes, uint64_t pts) {
    VDEC_STREAM_S s{};
    s.pu8Addr = const_cast<VX_U8*>(bytes.data());
    s.u32Len = static_cast<VX_U32>(bytes.size());
    s.u64PTS = pts;
    s.bEndOfFrame = 1;
    return VX_MPI_VDEC_SendStream(chn, &s, -1);
}

namespace {
template <typename Pred>
bool wait_until(Pred done) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
}  // namespace

bool wait_results(VX_S32 chn, size_t n) {
    return wait_until([&] { return vboard::media::vdec_results(chn).size() >= n; });
}

bool wait_requests(char type, unsigned nr, size_t n) {
    return wait_until([&] { return vboard::media::requests_of("/dev/vdec", type, nr).size() >= n; });
}

bool wait_none_lent(VX_S32 chn) {
    return wait_until([&] { return vboard::media::vdec_lent(chn) == 0; });
}

namespace {
// Gives -1 when the task directory cannot be opened. Names starting with '.' are skipped, which
// drops the directory's own links.
int count_threads(const std::string& prefix) {
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    if (d == nullptr) return -1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name.compare(0, prefix.size(), prefix) == 0) ++n;
    }
    closedir(d);
    return n;
}
}  // namespace

// Gives the last count seen. It equals want unless the limit passed first, so callers compare it
// and see the actual number on failure.
int threads_named(const std::string& prefix, int want) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    int n = count_threads(prefix);
    while (n != want && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        n = count_threads(prefix);
    }
    return n;
}

// The arena lookup covers stride × height bytes of plane 0, and a failed lookup gives an empty
// vector. Each row keeps only width bytes: width 100, stride 128 and height 2 give 200 bytes,
// taken from offsets 0–99 and 128–227.
std::vector<uint8_t> luma_of(const VIDEO_FRAME_INFO_S& f) {
    const VIDEO_FRAME_S& v = f.stVFrame;
    const auto* base = static_cast<const uint8_t*>(
        vboard::media::arena_ptr(v.u32PhyAddr[0], static_cast<uint64_t>(v.u32Stride[0]) * v.u32Height));
    std::vector<uint8_t> out;
    if (base == nullptr) return out;
    for (uint32_t y = 0; y < v.u32Height; ++y)
        out.insert(out.end(), base + static_cast<size_t>(y) * v.u32Stride[0],
                   base + static_cast<size_t>(y) * v.u32Stride[0] + v.u32Width);
    return out;
}

}  // namespace vdec_session
