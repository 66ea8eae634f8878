// Pixel work on the engine thread (threaded mode) while several callers fill
// their pictures and submit scales and quarter turns: every output equals the
// plain reference of its own input (run under TSan).
#include <thread>

#include "vgs_drv_comm.h"
#include "vgs_pixel_fixture.h"

namespace {

class VgsPixelsConcurrencyTest : public VgsPixelsTest {};

TEST_F(VgsPixelsConcurrencyTest, CallersAndEngineThread) {
    const int kCallers = 3, kJobs = 4;
    const VX_U32 w = 256, h = 144;
    struct Job {
        Frame in, scaled, turned;
    };
    std::vector<std::vector<Job>> jobs(kCallers);
    for (auto& c : jobs)
        for (int i = 0; i < kJobs; ++i) c.push_back({frame(w, h), frame(w / 2, h / 2), frame(h, w)});
    vxk_vgs_set_threaded(1);
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&, c] {
            for (int i = 0; i < kJobs; ++i) {
                Job& j = jobs[c][i];
                // Each picture its own pattern, written just before the job.
                for (VX_U32 y = 0; y < h; ++y)
                    for (VX_U32 x = 0; x < w; ++x) j.in.Y(x, y) = static_cast<uint8_t>(x * (c + 1) + y * (i + 3));
                for (VX_U32 y = 0; y < j.in.ch; ++y)
                    for (VX_U32 x = 0; x < w; ++x) j.in.c[y * j.in.stride + x] = static_cast<uint8_t>(x * 5 - y * (c + i));
                const int hd = begin(8, c, VGS_JOB_TYPE_NORMAL, static_cast<VX_U32>(i));
                VgsTaskData t = task_data(8, c, static_cast<VX_U32>(i));
                t.stImgIn = j.in.info;
                t.stImgOut = j.scaled.info;
                VgsOnlineOpt o{};
                EXPECT_EQ(VGS_AddOnlineTask(hd, &t, &o), 0);
                t.stImgOut = j.turned.info;
                VgsRotateOpt r{1};
                EXPECT_EQ(VGS_AddRotateTask(hd, &t, &r), 0);
                EXPECT_EQ(VGS_EndJob(hd, 1, nullptr), 0);
            }
        });
    }
    for (auto& t : callers) t.join();
    // The last callback of each job is its job callback: every job has reported.
    while (job_calls().size() < static_cast<size_t>(kCallers * kJobs)) std::this_thread::yield();
    EXPECT_EQ(vxk_vgs_wait_idle(60000), 0);
    vxk_vgs_set_threaded(0);
    for (auto& call : job_calls()) EXPECT_EQ(call.status, 1u) << call.chn << " " << call.tag;
    for (int c = 0; c < kCallers; ++c)
        for (int i = 0; i < kJobs; ++i) {
            SCOPED_TRACE(testing::Message() << "caller " << c << " job " << i);
            Job& j = jobs[c][i];
            const Yuv src = to_yuv(j.in);
            EXPECT_EQ(mismatches(j.scaled, ref_scale(src, w / 2, h / 2, h / 4)), 0);
            EXPECT_EQ(mismatches(j.turned, ref_quarter(src, false)), 0);
        }
    EXPECT_EQ(g_pstVgsDrvCtx->u32IntErr, 0u);
}

}  // namespace
