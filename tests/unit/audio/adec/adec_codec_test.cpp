// The built-in decoders on the encoder's packets: every codec variant, in pack
// mode and in stream mode with the packets cut at random points, against an
// outside decode (audioop for G.711 and ADPCM types 3 and 67) or, where no
// outside decoder is bit-exact (G.726 and ADPCM type 35, see the voice codec
// tests), the voice core run directly; LPCM against its input.
#include <random>

#include "adec_fixture.h"
#include "mpi_aenc.h"
#include "voice_codec.h"
#include "voice_oracle.h"
#include "voice_packets.h"

namespace {

using namespace voicetest;

enum oracle_kind { kInput, kAudioop, kCore };

struct variant {
    const char* name;
    VX_S32 type;
    VX_U32 word;
    VX_U32 points;
    int voice_type;  // the voice core's type, for the oracle
    oracle_kind oracle;
};

const variant kVariants[] = {
    {"LPCM", PT_LPCM, 0, 320, 0, kInput},
    {"G.711 A", PT_G711A, 0, 160, VOICE_G711A, kAudioop},
    {"G.711 u", PT_G711U, 0, 160, VOICE_G711U, kAudioop},
    {"G.726 16k", PT_G726, G726_16K, 160, VOICE_G726_16K, kCore},
    {"G.726 24k", PT_G726, G726_24K, 240, VOICE_G726_24K, kCore},
    {"G.726 32k", PT_G726, G726_32K, 320, VOICE_G726_32K, kCore},
    {"G.726 40k", PT_G726, G726_40K, 480, VOICE_G726_40K, kCore},
    {"media G.726 16k", PT_G726, MEDIA_G726_16K, 80, VOICE_MEDIA_G726_16K, kCore},
    {"media G.726 24k", PT_G726, MEDIA_G726_24K, 160, VOICE_MEDIA_G726_24K, kCore},
    {"media G.726 32k", PT_G726, MEDIA_G726_32K, 240, VOICE_MEDIA_G726_32K, kCore},
    {"media G.726 40k", PT_G726, MEDIA_G726_40K, 320, VOICE_MEDIA_G726_40K, kCore},
    {"ADPCM DVI4", PT_ADPCMA, ADPCM_TYPE_DVI4, 160, VOICE_ADPCM_DVI4, kAudioop},
    {"ADPCM IMA", PT_ADPCMA, ADPCM_TYPE_IMA, 161, VOICE_ADPCM_IMA, kCore},
    {"ADPCM ORG DVI4", PT_ADPCMA, ADPCM_TYPE_ORG_DVI4, 480, VOICE_ADPCM_ORG, kAudioop},
};

class adec_codec_test : public adec_test {
protected:
    void SetUp() override {
        adec_test::SetUp();
        ASSERT_EQ(MPI_AENC_Init(), 0);
    }
    void TearDown() override {
        MPI_AENC_Exit();
        adec_test::TearDown();
    }

    // The encoder channel's packets for `frames` frames of the test signal.
    std::vector<packet> encode(const variant& v, const std::vector<int16_t>& pcm) {
        return encode_packets(0, v.type, v.word, v.points, pcm, 5000, v.points);
    }

    std::vector<int16_t> reference(const variant& v, const std::vector<int16_t>& pcm, const std::vector<packet>& pkts) {
        if (v.oracle == kInput) return pcm;
        if (v.oracle == kAudioop) return audioop_decode_frames(v.voice_type, joined(pkts));
        return core_decode(v.voice_type, pkts);
    }

    ADEC_CHN_ATTR_S attr(const variant& v, VX_U32 mode) {
        word_ = v.word;
        return ADEC_CHN_ATTR_S{v.type, 300, mode, &word_};
    }

    // Takes `n` decoded frames as they come (bounded wait).
    std::vector<AUDIO_FRAME_S> take(int c, size_t n, std::vector<int16_t>& samples) {
        std::vector<AUDIO_FRAME_S> frames;
        EXPECT_TRUE(wait_until([&] {
            AUDIO_FRAME_INFO_S info{};
            while (frames.size() < n && VX_MPI_ADEC_GetFrame(c, &info, 0) == 0) {
                const AUDIO_FRAME_S& f = *info.pstFrame;
                frames.push_back(f);
                const auto* p = static_cast<const int16_t*>(f.pVirAddr[0]);
                samples.insert(samples.end(), p, p + f.u32Len / 2);
                EXPECT_EQ(VX_MPI_ADEC_ReleaseFrame(c, &info), 0);
            }
            return frames.size() >= n;
        }));
        return frames;
    }

    VX_U32 word_ = 0;
};

TEST_F(adec_codec_test, pack_and_stream_mode_decode_the_encoders_packets) {
    std::mt19937 rng(2026);
    for (const variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        std::vector<int16_t> pcm = test_signal(v.points * 40, 30000, 11);
        std::vector<packet> pkts = encode(v, pcm);
        ASSERT_EQ(pkts.size(), 40u);
        std::vector<int16_t> want = reference(v, pcm, pkts);
        ASSERT_FALSE(want.empty());

        // Pack mode: one frame per packet, with its stamp.
        ADEC_CHN_ATTR_S pack = attr(v, 0);
        ASSERT_EQ(VX_MPI_ADEC_CreateChn(1, &pack), 0);
        std::vector<int16_t> got;
        for (size_t i = 0; i < pkts.size(); ++i) {
            AUDIO_STREAM_S s = adec_packet(pkts[i].data.data(), static_cast<VX_U32>(pkts[i].data.size()),
                                           pkts[i].stamp);
            ASSERT_EQ(VX_MPI_ADEC_SendStream(1, &s, 1), 0);
            std::vector<AUDIO_FRAME_S> f = take(1, 1, got);
            ASSERT_EQ(f.size(), 1u);
            EXPECT_EQ(f[0].u64TimeStamp, pkts[i].stamp);
            EXPECT_EQ(f[0].u32Seq, i);
        }
        EXPECT_EQ(got, want);
        ASSERT_EQ(VX_MPI_ADEC_DestroyChn(1), 0);
        if (v.type == PT_LPCM) continue;  // no stream mode for LPCM

        // Stream mode: the packets' bytes cut at random points, each piece with its own stamp.
        ADEC_CHN_ATTR_S strm = attr(v, 1);
        ASSERT_EQ(VX_MPI_ADEC_CreateChn(2, &strm), 0);
        bytes all;
        std::vector<size_t> frame_end;  // stream offset after each packet
        for (const packet& p : pkts) {
            all.insert(all.end(), p.data.begin(), p.data.end());
            frame_end.push_back(all.size());
        }
        std::vector<size_t> piece_end;
        for (size_t at = 0; at < all.size();) {
            const size_t n = std::min<size_t>(all.size() - at, 1 + rng() % 700);
            AUDIO_STREAM_S s = adec_packet(all.data() + at, static_cast<VX_U32>(n), piece_end.size());
            ASSERT_EQ(VX_MPI_ADEC_SendStream(2, &s, 1), 0);
            at += n;
            piece_end.push_back(at);
        }
        got.clear();
        std::vector<AUDIO_FRAME_S> frames = take(2, pkts.size(), got);
        ASSERT_EQ(frames.size(), pkts.size());
        EXPECT_EQ(got, want);
        for (size_t k = 0; k < frames.size(); ++k) {
            const size_t piece = std::upper_bound(piece_end.begin(), piece_end.end(), frame_end[k] - 1) -
                                 piece_end.begin();
            EXPECT_EQ(frames[k].u64TimeStamp, piece) << "frame " << k;
            EXPECT_EQ(frames[k].u32Seq, k);
        }
        ASSERT_EQ(VX_MPI_ADEC_DestroyChn(2), 0);
    }
}

}  // namespace
