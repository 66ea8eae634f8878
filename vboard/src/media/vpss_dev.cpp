// "/dev/vpss": groups, channels and their stored records; a started group crops
// (when its crop is enabled) and scales each picture per enabled channel.
#include "vpss_dev.h"

#include <string.h>

#include "video_route.h"

namespace vboard {
namespace media {
namespace {

// Folds a local code into this module's board error, so every failure this file reports carries
// the VPSS module id.
int err(int code) { return board_err(VX_ID_VPSS, code); }

// What a bound descriptor addresses. The bind request in handle sets it once, and every later
// request on that descriptor goes to that group or to one of its channels.
struct vpss_ctx {
    int group = -1;
    int chn = -1;  // -1: the group itself
};

// Set request number -> the get request that reads it back.
unsigned getter_of(unsigned nr) {
    // A set request's record is stored under the number of its matching get, so the get finds it
    // by its own number. A set with nr 17 stores under 18, and a later get with nr 18 copies it
    // back. Numbers not listed give 0, meaning no stored record.
    switch (nr) {
        case 0: return 1;
        case 5: return 6;
        case 15: return 16;
        case 17: return 18;
        case 19: return 20;
        case 23: return 24;
        case 59: return 60;
        default: return 0;
    }
}
bool is_getter(unsigned nr) { return nr == 1 || nr == 6 || nr == 16 || nr == 18 || nr == 20 || nr == 24 || nr == 60; }

}  // namespace

// Drops every group along with its channels, crop and stored records. Bound descriptors keep their
// context, so later requests on them get kNoObject until the group is created again.
void vpss_node::reset_state() {
    std::lock_guard<std::mutex> lk(mutex_);
    groups_.clear();
    stored_.clear();
}

void vpss_node::take(int grp, const picture_ptr& pic) {
    struct out {
        int chn, w, h;
    };
    // The per-channel output sizes are gathered under the lock and used after it is released.
    // Scaling and delivery to bound destinations therefore run without holding mutex_, working
    // only on the copied crop and this list.
    std::vector<out> outs;
    VPSS_CROP_INFO_S crop{};
    {
        std::lock_guard<std::mutex> lk(mutex_);
        auto it = groups_.find(grp);
        if (it == groups_.end() || !it->second.started) return;
        crop = it->second.crop;
        for (int c = 0; c < VPSS_MAX_CHN_NUM; ++c) {
            const chn_state& ch = it->second.chns[c];
            if (!ch.enabled) continue;
            int w = 0, h = 0;
            // Only a channel in mode 1 with a width and height in 1..4096 names its own size.
            // Every other channel keeps 0 x 0, which below means the crop size or, without a crop,
            // the source size.
            if (ch.has_mode && ch.mode.enChnMode == 1 && ch.mode.u32Width && ch.mode.u32Height &&
                ch.mode.u32Width <= 4096 && ch.mode.u32Height <= 4096) {
                w = static_cast<int>(ch.mode.u32Width);
                h = static_cast<int>(ch.mode.u32Height);
            }
            outs.push_back({c, w, h});
        }
    }
    // A crop counts only when it is enabled and both sides are non-zero. Its position is passed to
    // scale as given.
    bool cropped = crop.bEnable && crop.u32Width && crop.u32Height;
    for (const out& o : outs) {
        int w = o.w, h = o.h;
        // Example: a 1920x1080 picture with an enabled 640x360 crop goes to a mode-1 1280x720
        // channel as the crop scaled up. It goes to a channel without a mode as the plain 640x360
        // crop. With no crop and no mode, the shared source picture is passed on unscaled.
        if (!w) {
            w = cropped ? static_cast<int>(crop.u32Width) : pic->width;
            h = cropped ? static_cast<int>(crop.u32Height) : pic->height;
        }
        picture_ptr p = pic;
        if (pic->width == 0) {  // replay mode: a time stamp without pixels
        } else if (cropped || w != pic->width || h != pic->height)
            p = std::make_shared<const picture>(scale(*pic, cropped ? crop.s32X : 0, cropped ? crop.s32Y : 0,
                                                      cropped ? static_cast<int>(crop.u32Width) : 0,
                                                      cropped ? static_cast<int>(crop.u32Height) : 0, w, h));
        // Each enabled channel is delivered as its own source (this group, channel c), so
        // video_deliver finds the destination bound to that channel.
        video_deliver(MPP_CHN_S{VX_ID_VPSS, grp, o.chn}, p);
    }
}

// Runs with mutex_ held by handle. Creating a group copies its attributes into the record read
// back by get nr 1. Creating an existing group fails with kDuplicate, and other requests on a
// group never created fail with kNoObject.
int vpss_node::group_request(int grp, unsigned long request, void* arg) {
    unsigned nr = _IOC_NR(request);
    auto it = groups_.find(grp);
    if (request == VPSS_CREATE_GRP) {
        if (it != groups_.end()) return err(kDuplicate);
        groups_[grp] = group();
        stored_[{grp, -1, 1}] = std::vector<uint8_t>(static_cast<uint8_t*>(arg),
                                                     static_cast<uint8_t*>(arg) + sizeof(VPSS_GRP_ATTR_S));
        return 0;
    }
    // nr 59 and 60 go on even when the group does not exist. Their record is stored under the
    // bound group's number.
    if (nr == 59 || nr == 60) {  // module parameters, on group 0's descriptor
    } else if (it == groups_.end()) {
        return err(kNoObject);
    }
    switch (request) {
        case VPSS_DESTROY_GRP:
            groups_.erase(it);
            // Destroying removes every stored record of the group, the channel ones included, so a
            // group created again starts with empty gets.
            for (auto s = stored_.begin(); s != stored_.end();)
                s = std::get<0>(s->first) == grp ? stored_.erase(s) : std::next(s);
            return 0;
        case VPSS_START_GRP:
            it->second.started = true;
            return 0;
        case VPSS_STOP_GRP:
            it->second.started = false;
            return 0;
        case VPSS_SET_GRP_CROP:
            it->second.crop = *static_cast<VPSS_CROP_INFO_S*>(arg);
            return 0;
        case VPSS_GET_GRP_CROP:
            *static_cast<VPSS_CROP_INFO_S*>(arg) = it->second.crop;
            return 0;
        default:
            break;
    }
    // The record length is the size encoded in the request, so a set stores exactly the caller's
    // structure.
    size_t size = _IOC_SIZE(request);
    if (unsigned g = getter_of(nr)) {
        stored_[{grp, -1, g}] = std::vector<uint8_t>(static_cast<uint8_t*>(arg), static_cast<uint8_t*>(arg) + size);
        return 0;
    }
    if (is_getter(nr)) {
        memset(arg, 0, size);
        auto s = stored_.find({grp, -1, nr});
        // The answer is zeroed first. A get with no earlier set, or one whose stored record is
        // shorter than the request, reads zeros where nothing was stored.
        if (s != stored_.end()) memcpy(arg, s->second.data(), std::min(size, s->second.size()));
        return 0;
    }
    return 0;  // no caller in the system: logged, answered from a script
}

// A channel's enable flag and mode live inside its group, so destroying the group also disables
// the channel and forgets its mode. A mode get before any set reads an all-zero mode.
int vpss_node::chn_request(int grp, int chn, unsigned long request, void* arg) {
    auto it = groups_.find(grp);
    if (it == groups_.end()) return err(kNoObject);
    chn_state& c = it->second.chns[chn];
    unsigned nr = _IOC_NR(request);
    size_t size = _IOC_SIZE(request);
    switch (request) {
        case VPSS_ENABLE_CHN:
            c.enabled = true;
            return 0;
        case VPSS_DISABLE_CHN:
            c.enabled = false;
            return 0;
        case VPSS_SET_CHN_MODE:
            c.mode = *static_cast<VPSS_CHN_MODE_S*>(arg);
            c.has_mode = true;
            return 0;
        case VPSS_GET_CHN_MODE:
            *static_cast<VPSS_CHN_MODE_S*>(arg) = c.mode;
            return 0;
        default:
            break;
    }
    // Channel records are keyed by their channel as well, so each channel of a group keeps its own
    // stored sets.
    if (unsigned g = getter_of(nr)) {
        stored_[{grp, chn, g}] = std::vector<uint8_t>(static_cast<uint8_t*>(arg), static_cast<uint8_t*>(arg) + size);
        return 0;
    }
    if (is_getter(nr)) {
        memset(arg, 0, size);
        auto s = stored_.find({grp, chn, nr});
        if (s != stored_.end()) memcpy(arg, s->second.data(), std::min(size, s->second.size()));
        return 0;
    }
    return 0;  // no caller in the system: logged, answered from a script
}

// All requests run under mutex_, the same lock take uses, so the picture flow sees each group
// change whole.
int vpss_node::handle(device_file& f, unsigned long request, void* arg) {
    std::lock_guard<std::mutex> lk(mutex_);
    if (request == VPSS_BIND_FD) {
        uint32_t w = *static_cast<uint32_t*>(arg);
        // The group sits in the upper 16 bits and the channel in the lower 16. For example,
        // 0x00020001 binds group 2 channel 1, and VPSS_GRP_WORD in the low half binds group 2
        // itself. Groups above 255 and channels above 3 are refused.
        uint32_t g = w >> 16, c = w & 0xFFFF;
        if (g > 255 || (c > 3 && c != VPSS_GRP_WORD)) return err(kBadValue);
        auto ctx = std::make_shared<vpss_ctx>();
        ctx->group = static_cast<int>(g);
        ctx->chn = c == VPSS_GRP_WORD ? -1 : static_cast<int>(c);
        f.context = ctx;
        return 0;
    }
    // A descriptor never bound has no context and gets kNotReady for every request.
    auto ctx = std::static_pointer_cast<vpss_ctx>(f.context);
    if (!ctx) return err(kNotReady);
    if (ctx->chn < 0) return group_request(ctx->group, request, arg);
    return chn_request(ctx->group, ctx->chn, request, arg);
}

}  // namespace media
}  // namespace vboard
