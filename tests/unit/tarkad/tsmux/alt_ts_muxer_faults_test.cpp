// The alternative TS muxer under faults: failed allocations at every point of
// a cycle, one-sided input against the queue bounds, and a long run of late
// packets scheduled on a small stack.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdlib>

#include "buffers/buffer.h"
#include "config/settings.h"
#include "tsmux/alt_ts_muxer.h"
#include "tsmux_media.h"

using namespace tsmuxtest;

namespace {

int g_fail_at = -1;
int g_calls = 0;
void* failing_alloc(size_t n) { return g_calls++ == g_fail_at ? nullptr : std::malloc(n); }

struct driver {
    const av_media& m;
    tsmux::alt_ts_muxer mux;
    std::vector<uint8_t> bytes;
    size_t vi = 0, ai = 0;
    int64_t offset = 0;  // added to the media's timestamps when it loops
    explicit driver(const av_media& media) : m(media) {
        mux.set_sink([this](int, const uint8_t* d, uint32_t n) { bytes.insert(bytes.end(), d, d + n); });
        EXPECT_EQ(mux.open(params_for(m)), 0);
    }
    int64_t vt() const { return video_pts(m, vi % m.video.size()) + offset_for(vi, m.video.size()); }
    int64_t at() const { return audio_pts(m, ai % audio_count()) + offset_for(ai, audio_count()); }
    size_t audio_count() const { return m.video.size() * 48000 / m.fps / m.audio_frame_samples; }
    int64_t offset_for(size_t i, size_t n) const { return int64_t(i / n) * int64_t(m.video.size()) * 1000000 / m.fps; }
    void video() {
        const auto& f = m.video[vi % m.video.size()];
        mux.write_video(f.bytes.data(), uint32_t(f.bytes.size()), f.type, vt());
        ++vi;
    }
    void audio() {
        const auto& a = m.audio_frames[ai % audio_count()];
        mux.write_audio(a.data(), uint32_t(a.size()), at());
        ++ai;
    }
    // Both inputs up to time t (µs).
    void until(int64_t t, bool with_video = true, bool with_audio = true) {
        for (;;) {
            bool v = with_video && vt() < t, a = with_audio && at() < t;
            if (!v && !a) return;
            if (v && (!a || vt() <= at()))
                video();
            else
                audio();
        }
    }
    // Skips an input's frames up to t without writing them.
    void skip_video(int64_t t) {
        while (vt() < t) ++vi;
    }
    void skip_audio(int64_t t) {
        while (at() < t) ++ai;
    }
};


// From the first PAT at or after byte offset from: a decoder joining there.
std::vector<uint8_t> from_first_pat(const std::vector<uint8_t>& ts, size_t from) {
    for (size_t at = from - from % 188; at + 188 <= ts.size(); at += 188)
        if (ts[at + 1] == 0x40 && ts[at + 2] == 0) return std::vector<uint8_t>(ts.begin() + long(at), ts.end());
    return {};
}

}  // namespace

// Fail each allocation of one cycle in turn: the frame concerned is dropped,
// nothing is touched after release (ASan), and muxing goes on.
TEST(alt_ts_muxer_faults, every_failed_allocation_of_a_cycle) {
    g_settings.ts_once = 7;
    const av_media& m = make_media(false, audio_kind::aac, 6);
    int n = 0;
    for (;; ++n) {
        driver d(m);
        d.until(start_us + 1000000);
        g_calls = 0;
        g_fail_at = n;
        dizu::set_alloc_fn(failing_alloc);
        d.until(start_us + 1200000);
        dizu::set_alloc_fn(nullptr);
        const bool all_passed = g_calls <= n;
        const size_t before = d.bytes.size();
        d.until(start_us + 2400000);
        EXPECT_GT(d.bytes.size(), before + 100 * 188) << "allocation " << n;
        if (all_passed) break;
    }
    EXPECT_GT(n, 50);  // the cycle did allocate: blocks, PES, packets
}

TEST(alt_ts_muxer_faults, one_sided_input_stays_bounded_and_recovers) {
    g_settings.ts_once = 7;
    const av_media& m = make_media(false, audio_kind::aac, 6);
    struct row {
        const char* name;
        bool video_stops;
    } rows[] = {{"audio_alone", true}, {"video_alone", false}};
    for (const row& r : rows) {
        driver d(m);
        d.until(start_us + 2000000);
        size_t most_video = 0, most_audio = 0;
        const int64_t resume = start_us + 102000000;
        while ((r.video_stops ? d.at() : d.vt()) < resume) {
            if (r.video_stops)
                d.audio();
            else
                d.video();
            most_video = std::max(most_video, d.mux.video_queued());
            most_audio = std::max(most_audio, d.mux.audio_queued());
        }
        EXPECT_LE(most_audio, tsmux::alt_ts_muxer::audio_queue_max) << r.name;
        EXPECT_LE(most_video, tsmux::alt_ts_muxer::video_queue_max) << r.name;
        if (r.video_stops) {
            EXPECT_EQ(most_audio, tsmux::alt_ts_muxer::audio_queue_max) << r.name;
            d.skip_video(resume);
        } else {
            d.skip_audio(resume);
        }
        const size_t mark = d.bytes.size();
        d.until(resume + 4000000);
        std::vector<uint8_t> tail = from_first_pat(d.bytes, mark);
        ASSERT_GT(tail.size(), 500u * 188) << r.name;
        const std::string path = write_file(std::string("resumed_") + r.name + ".ts", tail);
        EXPECT_EQ(ffmpeg_errors("-xerror -i " + path + " -t 3 -f null -"), "") << r.name;
    }
}

TEST(alt_ts_muxer_faults, audio_is_not_queued_while_audio_is_off) {
    const av_media& m = make_media(false, audio_kind::aac, 6);
    muxer_params p = params_for(m);
    p.audio_enable = 0;
    tsmux::alt_ts_muxer mux;
    mux.set_sink([](int, const uint8_t*, uint32_t) {});
    ASSERT_EQ(mux.open(p), 0);
    for (size_t j = 0; j < 1000; ++j)
        mux.write_audio(m.audio_frames[j % 100].data(), uint32_t(m.audio_frames[j % 100].size()), audio_pts(m, j));
    EXPECT_EQ(mux.audio_queued(), 0u);
}

namespace {
struct late_run {
    size_t outputs = 0;
    size_t packets = 0;
};
void* schedule_late_packets(void* arg) {
    late_run* r = static_cast<late_run*>(arg);
    tsmux::ts_mux mux([r](tsmux::block_t* chain) {
        r->outputs++;
        for (tsmux::block_t* b = chain; b; b = b->next) r->packets++;
        tsmux::block_chain_release(chain);
    });
    tsmux::ts_mux_config c;
    c.shaping_ms = 200;
    c.pcr_ms = 70;
    c.dts_delay_ms = 400;
    mux.open(c);
    // Late packets, each followed by one without a time of its own: every
    // late packet ends a run of its own.
    tsmux::block_chain chain;
    for (int i = 0; i < 20000; ++i) {
        tsmux::block_t* late = tsmux::block_create(188);
        late->dts = 1;
        chain.append(late);
        chain.append(tsmux::block_create(188));
    }
    mux.schedule(chain.take_all(), 200000, 1000000000000LL);
    return nullptr;
}
}  // namespace

TEST(alt_ts_muxer_faults, long_run_of_late_packets_on_a_small_stack) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    late_run r;
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, &attr, schedule_late_packets, &r), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(r.packets, 40000u);
    EXPECT_GE(r.outputs, 19000u);  // one dating per late packet
}
