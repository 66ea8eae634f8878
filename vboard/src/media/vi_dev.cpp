// "/dev/vi": capture. A channel bound to device d takes its input from group
// 3 - d / 2 (devices 2p and 2p + 1 belong to port p); the board file gives each
// group's input: "input<g>.signal", ".width", ".height", ".fps".
#include "vi_dev.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <chrono>
#include <string>

#include "vboard/board.h"
#include "video_counters.h"
#include "video_route.h"

namespace vboard {
namespace media {
namespace {

// Wraps board_err with the capture unit's id, so every error this file returns is tagged as coming
// from VI.
int err(int code) { return board_err(VX_ID_VI, code); }

// Binding state that VI_BIND_FD stores in an open file. It says whether the file addresses a port
// or a channel, and which number; handle refuses every other request until bound is set.
struct vi_ctx {
    bool bound = false;
    bool is_port = false;
    int number = 0;
};

// Microseconds on CLOCK_MONOTONIC. Timed capture schedules use this clock when the manual clock is
// off.
int64_t monotonic_us() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Picture n of a schedule, computed afresh each time so no rounding accumulates.
int64_t due_at(int64_t start, uint64_t n, int rate) {
    // Multiplies before it divides. With start 0 and rate 30, picture 1 is due at 33333 µs and
    // picture 30 at exactly 1000000, whereas adding 33333 thirty times would end at 999990.
    return start + static_cast<int64_t>(n * 1000000 / static_cast<uint64_t>(rate));
}

// Wall-clock microseconds, used only for the time of day drawn on the test picture and never for
// scheduling.
uint64_t wall_us() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

vi_node::~vi_node() = default;

// Devices outside 0..7 get the default input_format, which has no signal. Keys the board file
// lacks default to a 1920x1080 signal at 30 fps. Example: device 5 reads group 3 - 5 / 2 = 1, so
// the keys are "input1.signal", "input1.width" and so on.
vi_node::input_format vi_node::format_of(int dev) {
    input_format f;
    if (dev < 0 || dev >= 8) return f;
    std::string g = "input" + std::to_string(3 - dev / 2) + ".";
    f.signal = setting_int(g + "signal", 1) != 0;
    f.width = static_cast<int>(setting_int(g + "width", 1920));
    f.height = static_cast<int>(setting_int(g + "height", 1080));
    f.fps = static_cast<int>(setting_int(g + "fps", 30));
    f.flat = setting(g + "pattern", "bars") == "flat";
    // Sizes outside 16..4096 by 16..2160, or a rate outside 1..120, turn the signal off rather
    // than being clamped, so the input shows as lost.
    if (f.width < 16 || f.height < 16 || f.width > 4096 || f.height > 2160 || f.fps <= 0 || f.fps > 120) f.signal = false;
    return f;
}

// Every worker is stopped before any state is rewritten, because a running worker holds a
// reference into chns_.
void vi_node::reset_state() {
    std::unique_lock<std::mutex> lk(mutex_);
    // 35 is the size of chns_. stop_worker releases the lock while it joins, so a worker blocked
    // on the mutex can still finish.
    for (int c = 0; c < 35; ++c) stop_worker(lk, c);
    for (auto& p : ports_) p = port_state();
    // Each channel is rebuilt in place to its defaults. stop_worker has already moved the thread
    // out, so the thread object destroyed here is not joinable.
    for (auto& c : chns_) {
        c.~chn_state();
        new (&c) chn_state();
    }
    step_mode_ = false;
    stall_ = false;
    lost_ = 0;
    manual_ = false;
    manual_now_ = 0;
}

// Sets stop, wakes every waiter and moves the thread out before unlocking, so a second caller
// finds it not joinable and does not join it again. The lock is released for the join because the
// worker needs the mutex to see stop and exit. stop is cleared afterwards so a later worker on
// this channel can run.
void vi_node::stop_worker(std::unique_lock<std::mutex>& lk, int chn) {
    chn_state& c = chns_[chn];
    if (!c.worker.joinable()) return;
    c.stop = true;
    cv_.notify_all();
    std::thread t = std::move(c.worker);
    lk.unlock();
    t.join();
    lk.lock();
    c.stop = false;
}

void vi_node::set_step_mode(bool on) {
    std::lock_guard<std::mutex> lk(mutex_);
    step_mode_ = on;
    cv_.notify_all();
}

// Adds n pending captures to each enabled channel. It then blocks until every worker has counted
// its steps down to zero; the worker notifies when its count reaches zero.
void vi_node::step(int n) {
    std::unique_lock<std::mutex> lk(mutex_);
    for (auto& c : chns_)
        if (c.enabled) c.steps += n;
    cv_.notify_all();
    cv_.wait(lk, [this] {
        for (auto& c : chns_)
            if (c.enabled && c.steps > 0) return false;
        return true;
    });
}

void vi_node::set_stall(bool on) {
    std::lock_guard<std::mutex> lk(mutex_);
    stall_ = on;
}

void vi_node::set_lost(uint32_t n) {
    std::lock_guard<std::mutex> lk(mutex_);
    lost_ = n;
}

// Caller holds the lock.
picture_ptr vi_node::make_picture(int chn, const input_format& fmt, uint64_t now) {
    // The capture rectangle defaults to the whole input, and a stCapRect with a nonzero size
    // overrides it. The output size defaults to the capture size; the dest size is used only when
    // both sides are nonzero and at most 4096. Example: a 1920x1080 input with an empty rectangle
    // and dest 1280x720 is scaled whole to 1280x720.
    chn_state& c = chns_[chn];
    int cx = 0, cy = 0, cw = fmt.width, ch = fmt.height;
    if (c.has_attr && c.attr.stCapRect.u32Width && c.attr.stCapRect.u32Height) {
        cx = c.attr.stCapRect.s32X;
        cy = c.attr.stCapRect.s32Y;
        cw = static_cast<int>(c.attr.stCapRect.u32Width);
        ch = static_cast<int>(c.attr.stCapRect.u32Height);
    }
    int ow = cw, oh = ch;
    if (c.has_attr && c.attr.u32DestWidth && c.attr.u32DestHeight && c.attr.u32DestWidth <= 4096 &&
        c.attr.u32DestHeight <= 4096) {
        ow = static_cast<int>(c.attr.u32DestWidth);
        oh = static_cast<int>(c.attr.u32DestHeight);
    }
    picture out;
    if (replay_) {
        // Replay mode: the encoders play their loops and need only the time.
        if (!(c.userpic_on && c.has_userpic) && !(fmt.signal && ports_[c.bind.s32ViDev].enabled)) return nullptr;
        out.width = out.height = 0;
    } else if (c.userpic_on && c.has_userpic) {
        picture user;
        if (!import_frame(c.userpic.stFrame, user)) return nullptr;
        out = scale(user, 0, 0, 0, 0, ow, oh);
    } else if (fmt.signal && ports_[c.bind.s32ViDev].enabled) {
        // The input size is rounded down to even because the 4:2:0 chroma planes are half size.
        picture src(fmt.width & ~1, fmt.height & ~1);
        if (fmt.flat)
            fill(src, 128, 128, 128);
        else
            draw_test_picture(src, c.live, wall_us() + static_cast<uint64_t>(clock_offset_us()));
        // The capture rectangle is limited to the input size. orient runs after scaling, so a
        // quarter turn swaps ow and oh in the final picture.
        out = orient(scale(src, cx, cy, std::min(cw, fmt.width), std::min(ch, fmt.height), ow, oh), c.attr.bMirror != 0,
                     c.attr.bFlip != 0, c.rotation);
    } else {
        return nullptr;
    }
    out.pts = now;
    out.seq = c.shown++;
    // Replay pictures have width 0, so they leave the size that VI_QUERY reports unchanged.
    if (out.width) {
        c.out_w = static_cast<uint32_t>(out.width);
        c.out_h = static_cast<uint32_t>(out.height);
    }
    return std::make_shared<const picture>(std::move(out));
}

int64_t vi_node::clock_us() const {
    if (manual_) return manual_now_;
    return monotonic_us();
}

// Caller holds the lock; it is let go while the input is read and the picture
// handed on. Returns the input's rate, the one the next pictures follow.
int vi_node::capture(std::unique_lock<std::mutex>& lk, int chn, uint64_t pts, uint64_t skipped) {
    chn_state& c = chns_[chn];
    c.busy = true;
    int dev = c.bound ? c.bind.s32ViDev : -1;
    lk.unlock();
    input_format fmt = format_of(dev);  // the input as it is now
    bool replay = setting_int("video_replay", 0) != 0;
    lk.lock();
    // Without a signal the rate stays at 30, so the schedule keeps ticking and user pictures are
    // still made.
    int rate = fmt.signal ? fmt.fps : 30;
    // A disable or reset may have arrived while the lock was released; in that case no picture is
    // made.
    if (c.stop) {
        c.busy = false;
        return rate;
    }
    // replay_ is one flag for all channels, and the most recent capture's reading wins.
    // make_picture reads it.
    replay_ = replay;
    bool live = fmt.signal && dev >= 0 && ports_[dev].enabled;
    // A skipped picture is an interrupt the board lost: count minus lost stays
    // the pictures delivered, so a busy board never looks like a lost signal.
    if (live && !stall_) {
        // Example: with 2 skipped, live grows by 3 and lost by 2, so the net delivered count grows
        // by 1. While stall_ is set, both counters stand still.
        c.live += static_cast<uint32_t>(1 + skipped);
        c.lost += static_cast<uint32_t>(skipped);
    }
    c.fps = live ? static_cast<uint32_t>(fmt.fps) : 0;
    picture_ptr pic = make_picture(chn, fmt, pts);
    // due counts every scheduled slot and dropped counts the skipped ones. made counts only
    // pictures actually produced, so due can exceed made + dropped when there is no source.
    count_video("vi", chn, "due", 1 + skipped);
    if (skipped) count_video("vi", chn, "dropped", skipped);
    if (pic) count_video("vi", chn, "made");
    // Delivery runs without the node's lock, so the capture mutex is not held during downstream
    // work.
    lk.unlock();
    if (pic) video_deliver(MPP_CHN_S{VX_ID_VI, 0, chn}, pic);
    lk.lock();
    // Clearing busy and notifying lets step and advance_clock re-check their conditions.
    c.busy = false;
    cv_.notify_all();
    return rate;
}

void vi_node::run(int chn) {
    char name[16];
    snprintf(name, sizeof name, "vb-vi-%d", chn);
    pthread_setname_np(pthread_self(), name);
    std::unique_lock<std::mutex> lk(mutex_);
    chn_state& c = chns_[chn];
    for (;;) {
        if (c.stop) return;
        // In step mode each step makes exactly one capture, stamped with the current PTS and with
        // no skipped pictures.
        if (step_mode_) {
            c.rate = 0;  // timed capture starts afresh when step mode ends
            cv_.wait(lk, [&] { return c.stop || !step_mode_ || c.steps > 0; });
            if (c.stop) return;
            if (!step_mode_) continue;
            capture(lk, chn, pts_now_us(), 0);
            if (c.stop) return;
            // Only a pending step is counted down. Reaching zero notifies, so step can return once
            // every channel is done.
            if (c.steps > 0 && --c.steps == 0) cv_.notify_all();
            continue;
        }
        // A schedule is started when there is none yet or when the clock source has switched. next
        // = 1 puts the first picture one period after start; at 25 fps it is due at start + 40000.
        if (c.rate == 0 || c.on_manual != manual_) {
            // A new schedule: the first picture one period from now.
            c.busy = true;
            int dev = c.bound ? c.bind.s32ViDev : -1;
            lk.unlock();
            input_format fmt = format_of(dev);
            lk.lock();
            c.busy = false;
            c.rate = fmt.signal ? fmt.fps : 30;
            c.on_manual = manual_;
            c.start = clock_us();
            c.next = 1;
            // Wakes advance_clock, whose caught_up check requires a nonzero rate.
            cv_.notify_all();
            continue;
        }
        int64_t due = due_at(c.start, c.next, c.rate);
        bool manual = c.on_manual;
        // A stop, step mode or a switch of clock source sends the worker back to the top of the
        // loop.
        auto interrupted = [&] { return c.stop || step_mode_ || manual_ != manual; };
        if (manual) {
            // On the manual clock there is no timeout; only advance_clock moving manual_now_ ends
            // this wait.
            cv_.wait(lk, [&] { return interrupted() || manual_now_ >= due; });
        } else {
            // If the picture is already overdue, due - now is negative and wait_until returns at
            // once.
            auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(due - clock_us());
            cv_.wait_until(lk, until, interrupted);
        }
        if (interrupted()) continue;
        int64_t now = clock_us();
        if (now < due) continue;
        // The latest picture due now is made; the ones before it are skipped,
        // never made late with a stamp bunched against their successors.
        uint64_t k = static_cast<uint64_t>(now - c.start) * static_cast<uint64_t>(c.rate) / 1000000;
        if (k < c.next) k = c.next;
        while (due_at(c.start, k + 1, c.rate) <= now) ++k;
        int64_t at = due_at(c.start, k, c.rate);
        // The PTS is the due time plus pts_offset_us, not the actual wake time, so stamps stay
        // evenly spaced.
        int rate = capture(lk, chn, static_cast<uint64_t>(at + pts_offset_us()), k - c.next);
        if (c.stop) return;
        c.next = k + 1;
        // The new schedule is anchored at this picture's due time, so the next picture follows one
        // new period later.
        if (rate != c.rate) {  // the input's rate changed: the schedule goes on from this picture
            c.start = at;
            c.next = 1;
            c.rate = rate;
        }
    }
}

void vi_node::set_manual_clock(bool on) {
    std::lock_guard<std::mutex> lk(mutex_);
    // Switching the clock makes each worker see manual_ != on_manual and start a fresh schedule.
    if (on && !manual_) manual_now_ = monotonic_us();  // stamps stay on the PTS clock's scale
    manual_ = on;
    cv_.notify_all();
}

// Caller holds the lock.
bool vi_node::caught_up() const {
    // In step mode the workers do not follow the clock, so the clock counts as caught up.
    if (step_mode_) return true;
    for (const chn_state& c : chns_) {
        if (!c.enabled || c.stop || !c.worker.joinable()) continue;
        // A channel is behind while it is capturing, has no schedule yet, still runs on the real
        // clock, or has a picture due at or before manual_now_. Disabled and stopping channels,
        // and channels without a thread, are ignored.
        if (c.busy || c.rate == 0 || !c.on_manual || due_at(c.start, c.next, c.rate) <= manual_now_) return false;
    }
    return true;
}

void vi_node::advance_clock(int64_t us) {
    std::unique_lock<std::mutex> lk(mutex_);
    if (!manual_) return;
    // Channels enabled just now take up their schedule before the clock moves.
    cv_.wait(lk, [this] { return caught_up(); });
    // A single advance produces only the latest picture due per channel. From a fresh start at 30
    // fps, a 100000 µs step makes one picture and counts two as dropped.
    manual_now_ += us;
    cv_.notify_all();
    cv_.wait(lk, [this] { return caught_up(); });
}

int vi_node::port_request(int port, unsigned long request, void* arg) {
    // Port requests only store the attributes and the enabled flag. An enabled port is what makes
    // the input of its bound channels live in capture and make_picture.
    port_state& p = ports_[port];
    switch (request) {
        case VI_SET_DEV_ATTR:
            p.attr = *static_cast<VI_DEV_ATTR_S*>(arg);
            return 0;
        case VI_GET_DEV_ATTR:
            *static_cast<VI_DEV_ATTR_S*>(arg) = p.attr;
            return 0;
        case VI_ENABLE_DEV:
            p.enabled = true;
            return 0;
        case VI_DISABLE_DEV:
            p.enabled = false;
            return 0;
        default:
            return 0;  // no caller in the system: logged, answered from a script
    }
}

int vi_node::chn_request(int chn, unsigned long request, void* arg) {
    // Runs with mutex_ held, called from handle.
    chn_state& c = chns_[chn];
    switch (request) {
        case VI_BIND_CHN: {
            auto* b = static_cast<VI_CHN_BIND_ATTR_S*>(arg);
            if (b->s32ViDev < 0 || b->s32ViDev > 8) return err(kBadValue);
            c.bind = *b;
            c.bound = true;
            return 0;
        }
        case VI_GET_CHN_BIND:
            if (!c.bound) return err(kNoObject);
            *static_cast<VI_CHN_BIND_ATTR_S*>(arg) = c.bind;
            return 0;
        case VI_UNBIND_CHN:
            c.bound = false;
            return 0;
        case VI_SET_CHN_ATTR:
            c.attr = *static_cast<VI_CHN_ATTR_S*>(arg);
            c.has_attr = true;
            return 0;
        case VI_GET_CHN_ATTR:
            *static_cast<VI_CHN_ATTR_S*>(arg) = c.attr;
            return 0;
        // Enabling an already enabled channel does nothing, and enabling needs a binding first.
        // Adding 0 to each counter creates its key, so the counters appear in the file at zero.
        // rate 0 makes the new worker start a fresh schedule.
        case VI_ENABLE_CHN:
            if (c.enabled) return 0;
            if (!c.bound) return err(kNotReady);
            c.enabled = true;
            c.live = 0;
            c.lost = 0;
            c.steps = 0;
            c.rate = 0;
            c.busy = false;
            for (const char* name : {"due", "made", "dropped"}) count_video("vi", chn, name, 0);
            c.worker = std::thread([this, chn] { run(chn); });
            return 0;
        // handle intercepts the enabled case, so only a channel that is not enabled reaches this
        // line, and it reports kDuplicate.
        case VI_DISABLE_CHN:
            return c.enabled ? 0 : err(kDuplicate);
        case VI_SET_USER_PIC:
            c.userpic = *static_cast<VI_USERPIC_ATTR_S*>(arg);
            c.has_userpic = true;
            return 0;
        case VI_ENABLE_USER_PIC:
            if (!c.has_userpic) return err(kNotReady);
            c.userpic_on = true;
            return 0;
        case VI_DISABLE_USER_PIC:
            c.userpic_on = false;
            return 0;
        case VI_QUERY: {
            auto* s = static_cast<VI_CHN_STAT_S*>(arg);
            memset(s, 0, sizeof *s);
            // u32LostInt adds the board-wide count from set_lost to the channel's own skipped
            // pictures. The picture size is that of the last picture made and stays zero until one
            // exists.
            s->u32IntCnt = c.live;
            s->u32FrmRate = c.enabled ? c.fps : 0;
            s->u32LostInt = lost_ + c.lost;
            s->u32PicWidth = c.out_w;
            s->u32PicHeight = c.out_h;
            return 0;
        }
        case VI_SET_ROTATE:
            // orient reads this as quarter turns modulo 4.
            c.rotation = *static_cast<uint32_t*>(arg);
            return 0;
        default:
            return 0;  // no caller in the system: logged, answered from a script
    }
}

int vi_node::handle(device_file& f, unsigned long request, void* arg) {
    std::unique_lock<std::mutex> lk(mutex_);
    auto ctx = std::static_pointer_cast<vi_ctx>(f.context);
    if (request == VI_BIND_FD) {
        uint32_t w = *static_cast<uint32_t*>(arg);
        auto c = std::make_shared<vi_ctx>();
        c->bound = true;
        // A port word needs the port flag, zero low 16 bits, a port of at most 8 in bits 16..22,
        // and the value 1 in the bits from 23 up. A channel word needs the channel flag in every
        // bit above the low 7 and a channel of at most 34.
        if ((w & VI_PORT_BIND_FLAG) && (w & 0xFFFF) == 0 && ((w >> 16) & 0x7F) <= 8 && (w >> 23) == 1) {
            c->is_port = true;
            c->number = static_cast<int>((w >> 16) & 0x7F);
        } else if ((w & ~0x7Fu) == VI_CHN_BIND_FLAG && (w & 0x7F) <= 34) {
            c->number = static_cast<int>(w & 0x7F);
        } else {
            return err(kBadValue);
        }
        f.context = c;
        return 0;
    }
    if (!ctx || !ctx->bound) return err(kNotReady);
    if (ctx->is_port) return port_request(ctx->number, request, arg);
    // Disable is handled here because it must release the lock to join the worker and then flush
    // the counters outside it. enabled is cleared first so caught_up and step stop waiting on this
    // channel.
    if (request == VI_DISABLE_CHN && chns_[ctx->number].enabled) {
        chns_[ctx->number].enabled = false;
        stop_worker(lk, ctx->number);
        lk.unlock();
        flush_video_counters();
        return 0;
    }
    return chn_request(ctx->number, request, arg);
}

}  // namespace media
}  // namespace vboard
