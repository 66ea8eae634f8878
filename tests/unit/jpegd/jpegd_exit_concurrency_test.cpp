// Stopping the module while channels receive: the parse thread may be waiting
// for a decoder that only the decode thread gives back, so the stop must not
// depend on the order the threads end in.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "jpeg_fixture.h"
#include "mpi_peers.h"
#include "mpi_vdec.h"
#include "vboard/board.h"
#include "vboard/media.h"
#include "vdec_session.h"

using namespace jpeg_fixture;
using namespace vdec_session;

namespace {

TEST(JpegdExit, ReturnsWhileTwoChannelsReceive) {
    vboard::media::reset();
    vboard::unregister_device("/dev/jpeg");
    const std::vector<uint8_t> pic = make(picture_spec(64, 48, 2, 2));
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(MPI_VDEC_Init(), 0);
        for (VX_S32 chn : {0, 1}) {
            const VDEC_CHN_ATTR_S a = jpeg_attr(1920, 1080, 64 * 1024);
            ASSERT_EQ(VX_MPI_VDEC_CreateChn(chn, &a), 0);
            ASSERT_EQ(VX_MPI_VDEC_StartRecvStream(chn), 0);
        }
        // Enough pictures that all six decoders are taken and more wait.
        for (int i = 0; i < 10; ++i)
            for (VX_S32 chn : {0, 1}) ASSERT_EQ(send(chn, pic, static_cast<uint64_t>(i)), 0);
        ASSERT_TRUE(wait_results(0, 1));
        MPI_VDEC_Exit();
        EXPECT_EQ(threads_named("VX_Jpegd", 0), 0);
        vboard::media::reset();
    }
}

}  // namespace
