// /proc "vgs": the report before init, and after nine finished jobs with and
// without the cost column.
#include <string>

#include "vgs_drv_double.h"
#include "vgs_harness.h"

namespace {

// Reads the whole "vgs" report into one static 16 KiB buffer and returns it as text up to the
// first NUL. Each call overwrites the buffer, so only the returned copy lasts.
std::string proc_text() {
    static char buf[16384];
    EXPECT_EQ(vxk_proc_read("vgs", buf, sizeof buf), 0);
    return buf;
}

class VgsProcTest : public VgsTest {
protected:
    // Undoes what the cases change, the cost column switch and the set time of day, before the
    // base teardown, so later tests see neither.
    void TearDown() override {
        g_proc_all = 0;
        vxk_clear_time_of_day();
        VgsTest::TearDown();
    }
    // Nine normal jobs of caller (8, 0), each ended at t = 100 s + 10 i ms and
    // finished 1000 + i microseconds later; job i has i % 3 + 1 tasks.
    void nine_jobs() {
        for (int i = 0; i < 9; ++i) {
            const int h = begin(8, 0, VGS_JOB_TYPE_NORMAL, static_cast<VX_U32>(i));
            // Job i gets i % 3 + 1 engine tasks, e.g. job 8 gets 3. The nine jobs add up to 18,
            // the task Success count the report expects.
            for (int k = 0; k <= i % 3; ++k) add_engine_task(h, 0);
            // Set by hand to the same count, so the TaskNum column reads 3, 2, 1 down the rows.
            job(h)->stProcInfo.s32TaskNum = i % 3 + 1;
            vxk_set_time_of_day(100, 10000 * i);
            // The second argument i % 2 shows up as the bSort column: 0 for even jobs, 1 for odd
            // ones.
            ASSERT_EQ(VGS_EndJob(h, i % 2, nullptr), 0);
            vgs_double::start_waiting();
            // Finishing 1000 + i microseconds after the end gives the CostTime column, e.g. 1008
            // for job 8. That is the largest, which is why job 8 fills the MAX WASTE TIME row.
            vxk_set_time_of_day(100, 10000 * i + 1000 + i);
            vgs_double::finish(h, VGS_JOB_STATE_PROCED);
        }
    }
};

// Start of every report. Its MODULE PARAM row must match load(128, 200, 20), and max_vgs_node is
// set to 20 where load is not called.
const char kBanner[] =
    "\n[VGS] Version: [VX8800_MPP_V1.0.5.0 B040 Release], Build Time[Nov 12 2018, 12:31:56]\n\n"
    "\n-----MODULE PARAM--------------------------------------------------------------\n"
    "    max_vgs_job   max_vgs_task   max_vgs_node   weight_threshold\n"
    "            128            200             20                  6\n"
    "\n-----RECENT JOB INFO-----------------------------------------------------------\n";

// Right after VGS_ModInit, the report ends after the RECENT JOB INFO header, with no job rows and
// none of the later sections.
TEST_F(VgsProcTest, BeforeInit) {
    ASSERT_EQ(VGS_ModInit(), 0);
    loaded_ = true;
    max_vgs_node = 20;
    EXPECT_EQ(proc_text(), std::string(kBanner) +
                               "   SeqNo ModName  JobHdl TaskNum   bSort   State    InSize   OutSize\r\n\n");
    // The only change with g_proc_all at 0xA090C is the extra CostTime header.
    g_proc_all = 0xA090C;
    EXPECT_EQ(proc_text(), std::string(kBanner) +
                               "   SeqNo ModName  JobHdl TaskNum   bSort   State    InSize   OutSize CostTime\r\n\n");
}

// Nine jobs leave eight recent rows, handles 8 down to 1 with SeqNo 0 to 7, so the oldest job is
// not listed. The max-waste row stays empty unless the cost column is on.
TEST_F(VgsProcTest, AfterNineJobs) {
    struct {
        VX_U32 proc_all;
        const char* head;
        const char* rows;
        const char* max_row;
    } cases[] = {
        {0, "   SeqNo ModName  JobHdl TaskNum   bSort   State    InSize   OutSize",
         "\n       0    venc       8       3       0  Proced         0         0"
         "\n       1    venc       7       2       1  Proced         0         0"
         "\n       2    venc       6       1       0  Proced         0         0"
         "\n       3    venc       5       3       1  Proced         0         0"
         "\n       4    venc       4       2       0  Proced         0         0"
         "\n       5    venc       3       1       1  Proced         0         0"
         "\n       6    venc       2       3       0  Proced         0         0"
         "\n       7    venc       1       2       1  Proced         0         0",
         ""},
        {0xA090C, "   SeqNo ModName  JobHdl TaskNum   bSort   State    InSize   OutSize CostTime",
         "\n       0    venc       8       3       0  Proced         0         0    1008"
         "\n       1    venc       7       2       1  Proced         0         0    1007"
         "\n       2    venc       6       1       0  Proced         0         0    1006"
         "\n       3    venc       5       3       1  Proced         0         0    1005"
         "\n       4    venc       4       2       0  Proced         0         0    1004"
         "\n       5    venc       3       1       1  Proced         0         0    1003"
         "\n       6    venc       2       3       0  Proced         0         0    1002"
         "\n       7    venc       1       2       1  Proced         0         0    1001",
         "\n       8    venc       8       3       0  Proced         0         0    1008"},
    };
    for (auto& c : cases) {
        g_proc_all = c.proc_all;
        // Each case loads afresh and unloads at the end, so the job Success, task Success and
        // IntNum counts read 9, 18 and 9 in both cases.
        load(128, 200, 20);
        nine_jobs();
        const std::string want =
            std::string(kBanner) + c.head + c.rows + "\r\n" +
            "\n-----MAX WASTE TIME JOB INFO---------------------------------------------------\n" + c.head +
            c.max_row + "\r\n" +
            "\n-----VGS JOB STATUS------------------------------------------------------------\n"
            "   Success      Fail    Cancel  AllJobNum    FreeNum   BeginNum    BusyNum ProcingNum"
            "\n         9         0         0       128       128         0         0         0\r\n"
            "\n-----VGS TASK STATUS-----------------------------------------------------------\n"
            "   Success      Fail    Cancel AllTaskNum    FreeNum    BusyNum"
            "\n        18         0         0       200       200         0\r\n"
            "\n-----VGS NODE STATUS-----------------------------------------------------------\n"
            "   AllNodeNum   VgsBusyNum   VpssBusyNum    VgsMinFree    VpssMinFree  MaxInJob  SubmitFail   IntFail\n"
            "           20            0            20            -1             -1         0           0         0\n"
            "\r\n"
            "\n-----VGS INT STATUS------------------------------------------------------------\n"
            "    IntNum     IntTm HalProcTm"
            "\n         9         0          0\r\n"
            "\n-----VGS MEM REQ STATUS -------------------------------------------------------\n"
            "     ReqOk    FreeOk   ReqFail  FreeFail"
            "\n         0         0         0         0\n";
        EXPECT_EQ(proc_text(), want) << c.proc_all;
        unload();
    }
}

}  // namespace
