// Decoder channel tests: a clean board, the binder and a started module per
// test, channel attributes, and decoders of our own that count what is done to
// their instance.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../../mpi/media_fixture.h"
#include "adec_internal.h"
#include "adec_threads.h"
#include "mpi_adec.h"
#include "mpi_bind.h"
#include "vboard/media.h"

inline ADEC_CHN_ATTR_S adec_attr(VX_S32 type, VX_U32 depth, VX_U32 mode) {
    static VX_U32 word = 0;  // LPCM, G.711 and the test decoders read nothing else
    return ADEC_CHN_ATTR_S{type, depth, mode, &word};
}

inline AUDIO_STREAM_S adec_packet(const void* data, VX_U32 len, VX_U64 stamp = 0) {
    AUDIO_STREAM_S s;
    memset(&s, 0, sizeof s);
    s.pStream = static_cast<VX_U8*>(const_cast<void*>(data));
    s.u32Len = len;
    s.u64TimeStamp = stamp;
    return s;
}

// Waits (bounded) until `done` holds; true when it did.
template <typename F>
bool wait_until(F done, int seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// No decoder thread left. A thread that was joined can still be listed under
// /proc for a moment after the join returns, so this waits for the listing.
inline bool no_adec_threads() {
    return wait_until([] { return threads_named("vx_Adec_") == 0; });
}

// A decoder that counts what is done to the instance it opened. Frames are
// `frame_len` bytes; each decodes into frame_len bytes of its own copy.
struct counting_decoder {
    std::atomic<int> opens{0}, decodes{0}, closes{0}, resets{0};
    std::atomic<int> foreign{0};  // calls that came with another instance
    std::atomic<VX_S32> frame_len{4};
};

template <int N>
struct counting_entry {
    static counting_decoder codec;
    static VX_S32 open(VX_VOID*, VX_VOID** inst) {
        ++codec.opens;
        *inst = &codec;
        return 0;
    }
    static VX_S32 decode(VX_VOID* inst, VX_U8** in, VX_S32* left, VX_U16* out, VX_U32* out_len, VX_U32* chns) {
        if (inst != &codec) ++codec.foreign;
        ++codec.decodes;
        *chns = 1;
        const VX_S32 n = codec.frame_len;
        if (*left < n) return static_cast<VX_S32>(0xA0188041u);
        memcpy(out, *in, n);
        *in += n;
        *left -= n;
        *out_len = static_cast<VX_U32>(n);
        return 0;
    }
    static VX_S32 info(VX_VOID*, VX_VOID*) { return 0; }
    static VX_S32 close(VX_VOID* inst) {
        if (inst != &codec) ++codec.foreign;
        ++codec.closes;
        return 0;
    }
    static VX_S32 reset(VX_VOID* inst) {
        if (inst != &codec) ++codec.foreign;
        ++codec.resets;
        return 0;
    }
    static ADEC_DECODER_S entry(VX_S32 type) {
        ADEC_DECODER_S e;
        memset(&e, 0, sizeof e);
        e.enType = type;
        strcpy(e.aszName, "count");
        e.pfnOpenDecoder = open;
        e.pfnDecodeFrm = decode;
        e.pfnGetFrmInfo = info;
        e.pfnCloseDecoder = close;
        e.pfnResetDecoder = reset;
        return e;
    }
    static void clear() {
        codec.opens = codec.decodes = codec.closes = codec.resets = codec.foreign = 0;
        codec.frame_len = 4;
    }
};
template <int N>
counting_decoder counting_entry<N>::codec;

class adec_test : public media_test {
protected:
    void SetUp() override {
        media_test::SetUp();
        ASSERT_EQ(MPI_SYS_BIND_Init(), 0);
        ASSERT_EQ(MPI_ADEC_Init(), 0);
    }
    void TearDown() override {
        adec::g_thread_hook = nullptr;
        adec::g_unreg_hook = nullptr;
        MPI_ADEC_Exit();
        MPI_SYS_BIND_Exit();
        EXPECT_TRUE(no_adec_threads());
    }
    // Registers a test decoder; its handle.
    template <int N>
    VX_S32 add_counting(VX_S32 type) {
        counting_entry<N>::clear();
        ADEC_DECODER_S e = counting_entry<N>::entry(type);
        VX_S32 h = -1;
        EXPECT_EQ(VX_MPI_ADEC_RegisterDecoder(&h, &e), 0);
        return h;
    }
};

// Standard error with the trace lines' line numbers taken out.
inline std::string without_lines(std::string s) {
    for (size_t at; (at = s.find("[Line]:")) != std::string::npos;) {
        size_t end = at + 7;
        while (end < s.size() && isdigit(static_cast<unsigned char>(s[end]))) ++end;
        if (end < s.size() && s[end] == ' ') ++end;
        s.erase(at, end - at);
    }
    return s;
}

struct adec_case {
    const char* name;
    std::function<VX_S32()> call;
    uint32_t code;
    std::string message;  // standard error, line numbers taken out
};

inline void run_adec_cases(const std::vector<adec_case>& cases) {
    for (const adec_case& tc : cases) {
        SCOPED_TRACE(tc.name);
        testing::internal::CaptureStderr();
        VX_S32 r = tc.call();
        EXPECT_EQ(without_lines(testing::internal::GetCapturedStderr()), tc.message);
        EXPECT_EQ(u32(r), tc.code);
    }
}
