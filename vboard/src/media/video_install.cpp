// The video nodes of the board ("/dev/vi", "/dev/vpss", "/dev/vo", "/dev/venc")
// and the board-side controls of the video path.
#include <chrono>
#include <memory>
#include <thread>

#include "vboard/media.h"
#include "venc_dev.h"
#include "vi_dev.h"
#include "video_counters.h"
#include "video_route.h"
#include "vo_dev.h"
#include "vpss_dev.h"

namespace vboard {
namespace media {
namespace {
// One node of each kind, shared by the device registry and the accessors below.
struct video_nodes {
    std::shared_ptr<vi_node> vi = std::make_shared<vi_node>();
    std::shared_ptr<vpss_node> vpss = std::make_shared<vpss_node>();
    std::shared_ptr<vo_node> vo = std::make_shared<vo_node>();
    std::shared_ptr<venc_node> venc = std::make_shared<venc_node>();
};
video_nodes& vn() {
    static video_nodes* all = new video_nodes;  // outlives static destructors of callers
    return *all;
}
}  // namespace

vi_node& vi() { return *vn().vi; }
vpss_node& vpss() { return *vn().vpss; }
venc_node& venc() { return *vn().venc; }

// Registers the same objects that vi(), vpss() and venc() return, so the board controls act on the
// nodes the device files reach.
void install_video() {
    register_device("/dev/vi", vn().vi);
    register_device("/dev/vpss", vn().vpss);
    register_device("/dev/vo", vn().vo);
    register_device("/dev/venc", vn().venc);
}

void reset_video() {
    vn().vi->reset_state();  // capture first: nothing flows into the encoders afterwards
    vn().vpss->reset_state();
    vn().venc->reset_state();
    vn().vo->reset_state();
    // Counters are cleared last, so counts made while the workers were stopping are also
    // forgotten.
    clear_video_counters();
}

void vpss_take(int group, const picture_ptr& pic) { vpss().take(group, pic); }
void venc_take(int chn, const picture_ptr& pic) { venc().take(chn, pic); }
bool venc_busy() { return venc().busy(); }

void video_step_mode(bool on) { vi().set_step_mode(on); }
// step returns once the capture threads have handed their pictures on; settling then waits for the
// encoders to finish them.
void video_step(int n) {
    vi().step(n);
    video_settle();
}
// Polls every millisecond with no time limit and returns at once if the encoders are idle.
void video_settle() {
    while (venc().busy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
void video_clock_manual(bool on) { vi().set_manual_clock(on); }
// Once the clock has moved, every capture due has been handed on; the encoders are then allowed to
// drain.
void video_clock_advance(int64_t us) {
    vi().advance_clock(us);
    video_settle();
}
void vi_set_stall(bool on) { vi().set_stall(on); }
void vi_set_lost(uint32_t n) { vi().set_lost(n); }
void venc_set_ring_bytes(uint32_t bytes) { venc().set_ring_bytes(bytes); }
void venc_set_stats(uint32_t a, uint32_t b) { venc().set_stats(a, b); }
std::vector<std::vector<uint8_t>> venc_written(int chn) { return venc().written(chn); }
uint32_t venc_dropped(int chn) { return venc().dropped(chn); }
std::vector<std::pair<uint64_t, int64_t>> venc_ready_times(int chn) { return venc().ready_times(chn); }
// These read the in-memory counters, not the file.
uint64_t vi_due(int chn) { return video_count("vi", chn, "due"); }
uint64_t vi_made(int chn) { return video_count("vi", chn, "made"); }
uint64_t vi_dropped(int chn) { return video_count("vi", chn, "dropped"); }

}  // namespace media
}  // namespace vboard
