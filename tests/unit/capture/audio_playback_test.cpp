// The playback side of the audio helpers on the library and the board: for
// every codec the decoder helper knows, an encoder channel's packets go into a
// decoder channel the helper made, bound to an output channel the helper
// started, and the board's sink plays exactly an outside decode of them (audioop
// for G.711 and ADPCM, the voice core for G.726, the input for LPCM), frame by
// frame, stamps and sequence numbers rising.
#include <gtest/gtest.h>
#include <string.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "capture/vx88xxx_comm.h"
#include "capture/vx88xxx_comm_audio.h"
#include "pipeline_fixture.h"
#include "vboard/media.h"
#include "voice_oracle.h"
#include "voice_packets.h"

namespace {

using namespace voicetest;

constexpr VX_U32 kPoints = 160;  // per encoded frame and per output device frame
constexpr size_t kFrames = 40;

enum oracle_kind { kInput, kAudioop, kCore };

struct codec_row {
    const char* name;
    VX_S32 payload;
    VX_U32 word;      // the encoder's codec word: the one the decoder helper passes
    int voice_type;   // the voice core's type, for the oracle
    oracle_kind oracle;
};

const codec_row kCodecs[] = {
    {"LPCM", PT_LPCM, 0, 0, kInput},
    {"G.711 A", PT_G711A, 0, VOICE_G711A, kAudioop},
    {"G.711 u", PT_G711U, 0, VOICE_G711U, kAudioop},
    {"ADPCM", PT_ADPCMA, ADPCM_TYPE_DVI4, VOICE_ADPCM_DVI4, kAudioop},
    {"G.726", PT_G726, MEDIA_G726_40K, VOICE_MEDIA_G726_40K, kCore},
};

std::vector<int16_t> reference(const codec_row& r, const std::vector<int16_t>& pcm, const std::vector<packet>& pkts) {
    if (r.oracle == kInput) return pcm;
    if (r.oracle == kAudioop) return audioop_decode_frames(r.voice_type, joined(pkts));
    return core_decode(r.voice_type, pkts);
}

// Waits (bounded) until `done` holds.
template <typename F>
bool wait_until(F done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class audio_playback : public ::testing::Test {
protected:
    void SetUp() override {
        vboard::media::reset();
        vboard::media::ao_step_mode(true);
        ASSERT_EQ(start_small_sys(2), 0);
    }
    void TearDown() override {
        VX88XXX_COMM_SYS_Exit();
        vboard::media::ao_step_mode(false);
        vboard::media::reset();
    }
};

TEST_F(audio_playback, every_decoder_codec_reaches_the_sink_as_decoded) {
    for (const codec_row& r : kCodecs) {
        SCOPED_TRACE(r.name);
        const std::vector<int16_t> pcm = test_signal(kPoints * kFrames, 30000, 5);
        const std::vector<packet> pkts = encode_packets(1, r.payload, r.word, kPoints, pcm, 7000, 20000);
        ASSERT_EQ(pkts.size(), kFrames);
        const std::vector<int16_t> want = reference(r, pcm, pkts);
        ASSERT_EQ(want.size(), pcm.size());

        // The sink holds every device frame, so nothing waits on a step.
        AIO_ATTR_S out = {8000, AUDIO_BIT_WIDTH_16, 1, AUDIO_SOUND_MODE_MONO, 1, kFrames + 10, kPoints, 1, 1, 0};
        ASSERT_EQ(VX88XXX_COMM_AUDIO_StartAo(0, 1, &out, 0, 0), 0);
        ASSERT_EQ(VX88XXX_COMM_AUDIO_StartAdec(0, static_cast<uint32_t>(r.payload)), 0);
        ASSERT_EQ(VX88XXX_COMM_AUDIO_AoBindAdec(0, 0, 0), 0);
        for (const packet& p : pkts) {
            AUDIO_STREAM_S s;
            memset(&s, 0, sizeof s);
            s.pStream = const_cast<VX_U8*>(p.data.data());
            s.u32Len = static_cast<VX_U32>(p.data.size());
            s.u64TimeStamp = p.stamp;
            ASSERT_EQ(VX_MPI_ADEC_SendStream(0, &s, 1), 0);
        }
        EXPECT_TRUE(wait_until([] { return vboard::media::ao_queued(0, 0) >= kFrames; }))
            << vboard::media::ao_queued(0, 0) << " device frames queued";
        vboard::media::ao_step(0, 0, kFrames + 10);
        const std::vector<vboard::media::ao_played> played = vboard::media::ao_tap(0, 0);

        EXPECT_EQ(played.size(), kFrames);
        bytes sink;
        for (size_t i = 0; i < played.size(); ++i) {
            sink.insert(sink.end(), played[i].data[0].begin(), played[i].data[0].end());
            if (i == 0) continue;
            EXPECT_GT(played[i].pts, played[i - 1].pts) << "frame " << i;
            EXPECT_GT(played[i].seq, played[i - 1].seq) << "frame " << i;
        }
        EXPECT_TRUE(from_le16(sink) == want) << "the sink differs from the outside decode";

        EXPECT_EQ(VX88XXX_COMM_AUDIO_AoUnbindAdec(0, 0, 0), 0);
        EXPECT_EQ(VX88XXX_COMM_AUDIO_StopAdec(0), 0);
        EXPECT_EQ(VX88XXX_COMM_AUDIO_StopAo(0, 1, 0), 0);
        EXPECT_FALSE(vboard::media::adec_channel_exists(0));
        EXPECT_FALSE(vboard::media::ao_device_enabled(0));
        EXPECT_FALSE(vboard::media::ao_channel_enabled(0, 0));
        vboard::media::clear_requests();
    }
}

}  // namespace
