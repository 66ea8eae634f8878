/*
 * Turns receiver format reports into capture settings and group restarts. A detached thread, owned
 * by a never-freed monitor, binds a netlink socket and then loops receiving. Each whole report is
 * rounded (a frame-rate bucket, interlace judged by field size, 4096 wide stored as 3840) and
 * compared with the last one applied to its group. Only a real change rewrites the group settings,
 * validates them and requests a restart. A separate byte path collects text up to '#' and applies
 * a width*height and rate report to group 0 by stopping the stream loop.
 */
#include "capture/input_monitor.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <thread>

#include "capture/pipeline.h"
#include "config/config.h"
#include "config/settings.h"
#include "platform/platform.h"

namespace {

constexpr int kProtocol = 21;
constexpr uint32_t kGroups = 16;
constexpr size_t kBufferBytes = 1040;
constexpr size_t kMessageBytes = sizeof(nlmsghdr) + sizeof(input_format_report);  // 44

// Maps a reported rate to 30, 50, 60 or 75: 59 gives 60, 40 gives 50 and 25 gives 30.
uint32_t rate_bucket(uint32_t r) {
    if (r >= 66) return 75;
    if (r >= 55) return 60;
    if (r >= 36) return 50;
    return 30;
}

// These are field sizes: an input of one of them is taken as interlaced, and on_report doubles its
// height.
bool interlaced_size(uint32_t w, uint32_t h) {
    return (w == 1920 && h == 540) || (w == 1280 && h == 360) || (w == 720 && h == 288) || (w == 720 && h == 240);
}

int converter_write(int fd, uint8_t reg, uint8_t value) {
    uint8_t arg[3] = {0x94, reg, value};
    return plat_ioctl(fd, 1, arg);
}

}  // namespace

int receiver_audio_select() {
    // The GV7601 node is used when it exists, otherwise the it66021fn node.
    int fd = plat_access("/dev/GV7601", F_OK) == 0 ? plat_open("/dev/GV7601", O_RDWR)
                                                    : plat_open("/dev/it66021fn_driver", O_RDWR);
    if (fd < 0) {
        printf("open pcm1865 failed!\n");
        return -1;
    }
    const uint32_t in0 = g_settings.groups[0].aenc_input, in1 = g_settings.groups[1].aenc_input;
    // Registers 6 and 7 take group 0's choice and registers 8 and 9 take group 1's; any aenc_input
    // above 1 uses the third value.
    const uint8_t a = in0 == 0 ? 0x42 : in0 == 1 ? 0x48 : 0x4A;
    const uint8_t b = in1 == 0 ? 0x41 : in1 == 1 ? 0x44 : 0x45;
    converter_write(fd, 6, a);
    converter_write(fd, 7, a);
    converter_write(fd, 8, b);
    converter_write(fd, 9, b);
    plat_close(fd);
    return 0;
}

void it66021_monitor::defaults_pause() { std::this_thread::sleep_for(std::chrono::seconds(1)); }

int it66021_monitor::start() {
    static it66021_monitor* monitor = nullptr;
    // The first call makes the monitor and its thread; later calls only reselect the audio inputs.
    if (!monitor) {
        monitor = new it66021_monitor;
        std::thread([] { monitor->run(); }).detach();
    }
    return receiver_audio_select();
}

bool it66021_monitor::connect_once() {
    fd_ = plat_netlink_socket(kProtocol);
    if (fd_ < 0) {
        printf("create netlink socket error\n");
        pause();
        return false;
    }
    if (plat_netlink_bind(fd_, 0, kGroups, 0) != 0) {
        plat_close(fd_);
        fd_ = -1;
        printf("bind netlink socket failed\n");
        pause();
        return false;
    }
    return true;
}

bool it66021_monitor::receive_once() {
    uint8_t buf[kBufferBytes];
    memset(buf, 0, sizeof buf);
    const ssize_t n = plat_netlink_recv(fd_, buf, sizeof buf);
    if (n <= 0) {
        // A failing socket must not spin the thread.
        pause();
        return false;
    }
    nlmsghdr h;
    memcpy(&h, buf, sizeof h);
    // A short read, or a length field outside 44..n, is skipped but counts as a good receive, so
    // no pause follows.
    if (static_cast<size_t>(n) < kMessageBytes || h.nlmsg_len < kMessageBytes || h.nlmsg_len > static_cast<size_t>(n))
        return true;  // not a whole report: nothing to apply
    input_format_report r;
    memcpy(&r, buf + sizeof h, sizeof r);
    on_report(r);
    return true;
}

void it66021_monitor::run() {
    while (!connect_once()) {
    }
    for (;;) receive_once();
}

bool it66021_monitor::same_as_last(int g, const input_format_report& r) const {
    const input_format_report& l = last_[g];
    return have_last_[g] && l.width == r.width && l.height == r.height && l.interlaced == r.interlaced &&
           l.frame_rate == r.frame_rate && l.audio_rate == r.audio_rate;
}

void it66021_monitor::on_report(input_format_report r) {
    if (r.port > 3) return;
    // Ports count down: port 0 feeds group 3, and port 3 feeds group 0.
    const int g = 3 - static_cast<int>(r.port);
    group_settings& gs = g_settings.groups[g];
    // Loss of signal leaves last_ alone, so a signal that returns in the same format is treated as
    // a repeat and restarts nothing.
    if (r.width == 0) {
        gs.signal_present = 0;
        return;
    }
    gs.signal_present = 1;
    r.interlaced = interlaced_size(r.width, r.height) ? 1 : 0;
    uint32_t rate = rate_bucket(r.frame_rate);
    if (g <= 1) r.audio_rate = 48000;
    printf("%d.v:%ux%u%s@%u a:%u\n", g, r.width, r.height, r.interlaced ? "i" : "p", rate, r.audio_rate);
    // A 1920x540 report at 60 becomes 1920x1080 at 30, or at 60 when field_to_frame is set.
    if (r.interlaced) {
        r.height *= 2;
        if (!g_settings.field_to_frame) rate /= 2;
    }
    if (r.width == 4096 && r.height == 2160) r.width = 3840;
    r.frame_rate = rate;
    // Validation may change what is stored (a 2160-line input is clamped), so a
    // repeat is judged against the last report applied, not against the settings:
    // otherwise every repeat would restart the group again.
    if (same_as_last(g, r)) return;
    have_last_[g] = true;
    last_[g] = r;
    const bool audio_changed = gs.aenc_input != 1 && gs.ai_samplerate != r.audio_rate;
    // last_ is already updated at this point, so the same report will not reach this comparison
    // again.
    if (r.width == gs.vi_cap_width && r.height == gs.vi_cap_height && r.interlaced == gs.vi_cap_interlaced &&
        r.frame_rate == gs.vi_cap_framerate && !audio_changed)
        return;
    gs.ai_samplerate = r.audio_rate;
    gs.vi_cap_interlaced = r.interlaced;
    gs.vi_cap_width = r.width;
    gs.vi_cap_height = r.height;
    gs.vi_cap_framerate = r.frame_rate;
    config_validate();
    request_group_restart(g, 1);
    printf("Request Reset Group %d\n", g);
}

namespace {
std::string g_status_bytes;
constexpr size_t kStatusCapacity = 0x20000;
}  // namespace

void input_status_byte(uint8_t byte) {
    if (byte != '#') {
        // Bytes past 0x20000 are dropped until the next '#'. The '#' itself is not stored; it
        // hands the collected text to the parser.
        if (g_status_bytes.size() < kStatusCapacity) g_status_bytes.push_back(static_cast<char>(byte));
        return;
    }
    std::string held;
    held.swap(g_status_bytes);
    input_status_parse(held);
}

// Reads the field between the first two commas: "X,1920*1080P60," gives width 1920, height 1080
// and rate 60. 'P' is searched before 'I'.
void input_status_parse(const std::string& bytes) {
    if (bytes.size() <= 4) return;
    const size_t c1 = bytes.find(',');
    if (c1 == std::string::npos) return;
    const size_t c2 = bytes.find(',', c1 + 1);
    if (c2 == std::string::npos) return;
    const std::string text = bytes.substr(c1 + 1, c2 - c1 - 1);
    const size_t star = text.find('*');
    if (star == std::string::npos) return;
    size_t mark = text.find('P', star + 1);
    if (mark == std::string::npos) mark = text.find('I', star + 1);
    if (mark == std::string::npos) return;
    const std::string w = text.substr(0, star), h = text.substr(star + 1, mark - star - 1), r = text.substr(mark + 1);
    on_input_format(atoi(w.c_str()), atoi(h.c_str()), atoi(r.c_str()));
}

void on_input_format(int width, int height, int frame_rate) {
    printf("%d*%d@%d\n", width, height, frame_rate);
    group_settings& gs = g_settings.groups[0];
    if (width == 0 || height == 0 || frame_rate == 0) {
        gs.signal_present = 0;
        return;
    }
    gs.signal_present = 1;
    // Heights above 1200 are clamped before the comparison, so a repeated larger height does not
    // restart.
    if (height > 1200) height = 1200;
    if (static_cast<uint32_t>(width) == gs.vi_cap_width && static_cast<uint32_t>(height) == gs.vi_cap_height &&
        static_cast<uint32_t>(frame_rate) == gs.vi_cap_framerate)
        return;
    printf("retart streams\n");
    gs.vi_cap_width = static_cast<uint32_t>(width);
    gs.vi_cap_height = static_cast<uint32_t>(height);
    gs.vi_cap_framerate = static_cast<uint32_t>(frame_rate);
    gs.ai_samplerate = 48000;
    gs.vi_cap_interlaced = 0;
    config_validate();
    // Unlike on_report, a change here ends the whole stream loop rather than restarting one group.
    stop_stream_loop();
}
