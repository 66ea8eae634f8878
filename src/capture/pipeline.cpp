/*
 * Maps each input group g (0..3) onto the media library's numbering and starts and stops its
 * parts: capture device and process group 3 - g, encoder channels 12 - 4g + s for streams 0..3,
 * and the audio wiring in kAudio. Main's build and teardown call the Start and Stop functions in
 * turn. restart_group redoes one group's capture and encoders under pipeline_mutex, the lock main
 * holds around build and teardown. Restart requests reach the stream loop from any thread through
 * g_group_restart, and the loop takes them after each pass.
 */
#include "capture/pipeline.h"

#include <stdio.h>
#include <string.h>

#include <atomic>

#include "capture/comm_print.h"
#include "capture/stream_loop.h"
#include "capture/vx88xxx_comm.h"
#include "audio/vx88xxx_comm_audio.h"
#include "capture/media_loop.h"
#include "audio/audio_encoders.h"
#include "audio/audio_frame_path.h"
#include "audio/audio_pair_cache.h"
#include "capture/nosig_picture.h"
#include "osd/osd_regions.h"
#include "delivery/muxer_manager.h"
#include "delivery/packaging.h"

namespace {

// One pending restart per group, where any nonzero value is a request. exchange reads and clears
// in one step, so a request that arrives during the take is not lost.
std::atomic<int32_t> g_group_restart[4];

// Encoder channel c is bound to capture channel first_ai + (c - first_enc) of device dev. For
// group 0 that binds encoders 0..3 to channels 4..7 of device 2. For group 3 it binds encoders 6
// and 7 to channels 0 and 1 of device 0.
struct audio_group {
    int dev;        // capture device, -1: none
    int chn_cnt;    // capture channels
    int first_enc;  // first encoder channel
    int enc_cnt;    // encoder channels created by the group's start
    int first_ai;   // capture channel bound to the first encoder channel
};
// Group 0 also creates and binds group 1's pair (encoder channels 2 and 3).
const audio_group kAudio[4] = {{2, 8, 0, 4, 4}, {-1, 0, 0, 0, 0}, {1, 2, 4, 2, 0}, {0, 2, 6, 2, 0}};

constexpr int kPoolBlocks = 60;

}  // namespace

// The mutex is a function-local static, so it is built on first use by whichever thread calls
// first; the language makes that initialisation thread-safe.
std::mutex& pipeline_mutex() {
    static std::mutex m;
    return m;
}

void pipeline_pool_conf(VB_POOL_CONF_S* conf) {
    memset(conf, 0, sizeof *conf);
    conf->u32MaxPoolCnt = 256;
    const int32_t sizes[6] = {
        VX88XXX_COMM_SYS_CalcPicVbBlkSize(1920, 1200, 23, 16, 1), VX88XXX_COMM_SYS_CalcPicVbBlkSize(1280, 720, 23, 16, 1),
        VX88XXX_COMM_SYS_CalcPicVbBlkSize(720, 576, 23, 16, 1),   VX88XXX_COMM_SYS_CalcPicVbBlkSize(320, 240, 23, 16, 1),
        784,                                                      VX88XXX_COMM_SYS_CalcPicVbBlkSize(3840, 2160, 23, 16, 1)};
    // Only the first six pool entries get a size and a count; the memset leaves every other entry
    // at zero.
    for (int i = 0; i < 6; ++i) {
        conf->astCommPool[i].u32BlkSize = static_cast<uint32_t>(sizes[i]);
        conf->astCommPool[i].u32BlkCnt = kPoolBlocks;
    }
}

int StartSys() {
    VB_POOL_CONF_S conf;
    pipeline_pool_conf(&conf);
    uint64_t total = 0;
    // The sum is taken in 64 bits so that size times count cannot wrap; the shift then rounds the
    // bytes down to whole MiB.
    for (const VB_POOL_ENTRY_S& p : conf.astCommPool) total += uint64_t(p.u32BlkSize) * p.u32BlkCnt;
    printf("BlkTotalSize:%dMbyte\n", static_cast<int>(total >> 20));
    int32_t ret = VX88XXX_COMM_SYS_Init(&conf);
    if (ret != 0) {
        COMM_PRT("StartSys", 81, "system init failed with %d!\n", ret);
        return -1;
    }
    return 0;
}

int StopSys() { return VX88XXX_COMM_SYS_Exit(); }

int SetVpssMode(int grp, int chn, uint32_t width, uint32_t height) {
    VPSS_CHN_MODE_S mode;
    memset(&mode, 0, sizeof mode);
    // The current mode is read only to check that the channel answers. The memset then discards
    // it, so every field not set below goes out as zero.
    if (VX_MPI_VPSS_GetChnMode(grp, chn, &mode) != 0) {
        COMM_PRT("SetVpssMode", 102, "get Vpss chn mode failed!\n");
        return -1;
    }
    memset(&mode, 0, sizeof mode);
    mode.enChnMode = 1;
    mode.u32Width = width;
    mode.u32Height = height;
    mode.au32Word[1] = 0xFFFFFFFFu;  // words 4 and 5: -1
    mode.au32Word[2] = 0xFFFFFFFFu;
    mode.au32Word[9] = 23;  // word 12: pixel format
    if (VX_MPI_VPSS_SetChnMode(grp, chn, &mode) != 0) {
        COMM_PRT("SetVpssMode", 118, "Set Vpss chn mode failed!\n");
        return -1;
    }
    return 0;
}

// Group g drives device 3 - g, so group 0 uses device 3. Each step runs only when the one before
// it succeeded, and the first failure returns -1.
int StartVi(int g, const group_settings& cap, const stream_settings&, const device_settings& globals) {
    const int d = 3 - g;
    if (VX88XXX_COMM_VI_Start(d, cap, globals) != 0) {
        COMM_PRT("StartVi", 286, "start vi failed!\n");
        return -1;
    }
    if (VX88XXX_COMM_VPSS_Start(d, 4, cap, globals) != 0) {
        COMM_PRT("StartVi", 294, "start vpss failed!\n");
        return -1;
    }
    if (VX88XXX_COMM_VI_BindVpss(d) != 0) {
        COMM_PRT("StartVi", 301, "Vi bind Vpss failed!\n");
        return -1;
    }
    return 0;
}

// Undoes StartVi in reverse order and ignores the result of each step, so it always returns 0. The
// no-signal picture is switched off before the capture device stops.
int StopVi(int g) {
    const int d = 3 - g;
    VX88XXX_COMM_VI_UnBindVpss(d);
    VX88XXX_COMM_VPSS_Stop(d, 4);
    nosig_disable_user_pic(g);
    VX88XXX_COMM_VI_Stop(d);
    return 0;
}

int RestartVi(int g, const group_settings& cap, const stream_settings& stream0, const device_settings& globals) {
    nosig_disable_user_pic(g);
    StopVi(g);
    return StartVi(g, cap, stream0, globals);
}

// Group 3 maps to encoder channels 0..3 and group 0 to channels 12..15. For g = 1, s = 2 that is
// channel 10, fed by channel 2 of process group 2, whose size is set first.
int StartVenc(int g, int s, const group_settings& cap, const stream_settings& st, device_settings& globals) {
    const int chn = 12 - 4 * g + s;
    SetVpssMode(3 - g, s, st.venc_width, st.venc_height);
    if (VX88XXX_COMM_VENC_Start(chn, cap, st, globals) != 0) {
        COMM_PRT("StartVenc", 362, "start venc failed!\n");
        return -1;
    }
    if (VX88XXX_COMM_VENC_BindVpss(chn, 3 - g, s) != 0) {
        COMM_PRT("StartVenc", 369, "venc bind vpss failed!\n");
        return -1;
    }
    return 0;
}

int StopVenc(int g, int s) {
    const int chn = 12 - 4 * g + s;
    VX88XXX_COMM_VENC_UnBindVpss(chn, 3 - g, s);
    return VX88XXX_COMM_VENC_Stop(chn);
}

// Group 1 has no device and returns 0 at once. A rate of 0 means 48000. Resampling is asked for
// only when out_rate is set and differs: rate 0 with out_rate 16000 resamples, while out_rate 0 or
// 48000 does not.
int StartAi(int g, uint32_t rate, uint32_t out_rate) {
    const audio_group& a = kAudio[g & 3];
    if (a.dev < 0) return 0;
    if (rate == 0) rate = 48000;
    const int resample = (out_rate != 0 && out_rate != rate) ? 1 : 0;
    AIO_ATTR_S attr = {rate, 1, 1, 0, 1, 30, 1024, uint32_t(a.chn_cnt), uint32_t(a.chn_cnt), 0};
    int32_t ret = VX88XXX_COMM_AUDIO_StartAi(a.dev, a.chn_cnt, &attr, out_rate, resample, nullptr);
    if (ret != 0) {
        COMM_PRT("StartAi", 598, "VX88XXX_COMM_AUDIO_StartAi failed with %#x\n", ret);
        return -1;
    }
    return 0;
}

int StopAi(int g) {
    const audio_group& a = kAudio[g & 3];
    if (a.dev < 0) return 0;
    VX88XXX_COMM_AUDIO_StopAi(a.dev, a.chn_cnt, 0, 0);
    return 0;
}

// Creates every encoder channel before binding any of them. A failed create returns -1, and a
// failed bind returns the library's own code.
int StartAenc(int g) {
    const audio_group& a = kAudio[g & 3];
    if (a.dev < 0) return 0;
    for (int c = a.first_enc; c < a.first_enc + a.enc_cnt; ++c) {
        int32_t ret = VX88XXX_COMM_AUDIO_StartAenc(c, 1024, 23);
        if (ret != 0) {
            COMM_PRT("StartAenc", 725, "VX88XXX_COMM_AUDIO_StartAenc failed with %#x\n", ret);
            return -1;
        }
    }
    for (int c = a.first_enc; c < a.first_enc + a.enc_cnt; ++c) {
        int32_t ret = VX88XXX_COMM_AUDIO_AencBindAi(a.dev, a.first_ai + (c - a.first_enc), c);
        if (ret != 0) {
            COMM_PRT("StartAenc", 737, "VX88XXX_COMM_AUDIO_AencBindAi failed with %#x\n", ret);
            return ret;
        }
    }
    return 0;
}

int StopAenc(int g) {
    const audio_group& a = kAudio[g & 3];
    if (a.dev < 0) return 0;
    for (int c = a.first_enc; c < a.first_enc + a.enc_cnt; ++c)
        VX88XXX_COMM_AUDIO_AencUnbindAi(a.dev, a.first_ai + (c - a.first_enc), c);
    for (int c = a.first_enc; c < a.first_enc + a.enc_cnt; ++c) VX88XXX_COMM_AUDIO_StopAenc(c);
    return 0;
}

int run_stream_loop(uint32_t generation) { return VX88XXX_COMM_VENC_GetVencStreamProc(generation); }

// The generation moves before the wake is written, so the pass that the wake ends already sees the
// new value and returns. In the other order that pass could read the old value and go back to
// waiting.
void stop_stream_loop() {
    stream_generation_advance();
    stream_loop_wake();
}

// Returns the previous value, so the caller learns whether a request was already pending. g & 3
// folds any number into 0..3, so 5 becomes 1.
int request_group_restart(int g, int value) { return g_group_restart[g & 3].exchange(value); }
int take_group_restart(int g) { return g_group_restart[g & 3].exchange(0); }

// Takes the pipeline lock itself, so a thread that holds it must not call this. The audio encoders
// and input streams are reopened, every flagged encoder is stopped and unflagged, capture restarts
// with stream 0's settings, and each enabled stream is started and flagged again. Audio capture
// devices are left running.
void restart_group(int g) {
    std::lock_guard<std::mutex> lk(pipeline_mutex());
    group_settings& gs = g_settings.groups[g];
    close_input_streams(g);
    audio_encoders_close_group(g);
    flv_tag_splitter::reset_input(g);
    hls_segment_buffer::clear_input(g);
    audio_encoders_open_group(g);
    open_input_streams(g);
    audio_set_group_rates(g, gs.ai_samplerate, gs.aenc_samplerate);
    for (int s = 0; s < 4; ++s) {
        if (!stream_started[g][s]) continue;
        const stream_settings& ss = gs.streams[s];
        // A stream that stays off loses its canvas region now: teardown only
        // destroys regions of flagged streams, and the next build creates the
        // handle again.
        if (ss.venc_enable == 0 || ss.no_use != 0) osd_destroy_region(g, s);
        StopVenc(g, s);
        stream_started[g][s] = 0;
    }
    StopVi(g);
    osd_destroy_all();
    StartVi(g, gs, gs.streams[0], g_settings);
    // A stream counts as enabled when venc_enable is nonzero and no_use is zero, the same test
    // used above for dropping its region.
    for (int s = 0; s < 4; ++s) {
        const stream_settings& ss = gs.streams[s];
        if (ss.venc_enable == 0 || ss.no_use != 0) continue;
        StartVenc(g, s, gs, gs.streams[s], g_settings);
        stream_started[g][s] = 1;
    }
    printf("Restart Group %d\n", g);
}

// Frames are interrupts minus lost ones, so 1000 and 3 give 997. On a query error the outputs are
// left untouched and the error is returned.
int vi_capture_status(int g, uint32_t* frames, uint32_t* rate) {
    VI_CHN_STAT_S st;
    memset(&st, 0, sizeof st);
    int32_t ret = VX_MPI_VI_Query(8 * (3 - g), &st);
    if (ret != 0) return ret;
    *frames = st.u32IntCnt - st.u32LostInt;
    *rate = st.u32FrmRate;
    return 0;
}

uint32_t vi_interrupt_count(int g) {
    VI_CHN_STAT_S st;
    memset(&st, 0, sizeof st);
    return VX_MPI_VI_Query(8 * (3 - g), &st) == 0 ? st.u32IntCnt : 0;
}

// Matches width and height exactly. 1366 x 768 gives 19, while 1920 x 1200 is not listed and falls
// back to 12, the same value as 1920 x 1080.
uint32_t vo_sync_for_size(uint32_t w, uint32_t h) {
    struct size_sync {
        uint32_t w, h, sync;
    };
    static const size_sync table[] = {
        {640, 480, 15},   {800, 600, 16},   {1280, 720, 8},   {1920, 1080, 12}, {1024, 768, 17},  {1280, 1024, 18},
        {1366, 768, 19},  {1440, 900, 20},  {1280, 800, 21},  {1600, 1200, 24}, {1680, 1050, 22},
    };
    for (const size_sync& t : table)
        if (t.w == w && t.h == h) return t.sync;
    return 12;
}

// A timing of 0..32 is used as given. The layer's size and rate always come from GetWH for the
// chosen timing, so width and height matter only when the table picks it. A failed partition mode
// is printed, and the start carries on.
int StartVo(uint32_t width, uint32_t height, int32_t timing) {
    const uint32_t sync = static_cast<uint32_t>(timing) <= 32 ? static_cast<uint32_t>(timing)
                                                              : vo_sync_for_size(width, height);
    VO_PUB_ATTR_S pub;
    memset(&pub, 0, sizeof pub);
    pub.au32Word[kVoPubBgColourWord] = 255;
    pub.au32Word[kVoPubIntfTypeWord] = 4;
    pub.au32Word[kVoPubIntfSyncWord] = sync;
    if (VX88XXX_COMM_VO_StartDev(0, &pub) != 0) {
        printf("Start VX88XXX_COMM_VO_StartDev failed!\n");
        return -1;
    }
    uint32_t w = 0, h = 0, fps = 0;
    if (VX88XXX_COMM_VO_GetWH(sync, &w, &h, &fps) != 0) {
        printf("Start VX88XXX_COMM_VO_GetWH failed!\n");
        return -1;
    }
    const int32_t ret = VX_MPI_VO_SetVideoLayerPartitionMode(0, 0);
    if (ret != 0) printf("VX_MPI_VO_SetVideoLayerPartitionMode failed! %x\n", static_cast<unsigned>(ret));
    VO_VIDEO_LAYER_ATTR_S layer;
    memset(&layer, 0, sizeof layer);
    layer.au32Word[kVoLayerDispRectWord + 2] = w;
    layer.au32Word[kVoLayerDispRectWord + 3] = h;
    layer.au32Word[kVoLayerImageWidthWord] = w;
    layer.au32Word[kVoLayerImageWidthWord + 1] = h;
    layer.au32Word[kVoLayerDispRateWord] = fps;
    layer.au32Word[kVoLayerPixFmtWord] = 23;
    if (VX88XXX_COMM_VO_StartLayer(0, &layer) != 0) {
        printf("Start VX88XXX_COMM_VO_StartLayer failed!\n");
        return -1;
    }
    if (VX88XXX_COMM_VO_StartChn(0) != 0) {
        printf("Start VX88XXX_COMM_VO_StartChn failed!\n");
        return -1;
    }
    if (VX88XXX_COMM_VO_BindVi(0, 0, 0) != 0) {
        printf("Start VO failed!\n");
        return -1;
    }
    return 0;
}

// Returns 0 without acting when the lookup of display channel 0's source fails or finds another
// source. Otherwise it uses the unbind that matches the source's module before stopping the layer
// and the device.
int StopVo_Safety() {
    const MPP_CHN_S dest = {VX_ID_VO, 0, 0};
    MPP_CHN_S src;
    memset(&src, 0, sizeof src);
    if (VX_MPI_SYS_GetBindByDest(&dest, &src) != 0) return 0;
    const bool vpss = src.enModId == VX_ID_VPSS;
    if (!(vpss || src.enModId == VX_ID_VI) || src.s32DevId != 0 || src.s32ChnId != 0) return 0;
    VX88XXX_COMM_VO_StopChn(0);
    if (vpss)
        VX88XXX_COMM_VO_UnBindVpss(0, 0, 0, 0);
    else
        VX88XXX_COMM_VO_UnBindVi(0, 0, 0);
    VX88XXX_COMM_VO_StopLayer(0);
    VX88XXX_COMM_VO_StopDev(0);
    printf("StopVo_Safety\n");
    return 0;
}
