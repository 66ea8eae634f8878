// The pair cache on sequences of stamps: what reaches the encoders and what
// stays waiting. The encoders are replaced by a recorder of the pairs.
#include <gtest/gtest.h>

#include <boost/weak_ptr.hpp>

#include <string>
#include <vector>

#include "audio/audio_encoders.h"
#include "audio/audio_pair_cache.h"

namespace {

// One string per call to audio_encoders_encode, in call order; the format is described on the row
// field pairs.
std::vector<std::string> g_pairs;
std::vector<std::string> g_lone;  // what the lone hook was told: "group:pts"

// Records each lone notice as "group:pts", the same form as the prefix of an "=" pair string.
void note_lone(int group, int64_t pts) { g_lone.push_back(std::to_string(group) + ":" + std::to_string(pts)); }

}  // namespace

// Records the group and both stamps. It appends "=" when left and right point to the same block,
// which is how one frame sent as both sides shows up.
void audio_encoders_encode(int group, const dizu::shared_buffer& left, const dizu::shared_buffer& right) {
    g_pairs.push_back(std::to_string(group) + ":" + std::to_string(left.pts) + "/" + std::to_string(right.pts) +
                      (left.buffer == right.buffer ? "=" : ""));
}

namespace {

// chn is the channel index. Its group is chn/2, with even channels left and odd channels right, so
// channels 2 and 3 form group 1.
struct frame {
    int chn;
    int64_t pts;
    // When set, the entry carries no bytes.
    bool empty = false;
};

// Builds a cache entry from a row frame. A default shared_buffer already owns an empty block, so
// assign can be called directly.
dizu::shared_buffer entry(const frame& f) {
    dizu::shared_buffer e;
    e.index = f.chn;
    e.pts = f.pts;
    e.kind = 50;
    if (!f.empty) {
        const uint8_t pcm[4] = {1, 2, 3, 4};
        e.buffer->assign(pcm, 4);
    }
    return e;
}

TEST(audio_pair_cache, sequences_of_stamps) {
    struct row {
        const char* name;
        std::vector<frame> frames;
        std::vector<std::string> pairs;  // "group:left/right", "=" when one frame is both sides
        size_t left_waiting, right_waiting;
    };
    // In "left alone", six left frames with no right frames send the three oldest out as both
    // sides and leave three waiting. Four right frames likewise send one and leave three.
    const row rows[] = {
        {"alternating equal stamps pair one to one",
         {{2, 10}, {3, 10}, {2, 20}, {3, 20}, {3, 30}, {2, 30}},
         {"1:10/10", "1:20/20", "1:30/30"},
         0, 0},
        {"left alone: frames 1..n-3 go out as both sides",
         {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}},
         {"0:1/1=", "0:2/2=", "0:3/3="},
         3, 0},
        {"right alone works the same way",
         {{7, 1}, {7, 2}, {7, 3}, {7, 4}},
         {"3:1/1="},
         0, 3},
        {"a right frame matching the third-oldest left drops the two older",
         {{4, 1}, {4, 2}, {4, 3}, {5, 3}},
         {"2:3/3"},
         0, 0},
        {"no match: a side keeps at most five",
         {{0, 1}, {1, 100}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}},
         {},
         5, 1},
        {"a late match after the limit still pairs",
         {{0, 1}, {1, 100}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {1, 6}},
         {"0:6/6"},
         1, 0},
        {"a right frame whose left partner was lost does not keep the left from going out alone",
         {{1, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 9}, {0, 10}},
         {"0:6/6=", "0:7/7="},
         3, 0},
        {"empty data is never encoded",
         {{2, 1, true}, {3, 1}, {2, 2, true}, {2, 3}, {2, 4}, {2, 5}},
         {},
         3, 0},
        {"groups do not mix",
         {{0, 5}, {3, 5}, {1, 5}, {2, 5}},
         {"0:5/5", "1:5/5"},
         0, 0},
    };
    // The hook is set once for all rows and removed at the end, so later tests record nothing.
    audio_pair_cache_set_lone_hook(note_lone);
    for (const row& r : rows) {
        // Empties every group's waiting frames so each row starts from nothing.
        audio_pair_cache_release();
        g_pairs.clear();
        g_lone.clear();
        for (const frame& f : r.frames) audio_pair_cache(entry(f));
        EXPECT_EQ(g_pairs, r.pairs) << r.name;
        // The hook hears of exactly the frames that went out as both sides.
        std::vector<std::string> lone;
        // The expected lone notices are derived from the expected pairs: "0:1/1=" ends in '=' and
        // its part before '/' is "0:1".
        for (const std::string& p : r.pairs)
            if (p.back() == '=') lone.push_back(p.substr(0, p.find('/')));
        EXPECT_EQ(g_lone, lone) << r.name;
        // Waiting counts are checked only for the group of the first frame; in "groups do not mix"
        // that is group 0.
        const int group = r.frames[0].chn / 2;
        EXPECT_EQ(audio_pair_cache_size(group, 0), r.left_waiting) << r.name;
        EXPECT_EQ(audio_pair_cache_size(group, 1), r.right_waiting) << r.name;
    }
    audio_pair_cache_set_lone_hook(nullptr);
}

TEST(audio_pair_cache, entries_share_the_frame_block_and_release_frees_it) {
    audio_pair_cache_release();
    dizu::shared_buffer e = entry({0, 1});
    // Observes the block without holding a reference, so expiry shows when the last holder lets
    // go.
    boost::weak_ptr<dizu::buffer> block = e.buffer;
    audio_pair_cache(e);
    // Drops the test's own reference; only the cache's copy remains.
    e = dizu::shared_buffer();
    EXPECT_FALSE(block.expired());
    // Release must drop the cache's reference, which frees the block.
    audio_pair_cache_release();
    EXPECT_TRUE(block.expired());
    EXPECT_EQ(audio_pair_cache_size(0, 0), 0u);
}

}  // namespace
