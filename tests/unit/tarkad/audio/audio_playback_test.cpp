// The playback side of the audio helpers on the library and the board: for
// every decoder codec variant, an encoder channel's packets go into a decoder
// channel, in pack mode and in stream mode with the packets cut at random
// points, bound to an output channel the helper started, and the board's sink
// plays exactly an outside decode of them (audioop for G.711 and ADPCM types 3
// and 67; the voice core for G.726 and ADPCM type 35, which no outside decoder
// matches bit for bit; the input for LPCM), less what is still buffered, each
// device frame with the stamp and sequence number of the decoded frame whose
// call sent it. Also an output that cannot take frames yet, and the media
// system's restart under a running decoder.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "capture/vx88xxx_comm.h"
#include "audio/vx88xxx_comm_audio.h"
#include "adec_threads.h"
#include "mpi_ao.h"
#include "pipeline_fixture.h"
#include "vboard/board.h"
#include "vboard/media.h"
#include "voice_oracle.h"
#include "voice_packets.h"

namespace {

using namespace voicetest;
namespace media = vboard::media;

constexpr size_t kFrames = 40;

enum oracle_kind { kInput, kAudioop, kCore };

struct variant {
    const char* name;
    VX_S32 type;
    VX_U32 word;           // the encoder's codec word, and the decoder's
    VX_U32 points;         // per encoded frame
    VX_U32 device_points;  // per device frame of the output
    int voice_type;        // the voice core's type, for the oracle
    oracle_kind oracle;
    bool helper_word;  // the decoder helper passes this word: it makes the channel in its own mode
};

// Device frames other than the decoded frames gather in the output's circular
// buffer and leave part of a frame behind.
const variant kVariants[] = {
    {"LPCM", PT_LPCM, 0, 320, 320, 0, kInput, true},
    {"G.711 A", PT_G711A, 0, 160, 160, VOICE_G711A, kAudioop, true},
    {"G.711 u", PT_G711U, 0, 160, 96, VOICE_G711U, kAudioop, true},
    {"G.726 16k", PT_G726, G726_16K, 160, 160, VOICE_G726_16K, kCore, false},
    {"G.726 24k", PT_G726, G726_24K, 240, 240, VOICE_G726_24K, kCore, false},
    {"G.726 32k", PT_G726, G726_32K, 320, 320, VOICE_G726_32K, kCore, false},
    {"G.726 40k", PT_G726, G726_40K, 480, 480, VOICE_G726_40K, kCore, false},
    {"media G.726 16k", PT_G726, MEDIA_G726_16K, 80, 80, VOICE_MEDIA_G726_16K, kCore, false},
    {"media G.726 24k", PT_G726, MEDIA_G726_24K, 160, 160, VOICE_MEDIA_G726_24K, kCore, false},
    {"media G.726 32k", PT_G726, MEDIA_G726_32K, 240, 240, VOICE_MEDIA_G726_32K, kCore, false},
    {"media G.726 40k", PT_G726, MEDIA_G726_40K, 320, 320, VOICE_MEDIA_G726_40K, kCore, true},
    {"ADPCM DVI4", PT_ADPCMA, ADPCM_TYPE_DVI4, 160, 160, VOICE_ADPCM_DVI4, kAudioop, true},
    {"ADPCM IMA", PT_ADPCMA, ADPCM_TYPE_IMA, 161, 161, VOICE_ADPCM_IMA, kCore, false},
    {"ADPCM ORG DVI4", PT_ADPCMA, ADPCM_TYPE_ORG_DVI4, 480, 352, VOICE_ADPCM_ORG, kAudioop, false},
};

std::vector<int16_t> reference(const variant& v, const std::vector<int16_t>& pcm, const std::vector<packet>& pkts) {
    if (v.oracle == kInput) return pcm;
    if (v.oracle == kAudioop) return audioop_decode_frames(v.voice_type, joined(pkts));
    return core_decode(v.voice_type, pkts);
}

// Waits (bounded) until `done` holds.
template <typename F>
bool wait_until(F done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Frames decoder channel `chn` has had released (by its send thread).
uint32_t adec_released(int chn) {
    std::vector<uint32_t> st;
    return media::adec_stat(chn, st) ? st[3] : 0;
}
uint32_t adec_taken(int chn) {
    std::vector<uint32_t> st;
    return media::adec_stat(chn, st) ? st[2] : 0;
}

AIO_ATTR_S mono_device(VX_U32 rate, VX_U32 frames, VX_U32 points) {
    return AIO_ATTR_S{rate, AUDIO_BIT_WIDTH_16, 1, AUDIO_SOUND_MODE_MONO, 1, frames, points, 1, 1, 0};
}

void send_packet(int chn, const VX_U8* data, size_t len, VX_U64 stamp) {
    AUDIO_STREAM_S s;
    memset(&s, 0, sizeof s);
    s.pStream = const_cast<VX_U8*>(data);
    s.u32Len = static_cast<VX_U32>(len);
    s.u64TimeStamp = stamp;
    ASSERT_EQ(VX_MPI_ADEC_SendStream(chn, &s, 1), 0);
}

class audio_playback : public ::testing::Test {
protected:
    void SetUp() override {
        vboard::clear_settings();
        vboard::set_setting("log_entries", "1000000");
        media::reset();
        media::ao_step_mode(true);
        ASSERT_EQ(start_small_sys(2), 0);
    }
    void TearDown() override {
        VX88XXX_COMM_SYS_Exit();
        media::ao_set_ready(0, 0, true);
        media::ao_step_mode(false);
        media::reset();
        vboard::clear_settings();
    }

    // A decoder channel for `v` in `mode`: the helper's when it makes that one.
    static void start_adec(int chn, const variant& v, VX_U32 mode) {
        const VX_U32 helper_mode = v.type == PT_LPCM ? 0 : 1;
        if (v.helper_word && mode == helper_mode) {
            ASSERT_EQ(VX88XXX_COMM_AUDIO_StartAdec(chn, static_cast<uint32_t>(v.type)), 0);
            return;
        }
        static VX_U32 word;
        word = v.word;
        ADEC_CHN_ATTR_S a = {v.type, 20, mode, &word};
        ASSERT_EQ(VX_MPI_ADEC_CreateChn(chn, &a), 0);
    }
};

TEST_F(audio_playback, every_decoder_codec_reaches_the_sink_as_decoded) {
    std::mt19937 rng(2027);
    for (const variant& v : kVariants) {
        const std::vector<int16_t> pcm = test_signal(v.points * kFrames, 30000, 5);
        const std::vector<packet> pkts = encode_packets(1, v.type, v.word, v.points, pcm, 7000, 20000);
        ASSERT_EQ(pkts.size(), kFrames) << v.name;
        const std::vector<int16_t> want = reference(v, pcm, pkts);
        ASSERT_EQ(want.size(), pcm.size()) << v.name;

        for (VX_U32 mode : {0u, 1u}) {
            if (mode == 1 && v.type == PT_LPCM) continue;  // LPCM has no stream mode
            SCOPED_TRACE(std::string(v.name) + (mode ? ", stream mode" : ", pack mode"));
            const VX_U32 P = v.points, D = v.device_points;
            const size_t device_frames = want.size() / D;
            AIO_ATTR_S out = mono_device(8000, static_cast<VX_U32>(device_frames + 10), D);
            ASSERT_EQ(VX88XXX_COMM_AUDIO_StartAo(0, 1, &out, 0, 0), 0);
            start_adec(0, v, mode);
            ASSERT_EQ(VX88XXX_COMM_AUDIO_AoBindAdec(0, 0, 0), 0);

            // The stamp each decoded frame carries.
            std::vector<VX_U64> frame_stamp;
            if (mode == 0) {
                for (const packet& p : pkts) {
                    send_packet(0, p.data.data(), p.data.size(), p.stamp);
                    frame_stamp.push_back(p.stamp);
                }
            } else {
                // Each piece its own stamp; a frame takes that of the piece
                // holding its last byte, the newest it consumed.
                const bytes all = joined(pkts);
                std::vector<size_t> piece_end;
                std::vector<VX_U64> piece_stamp;
                for (size_t at = 0; at < all.size();) {
                    const size_t n = std::min<size_t>(all.size() - at, 1 + rng() % 700);
                    piece_stamp.push_back(90000 + 125 * piece_end.size());
                    send_packet(0, all.data() + at, n, piece_stamp.back());
                    at += n;
                    piece_end.push_back(at);
                }
                size_t end = 0;
                for (const packet& p : pkts) {
                    end += p.data.size();
                    const size_t piece =
                        std::upper_bound(piece_end.begin(), piece_end.end(), end - 1) - piece_end.begin();
                    frame_stamp.push_back(piece_stamp[piece]);
                }
            }
            EXPECT_TRUE(wait_until([&] { return adec_released(0) >= kFrames; }))
                << adec_released(0) << " frames released";
            EXPECT_EQ(media::ao_queued(0, 0), device_frames);
            media::ao_step(0, 0, static_cast<int>(device_frames + 10));
            const std::vector<media::ao_played> played = media::ao_tap(0, 0);

            // Device frame j leaves in the call of decoded frame k, the first
            // that completes it.
            ASSERT_EQ(played.size(), device_frames);
            bytes sink;
            for (size_t j = 0; j < played.size(); ++j) {
                sink.insert(sink.end(), played[j].data[0].begin(), played[j].data[0].end());
                const size_t k = ((j + 1) * D + P - 1) / P - 1;
                EXPECT_EQ(played[j].seq, k) << "device frame " << j;
                EXPECT_EQ(played[j].pts, frame_stamp[k]) << "device frame " << j;
            }
            const std::vector<int16_t> heard = from_le16(sink);
            ASSERT_EQ(heard.size(), device_frames * D);
            EXPECT_LT(want.size() - heard.size(), D);  // the rest waits in the circular buffer
            EXPECT_TRUE(std::equal(heard.begin(), heard.end(), want.begin()))
                << "the sink differs from the outside decode";

            EXPECT_EQ(VX88XXX_COMM_AUDIO_AoUnbindAdec(0, 0, 0), 0);
            EXPECT_EQ(VX88XXX_COMM_AUDIO_StopAdec(0), 0);
            EXPECT_EQ(VX88XXX_COMM_AUDIO_StopAo(0, 1, 0), 0);
            EXPECT_FALSE(media::adec_channel_exists(0));
            EXPECT_FALSE(media::ao_device_enabled(0));
            EXPECT_FALSE(media::ao_channel_enabled(0, 0));
            media::clear_requests();
        }
    }
}

// While the output's driver says it cannot take frames (X27 answers 0), the
// decoder's send thread offers the same frame again and takes no other; once
// the driver takes frames, each reaches the sink exactly once, in order.
TEST_F(audio_playback, a_frame_the_output_cannot_take_yet_is_offered_again) {
    const VX_U32 P = 160;
    const std::vector<int16_t> pcm = test_signal(P * 8, 30000, 9);
    const std::vector<packet> pkts = encode_packets(1, PT_G711A, 0, P, pcm, 500, 20000);
    const std::vector<int16_t> want = audioop_decode_frames(VOICE_G711A, joined(pkts));
    AIO_ATTR_S out = mono_device(8000, 20, P);
    ASSERT_EQ(VX88XXX_COMM_AUDIO_StartAo(0, 1, &out, 0, 0), 0);
    ASSERT_EQ(VX88XXX_COMM_AUDIO_StartAdec(0, PT_G711A), 0);
    media::ao_set_ready(0, 0, false);
    media::clear_requests();
    ASSERT_EQ(VX88XXX_COMM_AUDIO_AoBindAdec(0, 0, 0), 0);
    for (const packet& p : pkts) send_packet(0, p.data.data(), p.data.size(), p.stamp);

    const auto readiness_asked = [] { return media::requests_of("/dev/ao", 'X', 27).size(); };
    ASSERT_TRUE(wait_until([&] { return readiness_asked() >= 5; }));
    EXPECT_EQ(adec_taken(0), 1u);  // one frame held, offered again and again
    EXPECT_EQ(adec_released(0), 0u);
    EXPECT_EQ(media::requests_of("/dev/ao", 'X', 5).size(), 0u);
    for (const auto& r : media::requests_of("/dev/ao", 'X', 27)) {
        ASSERT_EQ(r.out.size(), 4u);
        EXPECT_EQ(r.out[0], 0);
    }

    media::ao_set_ready(0, 0, true);
    ASSERT_TRUE(wait_until([] { return adec_released(0) >= 8; })) << adec_released(0) << " released";
    EXPECT_EQ(adec_taken(0), 8u);
    media::ao_step(0, 0, 20);
    const std::vector<media::ao_played> played = media::ao_tap(0, 0);
    ASSERT_EQ(played.size(), 8u);
    bytes sink;
    for (size_t i = 0; i < played.size(); ++i) {
        EXPECT_EQ(played[i].seq, i);
        EXPECT_EQ(played[i].pts, pkts[i].stamp);
        sink.insert(sink.end(), played[i].data[0].begin(), played[i].data[0].end());
    }
    EXPECT_TRUE(from_le16(sink) == want);
    EXPECT_EQ(VX88XXX_COMM_AUDIO_AoUnbindAdec(0, 0, 0), 0);
    EXPECT_EQ(VX88XXX_COMM_AUDIO_StopAdec(0), 0);
    EXPECT_EQ(VX88XXX_COMM_AUDIO_StopAo(0, 1, 0), 0);
}

// The media loop's restart: the media system stops and starts 100 times with
// an output channel enabled (resampling 8 to 16 kHz and enhancement on) that a
// stream-mode decoder channel is still feeding. Each stop leaves no decoder
// thread, media memory block or arena range behind (LeakSanitizer sees the heap).
TEST_F(audio_playback, restarts_under_a_running_decoder_leave_nothing_behind) {
    ASSERT_EQ(VX88XXX_COMM_SYS_Exit(), 0);
    const size_t mmz0 = media::mmz_live(), arena0 = media::arena_live();
    const VX_U32 P = 160;
    const std::vector<int16_t> pcm = test_signal(P * 12, 30000, 13);
    ASSERT_EQ(start_small_sys(2), 0);
    const std::vector<packet> pkts = encode_packets(1, PT_G711U, 0, P, pcm, 0, 20000);
    const bytes all = joined(pkts);
    for (int cycle = 0; cycle < 100; ++cycle) {
        SCOPED_TRACE(cycle);
        if (cycle > 0) {
            ASSERT_EQ(start_small_sys(2), 0);
        }
        // What the last cycle left queued in the board goes first.
        media::ao_step(0, 0, 1000);
        const size_t played0 = media::ao_tap(0, 0).size();
        AIO_ATTR_S out = mono_device(16000, 30, 2 * P);
        ASSERT_EQ(VX88XXX_COMM_AUDIO_StartAo(0, 1, &out, 8000, 1), 0);
        AO_VQE_CONFIG_S vqe;
        memset(&vqe, 0, sizeof vqe);
        vqe.bHpfOpen = 1;
        vqe.s32WorkSampleRate = 16000;
        vqe.s32FrameSample = 160;
        ASSERT_EQ(VX_MPI_AO_SetVqeAttr(0, 0, &vqe), 0);
        ASSERT_EQ(VX_MPI_AO_EnableVqe(0, 0), 0);
        ASSERT_EQ(VX88XXX_COMM_AUDIO_StartAdec(0, PT_G711U), 0);
        ASSERT_EQ(VX88XXX_COMM_AUDIO_AoBindAdec(0, 0, 0), 0);
        send_packet(0, all.data(), all.size(), 1000 * cycle);
        // Stop once the decoder has fed the output, while it may still be feeding.
        ASSERT_TRUE(wait_until([&] { return media::ao_queued(0, 0) >= 2; }));
        ASSERT_EQ(VX88XXX_COMM_SYS_Exit(), 0);
        // A joined thread can stay listed for a moment after the join.
        EXPECT_TRUE(wait_until([] { return threads_named("vx_Adec_") == 0; }));
        ASSERT_EQ(media::mmz_live(), mmz0);
        ASSERT_EQ(media::arena_live(), arena0);
        // The frames that reached the sink were resampled to the device rate.
        media::ao_step(0, 0, 1000);
        const std::vector<media::ao_played> played = media::ao_tap(0, 0);
        ASSERT_GE(played.size(), played0 + 2);
        EXPECT_EQ(played.back().data[0].size(), 4 * P);
        // The driver keeps its device on across the library's restart; the
        // next start sets the device's attributes again.
        ASSERT_EQ(VX_MPI_AO_Disable(0), 0);
    }
}

}  // namespace
