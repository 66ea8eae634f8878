// The whole /proc "h264e" text for a user-pool channel with an attached pool and
// frames in use, against a golden copy (the ring's mapped base varies per run).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "h264e_harness.h"

using namespace h264e_test;

namespace {

// Expected text. The eight characters "@BASE@  " hold the place of the ring's base address column.
// The counters follow from the test's steps: one finished frame, one start that failed, and two
// frames in use.
const char* const kGolden = R"golden(
[H264E] Version: [VX8800_MPP_V1.0.5.0 B040 Release], Build Time[Nov 12 2018, 12:32:28]

-----MODULE PARAM--------------------------------------------------------------
   H264eOneStreamBuffer      H264eVBSource   H264ePowerSaveEn   H264eMiniBufMode  H264eRcnEqualRef bQpHstgrmEn
                      0                  2                  1                  0                 0           0
-----CHN ATTR------------------------------------------------------------------
     ID  MaxWidth MaxHeight     Width    Height   profile   C2GEn   BufSize   ByFrame   GopMode   MaxStrCnt
      0       256       128       256       128        mp       N     24576         N   NormalP         200

-----PICTURE INFO--------------------------------------------------------------
     ID     EncdStart   EncdSucceed        Lost        Disc       Pskip      Recode      RlsStr     UnrdStr
      0             2             1           1           0           0           0           0           1

-----STREAM BUFFER-------------------------------------------------------------
     ID     Base        RdTail      RdHead      WrTail      WrHead      DataLen     BufFree     
     0      @BASE@  0x0         0x0         0x240       0x240       576         23936       

-----RefParam INFO--------------------------------------------------------------
     ID      EnPred        Base     Enhance         UsedFrame      MaxUsedFrame
      0           Y           1           0                 2                 2

-----Attach PoolId INFO--------------------------------------------------------------
     ID      PoolId
      0           1

-----ROIBG INFO------------------------------------------------------------------
     ID   BgSrcFr   BgTarFr
      0        -1        -1

-----Syntax INFO1--------------------------------------------------------------
     ID SlcspltEn   Slcmode   Slcsize   IntraRefresh  enIslice    RefreshLine   QpOfIDR
      0         N       N/A       N/A              N         N              2        30

-----Inter & Intra prediction INFO---------------------------------------------
     ID   profile  HWsize  VWsize  P16x16   P16x8   P8x16    P8x8   MvExt  I16x16    Inxn    Ipcm
      0        mp       0       0       Y       Y       Y       Y       Y       Y       Y       Y

-----Syntax INFO2--------------------------------------------------------------
     ID   profile   EntrpyI   EntrpyP   EntrpyB  Itrans  Ptrans QMatrix   POC   DblkIdc   alpha    beta
      0        mp     cabac     cabac     cavlc     4x4     4x4       N     0         0       0       0

)golden";

TEST(H264eProcGolden, UserPoolChannelWithFramesInUse) {
    module_params mp;
    mp.vb_source = 2;
    // VB source 2 creates no reconstruction pool, so every block must come from a pool attached by
    // the test.
    ASSERT_EQ(load(mp), 0);
    ASSERT_EQ(create(0), 0);
    // Sized to one frame's total, so the pool holds exactly one block.
    VX_U32 pool = vxk_vb_create_user_pool(ctx(0)->stFrameSize.u32TotalSize);
    ASSERT_EQ(slot<VX_S32 (*)(VX_S32, VX_U32)>(52)(0, pool), 0);
    ASSERT_EQ(frame(0, 0, 100, 1), 0);
    picture p(1, 2);
    ASSERT_EQ(start(0, p), -1) << "one block only: held by the DPB, the next start finds none";
    // A second one-block pool gives the next start a block, while the first stays held by the DPB.
    VX_U32 pool2 = vxk_vb_create_user_pool(ctx(0)->stFrameSize.u32TotalSize);
    ASSERT_EQ(slot<VX_S32 (*)(VX_S32, VX_U32)>(52)(0, pool2), 0);
    picture q(1, 3);
    ASSERT_EQ(start(0, q), 0);  // the DPB's frame and the current picture

    // Static storage starts zeroed and keeps the 64 KiB buffer off the stack. The text is then
    // read up to the first NUL.
    static char buf[1 << 16];
    ASSERT_EQ(vxk_proc_read("h264e", buf, sizeof buf), 0);
    std::string text(buf);
    char base[16];
    // "0x" plus the hex value left-justified in 10 characters makes the 12-character column. For
    // example, 0x1000 becomes "0x1000" followed by six spaces.
    snprintf(base, sizeof base, "0x%-10x", VX_ADDR_TO_U32(ctx(0)->pu8BufVirAddr));
    std::string want = kGolden;
    size_t at = want.find("@BASE@  ");
    ASSERT_NE(at, std::string::npos);
    want.replace(at, 8, base);  // the 12-character base column
    EXPECT_EQ(text, want);
    unload();
}

}  // namespace
