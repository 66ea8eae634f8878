/*
 * Helpers shared by the encoder tests. make_attr turns a chain_config into encoder channel
 * attributes. start_chain sets the simulated input and then builds VI device 6, VI channel 24,
 * VPSS group 3 channel 0 and VENC channel 12, binding them in that order. stop_chain takes the
 * chain down in reverse and ignores every result, so it can follow a start that failed partway.
 * fetch_frame polls a channel's descriptor, sizes a pack array from a query, and copies one stream
 * before releasing it. The temp-file and shell helpers let tests hand that output to outside
 * tools.
 */
#include "video_pipeline.h"

#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "mpi_sys.h"
#include "mpi_vi.h"
#include "mpi_vpss.h"
#include "support/command_output.h"
#include "vboard/board.h"
#include "vboard/media.h"

VENC_CHN_ATTR_S make_attr(const chain_config& c) {
    VENC_CHN_ATTR_S a;
    memset(&a, 0, sizeof a);
    a.enType = c.payload;
    // When out_width or out_height is zero, the output falls back to the input size.
    int width = c.out_width ? c.out_width : c.width, height = c.out_height ? c.out_height : c.height;
    a.u32Width = width;
    a.u32Height = height;
    // Allows two bytes per pixel, rounded up to a multiple of 64; for example, 100x100 gives
    // 20000, which rounds to 20032.
    a.u32BufSize = (width * height * 2 + 63) & ~63u;
    bool jpeg = c.payload == PT_JPEG || c.payload == PT_MJPEG;
    a.u32Profile = jpeg ? 1 : 0;
    // JPEG payloads store width, height, 0 in these words; every other payload stores 1, width,
    // height.
    a.au32Codec[0] = jpeg ? width : 1;
    a.au32Codec[1] = jpeg ? height : width;
    a.au32Codec[2] = jpeg ? 0 : height;
    a.enRcMode = c.kind;
    uint32_t* w = a.au32Rc;
    // The layout of the rate-control words depends on the mode. Modes not listed keep the zeros
    // from memset.
    switch (c.kind) {
        case VENC_RC_MODE_H264CBR: case VENC_RC_MODE_H264VBR: case VENC_RC_MODE_H265CBR: case VENC_RC_MODE_H265VBR:
            w[0] = c.gop, w[1] = 1, w[2] = c.src_fps, w[3] = c.dst_fps, w[4] = c.kbps;
            // w[5] is 1 for the two CBR modes and 0 for the two VBR modes.
            w[5] = (c.kind == VENC_RC_MODE_H264CBR || c.kind == VENC_RC_MODE_H265CBR) ? 1 : 0;
            break;
        case VENC_RC_MODE_H264FIXQP: case VENC_RC_MODE_H265FIXQP:
            w[0] = c.gop, w[1] = c.src_fps, w[2] = c.dst_fps, w[3] = 30, w[4] = 32;
            break;
        case VENC_RC_MODE_MJPEGCBR: case VENC_RC_MODE_MJPEGVBR:
            // The last word is 1 for MJPEG CBR and 95 for MJPEG VBR.
            w[0] = 1, w[1] = c.src_fps, w[2] = c.dst_fps, w[3] = c.kbps, w[4] = c.kind == VENC_RC_MODE_MJPEGCBR ? 1 : 95;
            break;
        case VENC_RC_MODE_MJPEGFIXQP:
            w[0] = c.src_fps, w[1] = c.dst_fps, w[2] = 90;
            break;
        default:
            break;
    }
    return a;
}

int start_chain(const chain_config& c) {
    // The input signal settings are written before the system starts.
    vboard::set_setting("input0.signal", "1");
    vboard::set_setting("input0.width", std::to_string(c.width));
    vboard::set_setting("input0.height", std::to_string(c.height));
    vboard::set_setting("input0.fps", std::to_string(c.src_fps));
    // The step mode is also set before the system starts.
    vboard::media::video_step_mode(c.step_mode);
    int r;
    // Every step returns the first non-zero code and leaves the earlier steps in place.
    if ((r = VX_MPI_SYS_Init()) != 0) return r;
    VI_DEV_ATTR_S dev;
    memset(&dev, 0, sizeof dev);
    dev.as32Word[17] = 3840;
    dev.as32Word[20] = 2160;
    if ((r = VX_MPI_VI_SetDevAttr(6, &dev)) != 0) return r;
    if ((r = VX_MPI_VI_EnableDev(6)) != 0) return r;
    // Unbinding first, with the result ignored, means the channel can be bound whether or not it
    // was bound before.
    VX_MPI_VI_UnBindChn(24);
    VI_CHN_BIND_ATTR_S bind = {6, 0};
    if ((r = VX_MPI_VI_BindChn(24, &bind)) != 0) return r;
    VI_CHN_ATTR_S ca = {{0, 0, static_cast<VX_U32>(c.width), static_cast<VX_U32>(c.height)},
                        static_cast<VX_U32>(c.width), static_cast<VX_U32>(c.height), 2, 1, 23, c.mirror ? 1 : 0, 0, -1, -1};
    if ((r = VX_MPI_VI_SetChnAttr(24, &ca)) != 0) return r;
    // Rotation is applied only when it is non-zero.
    if (c.rotation && (r = VX_MPI_VI_SetRotate(24, c.rotation)) != 0) return r;
    VPSS_GRP_ATTR_S ga;
    memset(&ga, 0, sizeof ga);
    ga.au32Word[0] = 3840, ga.au32Word[1] = 2160, ga.au32Word[2] = 23;
    if ((r = VX_MPI_VPSS_CreateGrp(3, &ga)) != 0) return r;
    VPSS_CHN_MODE_S mode;
    memset(&mode, 0, sizeof mode);
    mode.enChnMode = 1;
    // The VPSS output uses the same fallback as make_attr, so its size matches the encoder's.
    mode.u32Width = c.out_width ? c.out_width : c.width;
    mode.u32Height = c.out_height ? c.out_height : c.height;
    mode.au32Word[9] = 23;
    if ((r = VX_MPI_VPSS_SetChnMode(3, 0, &mode)) != 0) return r;
    if ((r = VX_MPI_VPSS_EnableChn(3, 0)) != 0) return r;
    // The crop is set only when the third crop value is non-zero.
    if (c.crop[2]) {
        VPSS_CROP_INFO_S crop = {1, 1, c.crop[0], c.crop[1], static_cast<VX_U32>(c.crop[2]), static_cast<VX_U32>(c.crop[3])};
        if ((r = VX_MPI_VPSS_SetGrpCrop(3, &crop)) != 0) return r;
    }
    if ((r = VX_MPI_VPSS_StartGrp(3)) != 0) return r;
    MPP_CHN_S vi = {VX_ID_VI, 0, 24}, vpss = {VX_ID_VPSS, 3, 0}, venc = {VX_ID_VENC, 0, 12};
    // Binds run from source to sink: VI to VPSS, then VPSS to the encoder.
    if ((r = VX_MPI_SYS_Bind(&vi, &vpss)) != 0) return r;
    if ((r = VX_MPI_SYS_Bind(&vpss, &venc)) != 0) return r;
    VENC_CHN_ATTR_S attr = make_attr(c);
    if ((r = VX_MPI_VENC_CreateChn(12, &attr)) != 0) return r;
    if ((r = VX_MPI_VENC_StartRecvPic(12)) != 0) return r;
    // The VI channel is enabled last, after the encoder is already receiving.
    return VX_MPI_VI_EnableChn(24);
}

void stop_chain() {
    // Shutdown reverses start_chain, beginning with the input.
    VX_MPI_VI_DisableChn(24);
    VX_MPI_VENC_StopRecvPic(12);
    VX_MPI_VENC_DestroyChn(12);
    MPP_CHN_S vi = {VX_ID_VI, 0, 24}, vpss = {VX_ID_VPSS, 3, 0}, venc = {VX_ID_VENC, 0, 12};
    VX_MPI_SYS_UnBind(&vpss, &venc);
    VX_MPI_SYS_UnBind(&vi, &vpss);
    VX_MPI_VPSS_StopGrp(3);
    VX_MPI_VPSS_DestroyGrp(3);
    VX_MPI_VI_DisableDev(6);
    VX_MPI_SYS_Exit();
    vboard::media::video_step_mode(false);
}

bool fetch_frame(int chn, fetched_frame& out, int timeout_ms) {
    int fd = VX_MPI_VENC_GetFd(chn);
    // Returns false at once when the channel has no descriptor.
    if (fd < 0) return false;
    struct pollfd p = {fd, POLLIN, 0};
    // Returns false on a timeout or a poll error; success needs exactly one ready descriptor.
    if (poll(&p, 1, timeout_ms) != 1) return false;
    VencChnStatus st;
    // The query supplies the pack count that sizes the array, and zero packs counts as no frame.
    if (VX_MPI_VENC_Query(chn, &st) != 0 || st.u32CurPacks == 0) return false;
    std::vector<VENC_PACK_S> packs(st.u32CurPacks);
    VENC_STREAM_S s;
    memset(&s, 0, sizeof s);
    s.pstPack = packs.data();
    s.u32PackCount = st.u32CurPacks;
    if (VX_MPI_VENC_GetStream(chn, &s, 1) != 0) return false;
    // `out` is reset only after the stream has been fetched, so it stays untouched when the fetch
    // fails early.
    out = fetched_frame();
    for (uint32_t i = 0; i < s.u32PackCount; ++i) {
        const VENC_PACK_S& k = s.pstPack[i];
        // u32Len is used as an end offset: with offset 4 and length 100, 96 bytes are copied.
        std::vector<uint8_t> b(k.pu8Addr + k.u32Offset, k.pu8Addr + k.u32Len);
        out.bytes.insert(out.bytes.end(), b.begin(), b.end());
        out.packs.push_back(b);
        out.types.push_back(k.u32DataType);
        // When there are several packs, the timestamp of the last one is the one kept.
        out.pts = k.u64PTS;
    }
    // The result depends only on the release succeeding; the copied packs stay in `out` either
    // way.
    return VX_MPI_VENC_ReleaseStream(chn, &s) == 0;
}

std::string temp_path(const std::string& name) {
    const char* dir = getenv("TMPDIR");
    // Uses TMPDIR, or /tmp when it is unset, plus the process id; for example, pid 1234 and
    // "a.h264" give /tmp/tarka_video_1234_a.h264.
    return std::string(dir ? dir : "/tmp") + "/tarka_video_" + std::to_string(getpid()) + "_" + name;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    // If the file cannot be opened, the function returns without writing anything.
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// Passes the command straight through to command_output.
std::string run(const std::string& cmd) { return command_output(cmd); }
