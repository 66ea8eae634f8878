// Loads the video graphics driver on the kernel stand-in as the kernel and the
// media base would, records the callbacks into the caller, and checks after every
// test that the pools are whole again and no invariant broke.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "vgs.h"
#include "vgs_task.h"
#include "vxk_standin.h"

// Resets the doubles of the layer below the code under test; each test folder
// defines it.
void vgs_test_layer_reset();
// Lets whatever a failed test left started run to its end, so the unload after
// it does not wait for it forever.
void vgs_test_layer_drain();

// A linear uncompressed picture that the picture checks pass: strides the width
// rounded up to 16, luma at 0x10000000, chroma at 0x10400000.
VIDEO_FRAME_INFO_S vgs_picture(VX_U32 w, VX_U32 h, VX_U32 fmt = 23);

struct VgsCall {
    int mod, chn;
    VX_U32 status;
    VX_U32 tag;  // the caller's first private word
};

class VgsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Parameters as the kernel hands them over, then load and the base's init.
    void load(VX_U32 jobs = 128, VX_U32 tasks = 200, VX_U32 nodes = 200, VX_U32 weight = 6);
    void unload();

    // Begins a job of the caller; the tag lands in the callbacks' records.
    int begin(int mod, int chn, VX_U32 type, VX_U32 tag, bool job_callback = true);
    // A bypass task (no picture references unless own says so).
    VX_S32 add_bypass(int handle, VX_U32 tag, VX_U32 own = 2);
    // A task of a normal job, put on the job as an engine task operation does.
    void add_engine_task(int handle, VX_U32 tag);
    VgsTaskData task_data(int mod, int chn, VX_U32 tag, VX_U32 own = 2) const;
    VgsJob* job(int handle) const { return g_pstVgsCtx->ppstJobIndex[handle]; }

    static std::vector<VgsCall> job_calls();
    static std::vector<VgsCall> task_calls();
    static void clear_calls();

    bool loaded_ = false;
    bool check_pools_ = true;
};
