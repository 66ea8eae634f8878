// What the output library's tests share: a started module on a fresh board,
// calls with their one diagnostic line, and frames built from sample vectors.
#pragma once

#include <stdlib.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ao_internal.h"
#include "mpi_ao.h"
#include "vboard/media.h"

namespace ao_test {

namespace media = vboard::media;

inline AIO_ATTR_S attr(VX_U32 rate, VX_U32 width, VX_U32 mode, VX_U32 frames, VX_U32 points) {
    return AIO_ATTR_S{rate, width, 1, mode, 1, frames, points, 2, 2, 0};
}

struct result {
    VX_S32 ret;
    std::string err;
};
inline result run(const std::function<VX_S32()>& call) {
    testing::internal::CaptureStderr();
    VX_S32 r = call();
    return {r, testing::internal::GetCapturedStderr()};
}
// The last line printed is "[Func]:<fn> [Line]:<n> [Info]:<info>" ("" : none printed).
inline void expect_line(const result& r, const std::string& fn, const std::string& info) {
    if (fn.empty()) {
        EXPECT_EQ(r.err, "");
        return;
    }
    std::regex form("[^]*\\[Func\\]:" + fn + " \\[Line\\]:[0-9]+ \\[Info\\]:([^]*)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.err, m, form)) << r.err;
    const std::string tail = m[1].str();
    EXPECT_EQ(tail, info);
}

inline size_t ao_requests(unsigned nr) { return media::requests_of("/dev/ao", 'X', nr).size(); }

class module : public ::testing::Test {
protected:
    void SetUp() override {
        media::reset();
        media::ao_step_mode(true);
        ASSERT_EQ(MPI_AO_Init(), 0);
        ao::drop_fds();
    }
    void TearDown() override {
        ao::work_alloc = malloc;
        for (int d = 0; d < AO_DEV_NUM; ++d) {
            for (int c = 0; c < AO_CHN_PER_DEV; ++c) VX_MPI_AO_DisableChn(d, c);
            VX_MPI_AO_Disable(d);
        }
        MPI_AO_Exit();
        media::reset();
    }
    void start(int dev, const AIO_ATTR_S& a, int chn = 0) {
        ASSERT_EQ(VX_MPI_AO_SetPubAttr(dev, &a), 0);
        ASSERT_EQ(VX_MPI_AO_Enable(dev), 0);
        ASSERT_EQ(VX_MPI_AO_EnableChn(dev, chn), 0);
    }
    // A frame over the given planes (bytes), stamped with `seq`.
    static AUDIO_FRAME_S frame(VX_U32 width, VX_U32 mode, void* p0, void* p1, VX_U32 len, VX_U32 seq) {
        AUDIO_FRAME_S f{};
        f.enBitwidth = width;
        f.enSoundmode = mode;
        f.pVirAddr[0] = p0;
        f.pVirAddr[1] = p1;
        f.u32Len = len;
        f.u32Seq = seq;
        f.u64TimeStamp = 1000ull * seq;
        return f;
    }
    // Everything channel (dev, chn) played so far, sound channel p.
    static std::vector<uint8_t> played(int dev, int chn, int p = 0) {
        std::vector<uint8_t> all;
        for (const auto& f : media::ao_tap(dev, chn)) all.insert(all.end(), f.data[p].begin(), f.data[p].end());
        return all;
    }
};

}  // namespace ao_test
