// osd_destroy_all from the web thread against the main thread's uploads and
// refreshes: a drop is never lost to a render pass that was under way, and the
// board keeps no region the overlay believes gone.
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "osd/osd_regions.h"
#include "config/settings.h"
#include "mpi_region.h"
#include "osd_fixture.h"

namespace {

uint32_t red(int, int) { return 0xFF0000; }

// Left edge of the red logo in stream 0's picture as the board composites it;
// -1 when none shows.
int logo_x_on_the_board() {
    const int w = 64, h = 48;
    std::vector<uint8_t> y(w * h, 128), u(w * h / 4, 128), v(w * h / 4, 128);
    vboard::media::rgn_composite(MPP_CHN_S{VX_ID_VENC, 0, 12}, y.data(), w, u.data(), v.data(), w / 2, w, h);
    for (int x = 0; x < w; ++x)
        if (v[(40 / 2) * (w / 2) + x / 2] > 200 && y[40 * w + x] < 128) return x;
    return -1;
}

TEST_F(osd_test, destroy_all_from_another_thread_is_never_lost) {
    set_all_streams(64, 48);
    write_board_file("/tmp/logo.bmp", make_bmp(8, 8, red));
    osd_settings& scroll = g_settings.groups[0].streams[0].osd[0];
    scroll.enable = 1;
    scroll.type = 10;
    scroll.font_size = 8;
    scroll.alpha = 100;
    scroll.bcolor = 0xFFFFFF;
    scroll.txt = "x";
    osd_settings& logo = g_settings.groups[0].streams[0].osd[1];
    logo.enable = 1;
    logo.type = 1;
    logo.y = 36;
    logo.x = 0;
    logo.bmp = "/tmp/logo.bmp";
    ASSERT_EQ(osd_create_region(0, 0), 0);

    std::atomic<bool> done{false};
    std::atomic<int> drops{0};
    // The web thread: a new logo place, then the drop, as "/set_osd" does.
    std::thread web([&] {
        int x = 0;
        while (!done.load()) {
            x = (x + 8) % 56;
            {
                std::lock_guard<std::recursive_mutex> lk(settings_lock());
                logo.x = x;
            }
            osd_destroy_all();
            drops.fetch_add(1);
            std::this_thread::yield();
        }
    });
    testing::internal::CaptureStdout();  // the upload's complaints about streams without regions
    for (int i = 0; i < 10000; ++i) {
        osd_upload_canvases();
        osd_refresh();
    }
    done = true;
    web.join();
    testing::internal::GetCapturedStdout();
    EXPECT_GT(drops.load(), 0);
    // The web thread's last move was a drop after its last change: one more
    // upload draws the latest settings.
    testing::internal::CaptureStdout();
    osd_upload_canvases();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(logo_x_on_the_board(), logo.x);
    // Whatever text region the overlay still knows, a drop takes it; one it
    // lost track of would stay on the board.
    osd_destroy_all();
    RGN_ATTR_S attr;
    EXPECT_NE(VX_MPI_RGN_GetAttr(19, &attr), 0);
    ASSERT_EQ(osd_destroy_region(0, 0), 0);
}

}  // namespace
