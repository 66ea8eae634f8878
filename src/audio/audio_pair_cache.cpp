#include "audio/audio_pair_cache.h"

#include <atomic>
#include <deque>
#include <memory>

#include "audio/audio_encoders.h"

namespace {

struct pair_record {
    int group = 0;
    std::deque<dizu::shared_buffer> sides[2];  // 0 left, 1 right; oldest first
};

std::unique_ptr<pair_record> records[4];
std::atomic<void (*)(int, int64_t)> lone_hook{nullptr};

pair_record& record_of(int group) {
    if (!records[group]) records[group].reset(new pair_record);
    return *records[group];
}

// Removes entries up to and including the one stamped `pts`; returns that one.
dizu::shared_buffer take_through(std::deque<dizu::shared_buffer>& list, int64_t pts) {
    for (;;) {
        dizu::shared_buffer e = list.front();
        list.pop_front();
        if (e.pts == pts) return e;
    }
}

}  // namespace

void audio_pair_cache(const dizu::shared_buffer& entry) {
    const int group = (entry.index / 2) & 3;
    const int side = entry.index & 1;
    pair_record& rec = record_of(group);
    rec.group = group;
    std::deque<dizu::shared_buffer>& own = rec.sides[side];
    std::deque<dizu::shared_buffer>& other = rec.sides[side ^ 1];
    own.push_back(entry);

    // A side's stamps rise, and a match is taken as soon as its second half
    // arrives: the other side's entries older than this one lost their partner
    // for good. Left waiting, they would keep this side from ever going out
    // alone, and the group would fall silent.
    while (!other.empty() && other.front().pts < entry.pts) other.pop_front();

    if (other.empty()) {
        // One side alone: encode it as both channels once four frames wait,
        // so the delay stays bounded.
        if (own.size() > 3) {
            dizu::shared_buffer oldest = own.front();
            own.pop_front();
            if (oldest.buffer->size != 0) {
                if (auto hook = lone_hook.load()) hook(group, oldest.pts);
                audio_encoders_encode(group, oldest, oldest);
            }
        }
        return;
    }
    for (const dizu::shared_buffer& o : other) {
        for (const dizu::shared_buffer& m : own) {
            if (o.pts != m.pts) continue;
            const int64_t pts = o.pts;
            dizu::shared_buffer left = take_through(rec.sides[0], pts);
            dizu::shared_buffer right = take_through(rec.sides[1], pts);
            if (left.buffer->size != 0 && right.buffer->size != 0) audio_encoders_encode(group, left, right);
            return;
        }
    }
    if (own.size() > 5) own.pop_front();
}

void audio_pair_cache_release() {
    for (std::unique_ptr<pair_record>& r : records) r.reset();
}

size_t audio_pair_cache_size(int group, int side) {
    return records[group & 3] ? records[group & 3]->sides[side & 1].size() : 0;
}

void audio_pair_cache_set_lone_hook(void (*hook)(int group, int64_t pts)) { lone_hook = hook; }
