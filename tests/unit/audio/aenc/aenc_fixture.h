// Encoder channel tests: a clean board and a started module per test, channel
// attributes, frames of our own and a counting codec.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <vector>

#include "../../mpi/media_fixture.h"
#include "aenc_internal.h"
#include "mpi_aenc.h"
#include "vboard/media.h"

inline AENC_CHN_ATTR_S aenc_attr(VX_S32 type, VX_U32 points, VX_U32 depth) {
    static VX_U32 word = 0;  // LPCM and the counting codec read no attribute
    return AENC_CHN_ATTR_S{type, points, depth, &word};
}

// A mono 16-bit frame over caller-owned samples.
inline AUDIO_FRAME_S aenc_frame(std::vector<int16_t>& samples, VX_U64 stamp = 0) {
    AUDIO_FRAME_S f;
    memset(&f, 0, sizeof f);
    f.enBitwidth = AUDIO_BIT_WIDTH_16;
    f.enSoundmode = AUDIO_SOUND_MODE_MONO;
    f.pVirAddr[0] = samples.data();
    f.u32Len = static_cast<VX_U32>(samples.size() * 2);
    f.u64TimeStamp = stamp;
    return f;
}

inline std::vector<int16_t> aenc_ramp(size_t n, int16_t first) {
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(first + static_cast<int16_t>(i));
    return v;
}

// A codec that counts what is done to the instance it opened: packets are the
// first 4 input bytes.
struct counting_codec {
    std::atomic<int> opens{0}, encodes{0}, closes{0};
    std::atomic<int> foreign{0};  // calls that came with another codec's instance
};

template <int N>
struct counting_entry {
    static counting_codec codec;
    static VX_S32 open(VX_VOID*, VX_VOID** inst) {
        ++codec.opens;
        *inst = &codec;
        return 0;
    }
    static VX_S32 encode(VX_VOID* inst, const AUDIO_FRAME_S* f, VX_U8* out, VX_U32* len) {
        if (inst != &codec) ++codec.foreign;
        ++codec.encodes;
        memcpy(out, f->pVirAddr[0], 4);
        *len = 4;
        return 0;
    }
    static VX_S32 close(VX_VOID* inst) {
        if (inst != &codec) ++codec.foreign;
        ++codec.closes;
        return 0;
    }
    static AENC_ENCODER_S entry(VX_S32 type) {
        AENC_ENCODER_S e;
        memset(&e, 0, sizeof e);
        e.enType = type;
        e.u32MaxFrmLen = 64;
        strcpy(e.aszName, "count");
        e.pfnOpenEncoder = open;
        e.pfnEncodeFrm = encode;
        e.pfnCloseEncoder = close;
        return e;
    }
};
template <int N>
counting_codec counting_entry<N>::codec;

class aenc_test : public media_test {
protected:
    void SetUp() override {
        media_test::SetUp();
        ASSERT_EQ(MPI_AENC_Init(), 0);
    }
    void TearDown() override {
        aenc::g_after_open_hook = nullptr;
        aenc::g_vqe_get_config = VX_UPVQE_GetConfig;
        MPI_AENC_Exit();
    }
};
