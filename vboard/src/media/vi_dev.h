// "/dev/vi": capture ports and channels. Each enabled channel has a capture
// thread that ticks at its input's rate and hands pictures down the bindings.
#pragma once

#include <condition_variable>
#include <memory>
#include <thread>

#include "media_internal.h"
#include "mkp_vi.h"
#include "video_picture.h"

namespace vboard {
namespace media {

class vi_node : public media_node {
public:
    vi_node() : media_node("/dev/vi") {}
    ~vi_node() override;
    void reset_state() override;
    // The input a capture device sees, as the board file says (also what the
    // receivers report).
    struct input_format {
        bool signal = false;
        int width = 0, height = 0, fps = 30;
        bool flat = false;  // "input<g>.pattern = flat": Y = U = V = 128
    };
    static input_format format_of(int dev);
    // Step mode: capture threads wait for step() instead of the clock.
    void set_step_mode(bool on);
    // Every enabled channel captures n pictures now; returns once they are taken.
    void step(int n);
    void set_stall(bool on);
    void set_lost(uint32_t n);
    // Capture timing on a clock of the board's own (µs from 0), moved only by
    // advance_clock; returns once every channel has handled the pictures due.
    void set_manual_clock(bool on);
    void advance_clock(int64_t us);

protected:
    int handle(device_file& f, unsigned long request, void* arg) override;

private:
    struct port_state {
        VI_DEV_ATTR_S attr{};
        bool enabled = false;
    };
    struct chn_state {
        bool bound = false;
        VI_CHN_BIND_ATTR_S bind{};
        bool has_attr = false;
        VI_CHN_ATTR_S attr{};
        bool enabled = false;
        uint32_t rotation = 0;
        bool has_userpic = false;
        VI_USERPIC_ATTR_S userpic{};
        bool userpic_on = false;
        uint32_t live = 0;     // live pictures since enable (skipped ones too)
        uint32_t lost = 0;     // live pictures skipped since enable
        uint32_t shown = 0;    // pictures handed on
        uint32_t fps = 0;      // measured rate
        uint32_t out_w = 0, out_h = 0;
        int steps = 0;         // step mode: pictures still to make
        // Timed capture: picture n is due at start + n / rate on the capture clock.
        int64_t start = 0;
        uint64_t next = 0;     // the next picture due
        int rate = 0;          // 0: no schedule yet (it starts at the next wake-up)
        bool on_manual = false;
        bool busy = false;     // a picture is being made or handed on
        bool stop = false;
        std::thread worker;
    };
    int port_request(int port, unsigned long request, void* arg);
    int chn_request(int chn, unsigned long request, void* arg);
    void run(int chn);
    int capture(std::unique_lock<std::mutex>& lk, int chn, uint64_t pts, uint64_t skipped);
    int64_t clock_us() const;
    bool caught_up() const;
    void stop_worker(std::unique_lock<std::mutex>& lk, int chn);
    picture_ptr make_picture(int chn, const input_format& fmt, uint64_t now);

    port_state ports_[9];
    chn_state chns_[35];
    std::condition_variable cv_;
    bool step_mode_ = false;
    bool stall_ = false;
    uint32_t lost_ = 0;
    bool manual_ = false;
    int64_t manual_now_ = 0;
    bool replay_ = false;  // board file "video_replay"
};

vi_node& vi();

}  // namespace media
}  // namespace vboard
