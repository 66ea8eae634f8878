// Encoder packets for the decoder round trips: an encoder channel's packets for
// a signal, and the voice core's own decode of them, the oracle where no
// outside decoder is bit-exact.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include <cstdint>
#include <vector>

#include "mpi_aenc.h"
#include "voice_codec.h"
#include "voice_oracle.h"

namespace voicetest {

struct packet {
    bytes data;
    VX_U64 stamp;
};

// Encoder channel `chn` (created and destroyed here) encodes `pcm` in frames of
// `points`, frame i stamped first + i x step.
inline std::vector<packet> encode_packets(VX_S32 chn, VX_S32 type, VX_U32 word, VX_U32 points,
                                          const std::vector<int16_t>& pcm, VX_U64 first, VX_U64 step) {
    AENC_CHN_ATTR_S a = {type, points, 30, &word};
    std::vector<packet> out;
    EXPECT_EQ(VX_MPI_AENC_CreateChn(chn, &a), 0);
    for (size_t at = 0; at + points <= pcm.size(); at += points) {
        AUDIO_FRAME_S f;
        memset(&f, 0, sizeof f);
        f.enBitwidth = AUDIO_BIT_WIDTH_16;
        f.pVirAddr[0] = const_cast<int16_t*>(pcm.data() + at);
        f.u32Len = points * 2;
        f.u64TimeStamp = first + step * (at / points);
        EXPECT_EQ(VX_MPI_AENC_SendFrame(chn, &f, nullptr), 0);
        AUDIO_STREAM_S s;
        EXPECT_EQ(VX_MPI_AENC_GetStream(chn, &s, 0), 0);
        out.push_back({bytes(s.pStream, s.pStream + s.u32Len), s.u64TimeStamp});
        EXPECT_EQ(VX_MPI_AENC_ReleaseStream(chn, &s), 0);
    }
    EXPECT_EQ(VX_MPI_AENC_DestroyChn(chn), 0);
    return out;
}

inline bytes joined(const std::vector<packet>& pkts) {
    bytes all;
    for (const packet& p : pkts) all.insert(all.end(), p.data.begin(), p.data.end());
    return all;
}

// The voice core's decode of the packets, one state across them.
inline std::vector<int16_t> core_decode(int voice_type, const std::vector<packet>& pkts) {
    std::vector<int16_t> out;
    int16_t st[VOICE_STATE_BYTES / 2];
    EXPECT_EQ(VoiceDecReset(st, static_cast<int16_t>(voice_type)), 0u);
    for (const packet& p : pkts) {
        std::vector<int16_t> frame(p.data.size() / 2);
        memcpy(frame.data(), p.data.data(), p.data.size());
        int16_t samples[VOICE_MAX_DEC_SAMPLES], n = 0;
        EXPECT_EQ(VoiceDecodeFrame(st, frame.data(), samples, &n), 0u);
        out.insert(out.end(), samples, samples + n);
    }
    return out;
}

}  // namespace voicetest
