// The stream path over the mapped ring: pack translation and its undo, the
// quality figure, the double mapping, and packs that wrap at the ring's end.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <sys/mman.h>

#include "mpi_sys.h"
#include "vboard/board.h"
#include "vboard/media.h"
#include "video_pipeline.h"

namespace {

using vboard::media::script_next;

// The offset of the stream inside the driver request; scripted replies add a member offset to it,
// so their bytes land on that member of stStream.
constexpr size_t kStreamAt = offsetof(VENC_GET_STREAM_REQ_S, stStream);

// The raw bytes of v for scripted driver replies; for example, uint32_t{2} becomes its four bytes
// in host order.
template <typename T>
std::vector<uint8_t> bytes_of(const T& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    return std::vector<uint8_t>(p, p + sizeof v);
}

// Every test runs between SYS_Init and SYS_Exit. TearDown destroys channel 12 with its result
// ignored, so this also happens in tests that never created it.
class stream_ring_test : public ::testing::Test {
protected:
    void SetUp() override {
        vboard::media::reset();
        ASSERT_EQ(VX_MPI_SYS_Init(), 0);
    }
    void TearDown() override {
        VX_MPI_VENC_DestroyChn(12);
        VX_MPI_SYS_Exit();
        vboard::clear_settings();
    }
    // A channel created by the board; P and K from its description.
    void create(uint32_t payload, uint32_t kind) {
        chain_config c;
        c.payload = payload;
        c.kind = kind;
        VENC_CHN_ATTR_S a = make_attr(c);
        ASSERT_EQ(VX_MPI_VENC_CreateChn(12, &a), 0);
        VencStreamBufInfo info;
        ASSERT_EQ(VX_MPI_VENC_GetStreamBufInfo(12, &info), 0);
        P = info.u32PhyAddr;
        U = static_cast<VX_U8*>(info.pUserAddr);
        // K is assembled little-endian from bytes 4 to 7 of the output of the last 'E' 11 request.
        // It is the base that addresses in the driver's packs are given against.
        K = vboard::media::requests_of("/dev/venc", 'E', 11).back().out[4] |
            vboard::media::requests_of("/dev/venc", 'E', 11).back().out[5] << 8 |
            vboard::media::requests_of("/dev/venc", 'E', 11).back().out[6] << 16 |
            static_cast<uint32_t>(vboard::media::requests_of("/dev/venc", 'E', 11).back().out[7]) << 24;
    }
    // P is the ring's physical start and U its start in this process; K is the base of pack
    // addresses as the driver reports them.
    uint32_t P = 0, K = 0;
    VX_U8* U = nullptr;
};

TEST_F(stream_ring_test, packs_are_translated_into_the_mapping_and_back) {
    create(PT_H264, VENC_RC_MODE_H264CBR);
    VENC_PACK_S packs[2];
    memset(packs, 0, sizeof packs);
    // Packs arrive in driver form. GetStream moves each one past a 64-byte header: address offset
    // 100 becomes 164 and length 164 becomes 100; offset 4000 becomes 4064 and length 1064 becomes
    // 1000.
    packs[0].pu8Addr = reinterpret_cast<VX_U8*>(static_cast<uintptr_t>(K + 100));
    packs[0].u32Len = 164;
    packs[1].pu8Addr = reinterpret_cast<VX_U8*>(static_cast<uintptr_t>(K + 4000));
    packs[1].u32Len = 1064;
    VENC_STREAM_S s;
    memset(&s, 0, sizeof s);
    s.pstPack = packs;
    s.u32PackCount = 2;
    // The scripted reply writes only the pack count, 2, into the stream; the pack contents come
    // from the array set up above.
    script_next("/dev/venc", 'E', 8, bytes_of(uint32_t{2}), kStreamAt + offsetof(VENC_STREAM_S, u32PackCount));
    ASSERT_EQ(VX_MPI_VENC_GetStream(12, &s, 0), 0);
    ASSERT_EQ(s.u32PackCount, 2u);
    EXPECT_EQ(packs[0].u32PhyAddr, P + 164);
    EXPECT_EQ(packs[0].pu8Addr, U + 164);
    EXPECT_EQ(packs[0].u32Len, 100u);
    EXPECT_EQ(packs[1].u32PhyAddr, P + 4064);
    EXPECT_EQ(packs[1].pu8Addr, U + 4064);
    EXPECT_EQ(packs[1].u32Len, 1000u);

    // A refused release leaves the frame exactly as it was handed out.
    VENC_PACK_S before[2];
    memcpy(before, packs, sizeof packs);
    vboard::media::fail_next("/dev/venc", 'E', 9, static_cast<int>(0xA0088009u));
    EXPECT_EQ(static_cast<uint32_t>(VX_MPI_VENC_ReleaseStream(12, &s)), 0xA0088009u);
    EXPECT_EQ(memcmp(before, packs, sizeof packs), 0);

    // An accepted release hands the driver its header addresses and lengths.
    script_next("/dev/venc", 'E', 9, {}, 0, 0);
    EXPECT_EQ(VX_MPI_VENC_ReleaseStream(12, &s), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(packs[0].pu8Addr), K + 100);
    EXPECT_EQ(packs[0].u32Len, 164u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(packs[1].pu8Addr), K + 4000);
    EXPECT_EQ(packs[1].u32Len, 1064u);
    EXPECT_EQ(packs[1].u32PhyAddr, P + 4064);  // the physical word stays
}

TEST_F(stream_ring_test, quality_figure_by_payload) {
    struct qcase {
        uint32_t payload, kind, a, b;
        double expected;
        bool written;
    };
    // Zero in a gives 0.0 and zero in b gives 99.99. The all-ones H.265 case is computed in 64
    // bits, so the test expects no wrap. MJPEG and JPEG leave the driver's -5.5 untouched.
    const qcase cases[] = {
        {PT_H264, VENC_RC_MODE_H264CBR, 100, 65025, 21.760912590556813, true},
        {PT_H264, VENC_RC_MODE_H264CBR, 0, 7, 0.0, true},
        {PT_H264, VENC_RC_MODE_H264CBR, 1, 0, 99.99, true},
        {PT_H265, VENC_RC_MODE_H265CBR, 100, 65025, 34.41792, true},
        {PT_H265, VENC_RC_MODE_H265CBR, 0xFFFFFFFFu, 0xFFFFFFFFu, 10 * log10(((0xFFFFFFFFull * 230188500ull + 64) >> 7) / 4294967295.0), true},
        {PT_MJPEG, VENC_RC_MODE_MJPEGCBR, 100, 65025, 0, false},
        {PT_JPEG, VENC_RC_MODE_JPEG, 100, 65025, 0, false},
    };
    for (const qcase& tc : cases) {
        SCOPED_TRACE(std::to_string(tc.payload) + " a=" + std::to_string(tc.a) + " b=" + std::to_string(tc.b));
        // SetUp and TearDown run once around the whole loop, so each case resets, initialises,
        // creates, destroys and exits on its own.
        vboard::media::reset();
        ASSERT_EQ(VX_MPI_SYS_Init(), 0);
        create(tc.payload, tc.kind);
        VENC_PACK_S pack;
        VENC_STREAM_S s;
        memset(&s, 0, sizeof s);
        s.pstPack = &pack;
        s.u32PackCount = 1;
        // Only the bytes from u32PackCount to the end are scripted, so the reply cannot overwrite
        // the caller's pstPack pointer.
        VENC_STREAM_S reply = s;
        reply.u32PackCount = 0;
        reply.f64Quality = -5.5;  // the driver's bytes
        reply.u32StatA = tc.a;
        reply.u32StatB = tc.b;
        std::vector<uint8_t> tail(reinterpret_cast<uint8_t*>(&reply) + offsetof(VENC_STREAM_S, u32PackCount),
                                  reinterpret_cast<uint8_t*>(&reply) + sizeof reply);
        script_next("/dev/venc", 'E', 8, tail, kStreamAt + offsetof(VENC_STREAM_S, u32PackCount));
        ASSERT_EQ(VX_MPI_VENC_GetStream(12, &s, 0), 0);
        EXPECT_EQ(s.u32PackCount, 0u);
        if (tc.written)
            EXPECT_NEAR(s.f64Quality, tc.expected, 1e-4);
        else
            EXPECT_EQ(s.f64Quality, -5.5);
        VX_MPI_VENC_DestroyChn(12);
        VX_MPI_SYS_Exit();
    }
}

TEST_F(stream_ring_test, ring_off_a_page_boundary_is_mapped_twice_from_its_page) {
    uint32_t page = vboard::media::arena_alloc(2 * 102400);
    ASSERT_NE(page, 0u);
    // The descriptor the create request returns: a physical start 64 bytes into the page, a second
    // address word, a 100000-byte size and the payload.
    VENC_BUF_DESC_S d = {page + 64, page + 0x30000000u, 100000, PT_H264};
    script_next("/dev/venc", 'E', 11, bytes_of(d));
    chain_config c;
    VENC_CHN_ATTR_S a = make_attr(c);
    // Clearing the recorded requests here means the count checked later sees only those made by
    // CreateChn.
    vboard::media::clear_requests();
    ASSERT_EQ(VX_MPI_VENC_CreateChn(12, &a), 0);
    auto maps = vboard::media::mappings();
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].node, "/dev/venc");
    EXPECT_EQ(maps[0].phys, page);
    // L is 100000 plus the 64-byte lead, rounded up to whole 4096-byte pages: 100064 becomes 25
    // pages, or 102400 bytes. The page is mapped twice in a row, giving 204800.
    EXPECT_EQ(maps[0].len, 204800u);
    VencStreamBufInfo info;
    info.enType = 1234;
    ASSERT_EQ(VX_MPI_VENC_GetStreamBufInfo(12, &info), 0);
    EXPECT_EQ(info.u32PhyAddr, page + 64);
    EXPECT_EQ(info.u32BufSize, 100000u);
    EXPECT_EQ(info.enType, 1234u);  // left as it was
    // The user address keeps the 64-byte offset into the page, so it points at the ring itself and
    // not at the page start.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(info.pUserAddr) % 4096, 64u);
    EXPECT_EQ(vboard::media::requests_of("/dev/venc", 'E', 11).size(), 1u);  // stored values, no request
    // The board's bytes show at the user address and again L bytes further on.
    auto* board = static_cast<uint8_t*>(vboard::media::arena_ptr(page + 64, 16));
    memcpy(board, "ring-bytes", 10);
    auto* user = static_cast<uint8_t*>(info.pUserAddr);
    EXPECT_EQ(memcmp(user, "ring-bytes", 10), 0);
    // The same bytes appear L = 102400 bytes further on, so a read that runs past the ring's end
    // continues at its start.
    EXPECT_EQ(memcmp(user + 102400, "ring-bytes", 10), 0);
    vboard::media::arena_free(page);
}

TEST_F(stream_ring_test, wrapping_packs_reach_the_caller_intact) {
    vboard::media::venc_set_ring_bytes(32 * 1024);
    chain_config c;
    c.kbps = 3000;
    c.gop = 5;
    ASSERT_EQ(start_chain(c), 0);
    VencStreamBufInfo info;
    ASSERT_EQ(VX_MPI_VENC_GetStreamBufInfo(12, &info), 0);
    ASSERT_EQ(info.u32BufSize, 32u * 1024);
    std::vector<std::vector<uint8_t>> got;
    int wrapped = 0;
    for (int i = 0; i < 120; ++i) {
        vboard::media::video_step(1);
        fetched_frame f;
        ASSERT_TRUE(fetch_frame(12, f, 2000)) << "frame " << i;
        got.insert(got.end(), f.packs.begin(), f.packs.end());
    }
    // Which packs crossed the end: recompute from the board's copy and positions.
    std::vector<std::vector<uint8_t>> written = vboard::media::venc_written(12);
    ASSERT_EQ(got.size(), written.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], written[i]) << "pack " << i;
    size_t pos = 0;
    for (const auto& w : written) {
        // Each pack takes a 64-byte header plus its data, rounded up to 64; for example, 1000
        // bytes take 64 + 1000 = 1064, rounded to 1088.
        size_t plen = (64 + w.size() + 63) & ~size_t{63};
        // A pack counts as wrapped when it runs past the ring's end while its header still fits
        // before the end.
        if ((pos % info.u32BufSize) + plen > info.u32BufSize && (pos % info.u32BufSize) + 64 < info.u32BufSize) ++wrapped;
        pos += plen;
    }
    EXPECT_GT(wrapped, 0);
    // The reader fetches after every step, so the small ring never has to drop a frame.
    EXPECT_EQ(vboard::media::venc_dropped(12), 0u);
    stop_chain();
}

TEST_F(stream_ring_test, pack_shorter_than_its_header_ends_the_process) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    create(PT_H264, VENC_RC_MODE_H264CBR);
    EXPECT_EXIT(
        {
            VENC_PACK_S pack;
            memset(&pack, 0, sizeof pack);
            pack.pu8Addr = reinterpret_cast<VX_U8*>(static_cast<uintptr_t>(K));
            pack.u32Len = 63;
            VENC_STREAM_S s;
            memset(&s, 0, sizeof s);
            s.pstPack = &pack;
            s.u32PackCount = 1;
            script_next("/dev/venc", 'E', 8, bytes_of(uint32_t{1}), kStreamAt + offsetof(VENC_STREAM_S, u32PackCount));
            VX_MPI_VENC_GetStream(12, &s, 0);
        },
        ::testing::ExitedWithCode(255), "");
}

}  // namespace
