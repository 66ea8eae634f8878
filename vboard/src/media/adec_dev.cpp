/*
 * A channel binding is held per descriptor and a record per channel, both under one node mutex.
 * ADEC_BIND_CHN sets a descriptor's channel, and later create, destroy and statistics requests act
 * on that channel. On an unbound descriptor they still return 0 and record nothing. close drops
 * only that descriptor's binding. reset_state drops the channel records but leaves bindings. The
 * channel_ queries read the records.
 */
#include "adec_dev.h"

namespace vboard {
namespace media {

void adec_node::reset_state() {
    std::lock_guard<std::mutex> lk(mutex_);
    chans_.clear();
}

void adec_node::close(device_file& f) {
    std::lock_guard<std::mutex> lk(mutex_);
    bound_.erase(&f);
}

int adec_node::bound_index(device_file& f) {
    std::lock_guard<std::mutex> lk(mutex_);
    auto b = bound_.find(&f);
    return b == bound_.end() ? -1 : b->second;
}

int adec_node::handle(device_file& f, unsigned long request, void* arg) {
    std::lock_guard<std::mutex> lk(mutex_);
    if (request == ADEC_BIND_CHN) {
        // Only channels 0 to ADEC_MAX_CHN_NUM - 1 bind. Rebinding a descriptor replaces its
        // earlier channel.
        const int32_t chn = *static_cast<int32_t*>(arg);
        if (chn < 0 || chn >= ADEC_MAX_CHN_NUM) return board_err(VX_ID_ADEC, kBadValue);
        bound_[&f] = chn;
        return 0;
    }
    auto b = bound_.find(&f);
    switch (request) {
        case ADEC_CREATE_CHN: {
            if (b == bound_.end()) return 0;
            const auto* a = static_cast<const ADEC_CHN_ATTR_S*>(arg);
            channel& c = chans_[b->second];
            c.created = true;
            c.attr = {static_cast<uint32_t>(a->enType), a->u32BufSize, a->enMode};
            return 0;
        }
        case ADEC_DESTROY_CHN:
            // Destroying keeps attr and stat, so channel_attr and channel_stat still answer
            // afterwards. Only channel_exists turns false.
            if (b != bound_.end()) chans_[b->second].created = false;
            return 0;
        case ADEC_SET_STAT:
            if (b != bound_.end()) {
                channel& c = chans_[b->second];
                c.stat = *static_cast<const ADEC_CHN_STAT_S*>(arg);
                c.has_stat = true;
            }
            return 0;
        default:
            return unknown_request();
    }
}

bool adec_node::channel_exists(int chn) {
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = chans_.find(chn);
    return it != chans_.end() && it->second.created;
}

// The stored statistics struct is copied as raw 32-bit words, sizeof(ADEC_CHN_STAT_S) / 4 of them.
bool adec_node::channel_stat(int chn, std::vector<uint32_t>& words) {
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = chans_.find(chn);
    if (it == chans_.end() || !it->second.has_stat) return false;
    const auto* w = reinterpret_cast<const uint32_t*>(&it->second.stat);
    words.assign(w, w + sizeof(ADEC_CHN_STAT_S) / 4);
    return true;
}

bool adec_node::channel_attr(int chn, std::vector<uint32_t>& words) {
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = chans_.find(chn);
    if (it == chans_.end() || it->second.attr.empty()) return false;
    words = it->second.attr;
    return true;
}

}  // namespace media
}  // namespace vboard
