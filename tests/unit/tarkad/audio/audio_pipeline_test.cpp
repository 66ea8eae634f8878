// The board's audio through the whole frame path of a running pipeline: every
// group's AAC decodes to its own two tones and no other group's, for the span
// its stamps cover, without gaps; G.711 leaves at the path's rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio_oracle.h"
#include "audio/audio_encoders.h"
#include "audio/audio_frame_path.h"
#include "audio/audio_pair_cache.h"
#include "support/audio_test_sink.h"
#include "capture/pipeline.h"
#include "capture/stream_loop.h"
#include "capture/media_loop.h"
#include "config/settings.h"
#include "pipeline_fixture.h"
#include "support/call_record.h"
#include "vboard/board.h"
#include "vboard/media.h"

namespace {

const double kTones[4][2] = {{440, 1000}, {550, 1250}, {660, 1500}, {770, 1750}};

size_t count_of(int group, int id) {
    size_t n = 0;
    for (const audio_out_call& c : audio_test_sink_calls())
        if (c.group == group && c.id == id) ++n;
    return n;
}

// A step of more than two capture frames is a gap.
constexpr int64_t kMostStepUs = 2 * 21334;
// Within a run that judges the tones every step is one capture frame. AAC
// frames at 44100 take a step of two now and then anyway (1024 samples there
// span 1.09 capture frames at 48000), but where the board dropped frames such a
// step may hide a lost frame, and the encoder codes the click it leaves with
// short blocks that spread each tone over its neighbours (16 dB of group 2's
// 660 Hz in group 3's 770 Hz, seen on a loaded machine).
constexpr int64_t kRunStepUs = 21334 * 3 / 2;

struct run_of_frames {
    size_t at = 0, n = 0;
};

// Capture frames the pair cache encoded alone as both channels: one side's
// fetch came too late (a loaded machine), so the other side's tone is on both.
std::mutex g_lone_mutex;
std::vector<int64_t> g_lone[4];
void note_lone(int group, int64_t pts) {
    std::lock_guard<std::mutex> lock(g_lone_mutex);
    g_lone[group & 3].push_back(pts);
}
std::vector<int64_t> lone_stamps(int group) {
    std::lock_guard<std::mutex> lock(g_lone_mutex);
    return g_lone[group & 3];
}

// The longest run of frames one capture frame apart, none near one encoded
// alone.
run_of_frames longest_run(const std::vector<int64_t>& stamps, const std::vector<int64_t>& lone) {
    auto clean = [&](size_t i) {
        for (int64_t p : lone)
            if (stamps[i] - p <= kMostStepUs && p - stamps[i] <= kMostStepUs) return false;
        return true;
    };
    run_of_frames best;
    size_t at = 0;
    for (size_t i = 0; i <= stamps.size(); ++i) {
        const bool ok = i < stamps.size() && clean(i);
        if (i == stamps.size() || !ok || (i > at && stamps[i] - stamps[i - 1] > kRunStepUs)) {
            if (i - at > best.n) best = {at, i - at};
            at = ok ? i : i + 1;
        }
    }
    return best;
}

std::vector<int64_t> aac_stamps(int group) {
    std::vector<int64_t> out;
    for (const audio_out_call& c : audio_test_sink_calls())
        if (c.group == group && c.id == 111) out.push_back(c.pts);
    return out;
}

// Frames a run must hold to judge the tones on it: two lead-in frames after a
// gap (the decoder's overlap), one at the end, and a tenth of a second.
constexpr size_t kToneRunFrames = 3 + 5;

// Frames an encoder channel lost: at the board (its fetch fell behind) or in
// its 30-packet stream buffer (the loop fell behind), also once it is destroyed.
uint64_t frames_lost(int chn) { return vboard::media::aenc_lost(chn); }

bool board_dropped_since(int group, const uint64_t before[4]) {
    return frames_lost(2 * group) + frames_lost(2 * group + 1) > before[group];
}

// One run of the pipeline; with `held` >= 0 the board withholds that encoder
// channel's frames until the pair cache has encoded `lone_before_release` of its
// partner's alone, so the tone check must pass beside frames encoded alone.
struct pipeline_run {
    const char* name;
    int held;
    size_t lone_before_release;
};

void run_pipeline(const pipeline_run& row) {
    SCOPED_TRACE(row.name);
    vboard::media::reset();
    vboard::clear_settings();
    vboard::media::video_step_mode(true);  // pictures are not under test
    pipeline_settings_defaults();
    g711_tables_init();
    fake_clock clk;
    pipeline_services services;
    media_loop loop{services, clk.clock()};
    std::thread driver;
    bool enough = false;
    uint64_t before[4] = {};
    // The last frame of the held group encoded alone before the release: up to
    // there its held side carries the other side's tone.
    int64_t held_until = 0;
    {
        std::lock_guard<std::mutex> lock(g_lone_mutex);
        for (auto& l : g_lone) l.clear();
    }
    audio_pair_cache_set_lone_hook(note_lone);
    const int held_group = row.held / 2;
    if (row.held >= 0) vboard::media::aenc_hold(row.held, true);
    services.after_build = [&] {
        for (int g = 0; g < 4; ++g)
            before[g] = frames_lost(2 * g) + frames_lost(2 * g + 1);
        audio_encoders_open_all();
        audio_test_sink_clear();
        audio_test_sink_enable(true);
        driver = std::thread([&] {
            bool holding = row.held >= 0;
            for (int i = 0; i < 3000 && !enough; ++i) {
                if (holding && lone_stamps(held_group).size() >= row.lone_before_release) {
                    held_until = lone_stamps(held_group).back();
                    vboard::media::aenc_hold(row.held, false);
                    holding = false;
                }
                enough = !holding;
                // Where the board dropped frames (a loaded machine), go on until
                // some run without a gap is long enough to judge the tones on.
                for (int g = 0; g < 4; ++g)
                    enough = enough && count_of(g, 111) >= 110 &&
                             ((!board_dropped_since(g, before) && lone_stamps(g).empty()) ||
                              longest_run(aac_stamps(g), lone_stamps(g)).n >= kToneRunFrames);
                if (!enough) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            stop_stream_loop();
        });
    };
    testing::internal::CaptureStdout();
    loop.run_once();
    driver.join();
    testing::internal::GetCapturedStdout();
    audio_test_sink_enable(false);
    audio_encoders_close_all();
    audio_pair_cache_set_lone_hook(nullptr);
    vboard::media::video_step_mode(false);
    {
        std::string why;
        for (int g = 0; g < 4; ++g)
            why += " group " + std::to_string(g) + ": " + std::to_string(count_of(g, 111)) + " AAC frames, " +
                   std::to_string(lone_stamps(g).size()) + " alone, longest run " +
                   std::to_string(longest_run(aac_stamps(g), lone_stamps(g)).n) +
                   (board_dropped_since(g, before) ? ", frames lost;" : ";");
        ASSERT_TRUE(enough) << why;
    }
    if (row.held >= 0) {
        ASSERT_GE(lone_stamps(held_group).size(), row.lone_before_release) << "no frame was encoded alone";
    }

    const std::vector<audio_out_call> calls = audio_test_sink_calls();
    for (int g = 0; g < 4; ++g) {
        const std::string what = "group " + std::to_string(g);
        EXPECT_GT(audio_frame_counter(g), 100) << what;
        std::vector<uint8_t> adts;
        std::vector<int64_t> stamps;
        size_t g711 = 0;
        for (const audio_out_call& c : calls) {
            if (c.group != g) continue;
            if (c.id == 111) {
                adts.insert(adts.end(), c.bytes.begin(), c.bytes.end());
                stamps.push_back(c.pts);
            } else if (c.id == 110) {
                const uint32_t rate = g_settings.groups[g].aenc_samplerate;
                EXPECT_EQ(c.rate, rate ? rate : 48000u) << what;
                g711 += c.bytes.size();
            }
        }
        EXPECT_GT(g711, 100u * 1024) << what;
        // A loop that fell more than 30 frames behind (a loaded machine, a
        // sanitizer build) lost frames: only then may stamps jump.
        const bool board_dropped = board_dropped_since(g, before);
        // Steps of one or two capture frames, never a gap.
        for (size_t i = 1; i < stamps.size() && !board_dropped; ++i) {
            const int64_t step = stamps[i] - stamps[i - 1];
            EXPECT_TRUE(step >= 0 && step <= kMostStepUs) << what << " step " << step;
        }
        const decoded_audio d = ffmpeg_decode(adts, "aac");
        ASSERT_TRUE(d.ok) << what << ": " << d.errors;
        const double span = (stamps.back() - stamps.front()) / 1e6 * 44100;
        if (!board_dropped) {
            EXPECT_NEAR(static_cast<double>(d.left.size()), span, 1024 + 941 + 1024) << what;
        }
        size_t from = d.left.size() / 4, to = d.left.size() * 3 / 4;
        const std::vector<int64_t> lone = lone_stamps(g);
        if (!lone.empty()) std::printf("%s: %zu frames encoded alone\n", what.c_str(), lone.size());
        if (g == held_group && row.held >= 0) {
            // The withheld side's frames were encoded alone from the start: there
            // both channels carry the other side's tone, which is why the tone
            // check below leaves them out. Frames encoded alone after the release
            // (a late fetch on a loaded machine) may lie anywhere later, with
            // paired frames before them: the span judged ends where the hold did.
            const size_t held_side = row.held & 1;
            const double own = kTones[g][held_side ^ 1], missing = kTones[g][held_side];
            size_t n = 0;
            while (n < stamps.size() && stamps[n] + kMostStepUs < held_until) ++n;
            ASSERT_GE(n, 2 + kToneRunFrames / 2) << what << ": too few frames encoded alone";
            const size_t a = std::min(d.left.size(), size_t(2) * 1024), b = std::min(d.left.size(), n * 1024);
            const std::vector<int16_t> held_side_samples(
                (held_side == 0 ? d.left : d.right).begin() + a, (held_side == 0 ? d.left : d.right).begin() + b);
            EXPECT_GT(tone_db(held_side_samples, own, 44100) - tone_db(held_side_samples, missing, 44100), 20)
                << what << ": frames encoded alone";
        }
        if (board_dropped || !lone.empty()) {
            // A gap breaks the tones' phase and smears the spectrum, and a frame
            // encoded alone has one tone on both sides: judge the tones over the
            // longest run of frames without either, less its edges.
            const run_of_frames run = longest_run(stamps, lone);
            ASSERT_GE(run.n, kToneRunFrames) << what << ": no run of frames one capture frame apart";
            from = std::min(d.left.size(), (run.at + 2) * 1024);
            to = std::min(d.left.size(), (run.at + run.n - 1) * 1024);
            ASSERT_GE(to, from + 44100 / 10) << what << ": decoded " << d.left.size() << " samples";
        }
        const std::vector<int16_t> l(d.left.begin() + from, d.left.begin() + to);
        const std::vector<int16_t> r(d.right.begin() + from, d.right.begin() + to);
        const double own_l = tone_db(l, kTones[g][0], 44100), own_r = tone_db(r, kTones[g][1], 44100);
        for (int o = 0; o < 4; ++o)
            for (int side = 0; side < 2; ++side) {
                if (o == g && side == 0) {
                    EXPECT_GT(own_r - tone_db(r, kTones[o][0], 44100), 20) << what;
                    continue;
                }
                if (o == g && side == 1) {
                    EXPECT_GT(own_l - tone_db(l, kTones[o][1], 44100), 20) << what;
                    continue;
                }
                EXPECT_GT(own_l - tone_db(l, kTones[o][side], 44100), 20) << what << " vs group " << o;
                EXPECT_GT(own_r - tone_db(r, kTones[o][side], 44100), 20) << what << " vs group " << o;
            }
    }
    audio_test_sink_clear();
    vboard::media::reset();
}

TEST(audio_pipeline, every_group_carries_its_own_tones_without_gaps) {
    const pipeline_run rows[] = {
        {"as the board delivers", -1, 0},
        // Group 3's right channel comes late: its left is encoded alone meanwhile.
        {"right channel of group 3 withheld", 7, 12},
    };
    for (const pipeline_run& row : rows) run_pipeline(row);
}

}  // namespace
