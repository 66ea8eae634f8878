// The media nodes of the board, registered through the device table.
#include <memory>

#include "adec_dev.h"
#include "aenc_dev.h"
#include "ai_dev.h"
#include "audio_echo.h"
#include "jpeg_dev.h"
#include "ao_dev.h"
#include "mem_dev.h"
#include "mmz_dev.h"
#include "rgn_dev.h"
#include "sys_dev.h"
#include "vb_dev.h"
#include "vdec_dev.h"

namespace vboard {
namespace media {

void clear_knobs();    // media_node.cpp
void install_video();  // video_install.cpp
void install_gpio();   // gpio_pages.cpp
void reset_video();

namespace {
// The first call to n() constructs one instance of each node in declaration order. jpeg_node's
// register page is created then.
struct nodes {
    std::shared_ptr<sys_node> sys = std::make_shared<sys_node>();
    std::shared_ptr<mem_node> mem = std::make_shared<mem_node>();
    std::shared_ptr<mmz_node> mmz = std::make_shared<mmz_node>();
    std::shared_ptr<vb_node> vb = std::make_shared<vb_node>();
    std::shared_ptr<rgn_node> rgn = std::make_shared<rgn_node>();
    std::shared_ptr<aenc_node> aenc = std::make_shared<aenc_node>();
    std::shared_ptr<ai_node> ai = std::make_shared<ai_node>();
    std::shared_ptr<adec_node> adec = std::make_shared<adec_node>();
    std::shared_ptr<jpeg_node> jpeg = std::make_shared<jpeg_node>();
    std::shared_ptr<ao_node> ao = std::make_shared<ao_node>();
    std::shared_ptr<vdec_node> vdec = std::make_shared<vdec_node>();
};
nodes& n() {
    // Function-local static initialisation runs once, even when callers race on the first call.
    static nodes* all = new nodes;  // outlives static destructors of callers
    return *all;
}
}  // namespace

// These return references into the never-deleted nodes, so the references stay valid for the rest
// of the process.
sys_node& sys() { return *n().sys; }
vb_node& vb() { return *n().vb; }
rgn_node& rgn() { return *n().rgn; }
mmz_node& mmz() { return *n().mmz; }
aenc_node& aenc() { return *n().aenc; }
ai_node& ai() { return *n().ai; }
adec_node& adec() { return *n().adec; }
ao_node& ao() { return *n().ao; }

void vdec_set_luma_only(bool on) { n().vdec->set_luma_only(on); }
void vdec_set_trailer(uint32_t bytes) { n().vdec->set_trailer(bytes); }
std::vector<VDEC_JPEG_RESULT_S> vdec_results(int chn) { return n().vdec->results(chn); }
size_t vdec_lent(int chn) { return n().vdec->lent(chn); }
bool vdec_channel_exists(int chn) { return n().vdec->channel_exists(chn); }

// Both go through methods that take the jpeg node's mutex. last_rebuilt returns a copy of the last
// rebuilt JPEG.
int jpeg_decoded() { return n().jpeg->decoded(); }
std::vector<uint8_t> jpeg_last_rebuilt() { return n().jpeg->last_rebuilt(); }

void audio_drop_next(int dev, int chn) { aenc().drop_next(dev, chn); }
uint64_t aenc_dropped(int aenc_chn) { return aenc().dropped(aenc_chn); }
uint64_t aenc_lost(int aenc_chn) { return aenc().lost(aenc_chn); }
bool ai_device_enabled(int dev) { return ai().device_enabled(dev); }
bool ai_channel_enabled(int dev, int chn) { return ai().channel_enabled(dev, chn); }
int ai_device_pool(int dev) { return ai().device_pool(dev); }
uint64_t ai_dropped(int dev, int chn) { return ai().dropped(dev, chn); }
size_t ai_enabled_objects() { return ai().enabled_objects(); }
// The caller must pass an AUDIO_SAVE_FILE_INFO_S record; the pointer is dereferenced without a
// null check.
void ai_set_dump_request(int dev, int chn, const void* rec) {
    ai().set_dump_request(dev, chn, *static_cast<const AUDIO_SAVE_FILE_INFO_S*>(rec));
}
void ao_step_mode(bool on) { ao().set_step_mode(on); }
void ao_step(int dev, int chn, int n) { ao().step(dev, chn, n); }
void ao_set_stall(int dev, int chn, bool on) { ao().set_stall(dev, chn, on); }
void ao_set_ready(int dev, int chn, bool ready) { ao().set_ready(dev, chn, ready); }
void ao_set_dump_request(int dev, int chn, const void* rec) {
    ao().set_dump_request(dev, chn, *static_cast<const AUDIO_SAVE_FILE_INFO_S*>(rec));
}
std::vector<ao_played> ao_tap(int dev, int chn) { return ao().tap(dev, chn); }
size_t ao_queued(int dev, int chn) { return ao().queued(dev, chn); }
bool ao_device_enabled(int dev) { return ao().device_enabled(dev); }
bool ao_channel_enabled(int dev, int chn) { return ao().channel_enabled(dev, chn); }
bool ao_debug_record(int dev, int chn, unsigned nr, std::vector<uint8_t>& out) {
    return ao().debug_record(dev, chn, nr, out);
}
void audio_set_frame_pool(int dev, uint32_t pool) { aenc().set_frame_pool(dev, pool); }
void aenc_set_kernel_encode_type(int32_t type) { aenc().set_kernel_encode_type(type); }
void aenc_hold(int aenc_chn, bool on) { aenc().hold(aenc_chn, on); }
// Packs the four values into one audio_echo_setting and passes it to set_audio_echo.
void audio_echo_ref(bool on, int64_t delay_us, uint32_t valid, uint32_t sys_bind) {
    audio_echo_setting s;
    s.on = on;
    s.delay_us = delay_us;
    s.valid = valid;
    s.sys_bind = sys_bind;
    set_audio_echo(s);
}
bool aenc_channel_exists(int chn) { return aenc().channel_exists(chn); }
bool aenc_stat(int chn, std::vector<uint32_t>& words) { return aenc().channel_stat(chn, words); }
bool adec_channel_exists(int chn) { return adec().channel_exists(chn); }
bool adec_stat(int chn, std::vector<uint32_t>& words) { return adec().channel_stat(chn, words); }
bool adec_attr(int chn, std::vector<uint32_t>& words) { return adec().channel_attr(chn, words); }

// Each node is registered under the path it also gives media_node, so the request log and knobs
// use the same names. Video and GPIO nodes are added afterwards.
void install() {
    register_device("/dev/sys", n().sys);
    register_device("/dev/mem", n().mem);
    register_device("/dev/mmz_userdev", n().mmz);
    register_device("/dev/vb", n().vb);
    register_device("/dev/rgn", n().rgn);
    register_device("/dev/aenc", n().aenc);
    register_device("/dev/ai", n().ai);
    register_device("/dev/adec", n().adec);
    register_device("/dev/jpeg", n().jpeg);
    register_device("/dev/ao", n().ao);
    register_device("/dev/vdec", n().vdec);
    install_video();
    install_gpio();
}

// Video and every node are reset before arena_reset. mmz therefore unmaps its arena buffers before
// the arena is reset. The request log and knobs are cleared last. mem has no state and is not
// listed.
void reset() {
    reset_video();
    n().aenc->reset_state();
    n().ai->reset_state();
    n().adec->reset_state();
    n().vdec->reset_state();
    n().jpeg->reset_state();
    n().ao->reset_state();
    n().rgn->reset_state();
    n().vb->reset_state();
    n().mmz->reset_state();
    n().sys->reset_state();
    arena_reset();
    clear_requests();
    clear_knobs();
}

}  // namespace media
}  // namespace vboard
