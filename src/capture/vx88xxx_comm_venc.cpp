// Encoder helpers: the channel record per codec and rate control, the
// rate-control, super-frame and VUI adjustments, start, stop and live change.
#include <string.h>

#include <algorithm>

#include "capture/comm_print.h"
#include "capture/vx88xxx_comm.h"

namespace {

// Returned by the record builder for a codec it does not handle; the start passes it back to its
// caller as is.
constexpr int32_t kErrUnknownCodec = static_cast<int32_t>(0xA0088008u);

// Stores values into byte records at arbitrary offsets; memcpy avoids writing through a misaligned
// cast pointer.
void put_u32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
void put_u16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }

// The static_assert ties the 22-word array to the library's record size, so a record of another
// size fails the build instead of being copied short or long.
void words_to_attr(const uint32_t (&w)[22], VENC_CHN_ATTR_S* attr) {
    static_assert(sizeof(VENC_CHN_ATTR_S) == sizeof w, "the channel record is 22 words");
    memcpy(attr, w, sizeof w);
}

// Indexes the record as raw 32-bit words. ReSetEncChnAttr uses it to reach the same word positions
// that venc_build_chn_attr fills.
uint32_t& attr_word(VENC_CHN_ATTR_S& a, int i) {
    return reinterpret_cast<uint32_t*>(&a)[i];
}

}  // namespace

// Lays the record out as 22 words: codec, width, height and buffer size, then codec words 4-7 and
// up to seven rate-control words from word 8. B is twice the picture area rounded up to 64; for
// 1920x1080 that is 4147200, which is already a multiple of 64.
int32_t venc_build_chn_attr(const group_settings& cap, const stream_settings& st, const device_settings& globals,
                            VENC_CHN_ATTR_S* attr) {
    const uint32_t W = st.venc_width, H = st.venc_height;
    const uint32_t B = (W * H * 2 + 63) & ~63u;
    const uint32_t S = cap.vi_cap_framerate;
    // The encode rate never exceeds the capture rate: a capture rate of 30 with a setting of 60
    // gives 30.
    const uint32_t D = std::min(st.venc_framerate, S);
    const uint32_t R = st.venc_bitrate, G = st.venc_gop;
    const uint32_t mode = st.venc_rc_mode;
    uint32_t w[22] = {};
    w[0] = st.venc_codec;
    w[1] = W;
    w[2] = H;
    w[3] = B;
    switch (st.venc_codec) {
        case PT_H264:
        case PT_H265: {
            const bool h264 = st.venc_codec == PT_H264;
            w[4] = h264 ? st.venc_profile : 0;
            w[5] = 1;
            w[6] = W;
            w[7] = H;
            if (mode == 0 || mode == 1) {
                // Modes 0 and 1 pick kind 1 or 3 for H264, and 10 or 12 for H265. The last
                // rate-control word is 1 only in mode 0.
                const uint32_t kind = h264 ? (mode == 0 ? 1 : 3) : (mode == 0 ? 10 : 12);
                const uint32_t r[7] = {kind, G, 1, S, D, R, mode == 0 ? 1u : 0u};
                std::copy(r, r + 7, w + 8);
            } else if (mode == 4) {
                const uint32_t r[7] = {h264 ? 5u : 14u, G, S, D, globals.i_qp, globals.p_qp, h264 ? 0u : 25u};
                std::copy(r, r + 7, w + 8);
            } else {
                // Any other mode fails with -1 before attr is touched.
                return -1;
            }
            break;
        }
        case PT_MJPEG:
        case PT_JPEG: {
            w[4] = 1;
            w[5] = W;
            w[6] = H;
            w[7] = 0;
            // Still JPEG keeps all seven rate-control words at zero, whatever the mode.
            if (st.venc_codec == PT_JPEG) break;  // rate-control words all 0
            if (mode == 0) {
                const uint32_t r[7] = {7, 1, S, D, R, 1, 0};
                std::copy(r, r + 7, w + 8);
            } else if (mode == 1) {
                const uint32_t r[7] = {8, 1, S, D, R, 95, 60};
                std::copy(r, r + 7, w + 8);
            } else if (mode == 4) {
                const uint32_t r[7] = {9, S, D, 90, 0, 0, 0};
                std::copy(r, r + 7, w + 8);
            } else {
                return -1;
            }
            break;
        }
        default:
            return kErrUnknownCodec;
    }
    // attr is written only on success; on every error path it keeps whatever the caller had.
    words_to_attr(w, attr);
    return 0;
}

// Divides before multiplying, so the quotient truncates. Example: 4000 kbps at 25 fps with gop 50
// gives 4000000 / 25 = 160000, times 50 = 8000000. The 64-bit product cannot wrap, and results
// above 32 bits clamp to 0xFFFFFFFF. A zero fps gives 0.
uint32_t venc_super_frame_threshold(uint32_t kbps, uint32_t fps, uint32_t gop) {
    if (fps == 0) return 0;
    const uint64_t t = (uint64_t(kbps) * 1000 / fps) * gop;
    return t > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(t);
}

int32_t SetSuperFrame(int32_t chn, const stream_settings& st) {
    // A frame rate of 0 (possible from a hand-edited file) gives no threshold.
    if (st.venc_framerate == 0) return 0;
    VENC_SUPERFRAME_CFG_S cfg;
    memset(&cfg, 0, sizeof cfg);
    // A failed get is only logged; the zeroed record is then still filled and written.
    int32_t ret = VX_MPI_VENC_GetSuperFrameCfg(chn, &cfg);
    if (ret != 0) COMM_PRT("SetSuperFrame", 449, "VX_MPI_VENC_GetSuperFrameCfg [%d] faild with %#x!\n", chn, ret);
    // Writes 2 at offset 0 and the threshold at offset 4. The function returns 0 whatever the
    // library calls return.
    put_u32(cfg.au8Data, 2);
    put_u32(cfg.au8Data + 4, venc_super_frame_threshold(st.venc_bitrate, st.venc_framerate, st.venc_gop));
    ret = VX_MPI_VENC_SetSuperFrameCfg(chn, &cfg);
    if (ret != 0) COMM_PRT("SetSuperFrame", 458, "VX_MPI_VENC_SetSuperFrameCfg [%d] faild with %#x!\n", chn, ret);
    return 0;
}

// Reads the channel's rate-control kind and writes QP limits at byte offsets chosen per kind. The
// limits are clamped in globals itself, so a max_qp above 45 becomes 45 and a min_qp below 5
// becomes 5 for every later call too.
int32_t SetRcParam(int32_t chn, device_settings& globals) {
    VENC_CHN_ATTR_S attr;
    memset(&attr, 0, sizeof attr);
    int32_t ret = VX_MPI_VENC_GetChnAttr(chn, &attr);
    if (ret != 0) {
        COMM_PRT("SetRcParam", 478, "VX_MPI_VENC_GetChnAttr err 0x%x\n", ret);
        return -1;
    }
    VENC_RC_PARAM_S rc;
    memset(&rc, 0, sizeof rc);
    ret = VX_MPI_VENC_GetRcParam(chn, &rc);
    if (ret != 0) {
        COMM_PRT("SetRcParam", 488, "VX_MPI_VENC_GetRcParam err 0x%x\n", ret);
        return -1;
    }
    if (globals.max_qp > 45) globals.max_qp = 45;
    if (globals.min_qp < 5) globals.min_qp = 5;
    const uint32_t mx = globals.max_qp, mn = globals.min_qp;
    uint8_t* p = rc.au8Data;
    switch (attr.enRcMode) {
        case 1:
        case 10:
            // Kinds 1 and 10 write an upper limit of max + 6, so a max of 40 gives 46. Kinds 3 and
            // 12 use the plain limits at offsets 4 bytes apart.
            put_u32(p + 384, 5);
            put_u32(p + 400, mx + 6);
            put_u32(p + 404, mn);
            put_u32(p + 408, mx + 6);
            put_u32(p + 412, mn);
            break;
        case 3:
            put_u32(p + 424, mx);
            put_u32(p + 428, mn);
            put_u32(p + 432, mx);
            put_u32(p + 436, mn);
            break;
        case 12:
            put_u32(p + 428, mx);
            put_u32(p + 432, mn);
            put_u32(p + 436, mx);
            put_u32(p + 440, mn);
            break;
        // Kind 7 gets the same 95 and 60 that the builder puts into its mode 1 words. Any other
        // kind is written back unchanged.
        case 7:
            put_u32(p + 392, 95);
            put_u32(p + 396, 60);
            break;
        default:
            break;
    }
    // The record is written back even when no case matched.
    ret = VX_MPI_VENC_SetRcParam(chn, &rc);
    if (ret != 0) {
        COMM_PRT("SetRcParam", 532, "VX_MPI_VENC_SetRcParam err 0x%x\n", ret);
        return -1;
    }
    return 0;
}

namespace {

// Reads a channel's VUI record, lets change() edit its bytes and writes it back.
template <typename Vui, typename F>
int32_t vui_step(int32_t chn, int32_t (*get)(int32_t, Vui*), const char* get_name,
                 int32_t (*set)(int32_t, const Vui*), const char* set_name, F change) {
    Vui vui;
    memset(&vui, 0, sizeof vui);
    int32_t ret = get(chn, &vui);
    if (ret != 0) {
        printf("%s err 0x%x\n", get_name, ret);
        return -1;
    }
    // change receives the raw byte array; each caller edits fixed byte offsets inside it before
    // the set call.
    change(vui.au8Data);
    ret = set(chn, &vui);
    if (ret != 0) {
        printf("%s err 0x%x\n", set_name, ret);
        return -1;
    }
    return 0;
}

template <typename F>
int32_t h264_vui_step(int32_t chn, F change) {
    return vui_step(chn, VX_MPI_VENC_GetH264Vui, "VX_MPI_VENC_GetH264Vui", VX_MPI_VENC_SetH264Vui,
                    "VX_MPI_VENC_SetH264Vui", change);
}

template <typename F>
int32_t h265_vui_step(int32_t chn, F change) {
    return vui_step(chn, VX_MPI_VENC_GetH265Vui, "VX_MPI_VENC_GetH265Vui", VX_MPI_VENC_SetH265Vui,
                    "VX_MPI_VENC_SetH265Vui", change);
}

}  // namespace

// Sets bytes 0 and 1 to 1 and both 16-bit values at offsets 4 and 6 to 1.
int32_t SetH264VuiAspect(int32_t chn) {
    return h264_vui_step(chn, [](uint8_t* b) {
        b[0] = 1;
        b[1] = 1;
        put_u16(b + 4, 1);
        put_u16(b + 6, 1);
    });
}

int32_t SetH264VuiSar(int32_t chn, const device_settings& globals) {
    // Returns 0 without touching the channel when the SAR is absent, has a zero side, or is 1:1.
    if (!globals.sar_present || !globals.sar_width || !globals.sar_height) return 0;
    if (globals.sar_width == 1 && globals.sar_height == 1) return 0;
    // Narrowing to 16 bits truncates sides above 65535.
    const uint16_t sw = static_cast<uint16_t>(globals.sar_width), sh = static_cast<uint16_t>(globals.sar_height);
    // Start calls this after SetH264VuiAspect, so a non-square SAR overwrites the 1 in byte 1 and
    // both 1s written there.
    return h264_vui_step(chn, [sw, sh](uint8_t* b) {
        b[0] = 1;
        b[1] = 255;
        put_u16(b + 4, sw);
        put_u16(b + 6, sh);
    });
}

int32_t SetH264VuiTiming(int32_t chn, uint32_t fps) {
    return h264_vui_step(chn, [fps](uint8_t* b) {
        b[8] = 1;
        b[9] = 1;
        put_u32(b + 12, 1);
        // The value at offset 16 is twice the rate: 25 fps writes 50.
        put_u32(b + 16, 2 * fps);
    });
}

int32_t ClearH264VuiByte(int32_t chn) {
    return h264_vui_step(chn, [](uint8_t* b) { b[22] = 0; });
}

int32_t SetH265VuiTiming(int32_t chn, uint32_t fps) {
    return h265_vui_step(chn, [fps](uint8_t* b) {
        put_u32(b + 16, 1);
        put_u32(b + 20, 1);
        // H265 writes the rate itself at offset 24, not doubled as the H264 timing does.
        put_u32(b + 24, fps);
        put_u32(b + 28, 1);
    });
}

int32_t ClearH265VuiByte(int32_t chn) {
    return h265_vui_step(chn, [](uint8_t* b) { b[10] = 0; });
}

int32_t SetH264IntraPred(int32_t chn) {
    VENC_H264_INTRA_PRED_S ip;
    memset(&ip, 0, sizeof ip);
    int32_t ret = VX_MPI_VENC_GetH264IntraPred(chn, &ip);
    if (ret != 0) {
        printf("VX_MPI_VENC_GetH264IntraPred err 0x%x\n", ret);
        return -1;
    }
    // Clears the 32-bit word at offset 12 and writes the record back.
    put_u32(ip.au8Data + 12, 0);
    ret = VX_MPI_VENC_SetH264IntraPred(chn, &ip);
    if (ret != 0) {
        printf("VX_MPI_VENC_SetH264IntraPred err 0x%x\n", ret);
        return -1;
    }
    return 0;
}

// Builds the record, creates the channel, then applies the optional super frame (mode 0 with the
// global flag), the QP limits and the codec's VUI steps, and only then starts receiving. Results
// of the adjustment steps are ignored; only a build, create or start-receiving failure ends the
// start.
int32_t VX88XXX_COMM_VENC_Start(int32_t chn, const group_settings& cap, const stream_settings& st,
                                device_settings& globals) {
    const uint32_t S = cap.vi_cap_framerate;
    printf("vi:%d -> venc:%d, bitrate:%d\n", S, std::min(st.venc_framerate, S), st.venc_bitrate);
    VENC_CHN_ATTR_S attr;
    int32_t ret = venc_build_chn_attr(cap, st, globals, &attr);
    if (ret != 0) return ret;
    ret = VX_MPI_VENC_CreateChn(chn, &attr);
    if (ret != 0) {
        COMM_PRT("VX88XXX_COMM_VENC_Start", 797, "VX_MPI_VENC_CreateChn [%d] faild with %#x!\n", chn, ret);
        // The library code is returned as is, and no adjustment is attempted.
        return ret;
    }
    if (st.venc_rc_mode == 0 && globals.auto_super_frame_reencode) SetSuperFrame(chn, st);
    SetRcParam(chn, globals);
    if (st.venc_codec == PT_H264) {
        SetH264VuiAspect(chn);
        SetH264VuiSar(chn, globals);
        SetH264VuiTiming(chn, st.venc_framerate);
        ClearH264VuiByte(chn);
    } else if (st.venc_codec == PT_H265) {
        SetH265VuiTiming(chn, st.venc_framerate);
        ClearH265VuiByte(chn);
    }
    ret = VX_MPI_VENC_StartRecvPic(chn);
    if (ret != 0) {
        COMM_PRT("VX88XXX_COMM_VENC_Start", 825, "VX_MPI_VENC_StartRecvPic faild with%#x!\n", ret);
        // A receive failure returns -1 but leaves the created channel in place.
        return -1;
    }
    return 0;
}

int32_t VX88XXX_COMM_VENC_Stop(int32_t chn) {
    // Receiving stops before the channel is destroyed; if stopping fails, no destroy is tried.
    int32_t ret = VX_MPI_VENC_StopRecvPic(chn);
    if (ret != 0) {
        COMM_PRT("VX88XXX_COMM_VENC_Stop", 845, "VX_MPI_VENC_StopRecvPic vechn[%d] failed with %#x!\n", chn, ret);
        return -1;
    }
    ret = VX_MPI_VENC_DestroyChn(chn);
    if (ret != 0) {
        COMM_PRT("VX88XXX_COMM_VENC_Stop", 855, "VX_MPI_VENC_DestroyChn vechn[%d] failed with %#x!\n", chn, ret);
        return -1;
    }
    return 0;
}

int32_t VX88XXX_COMM_VENC_BindVpss(int32_t chn, int32_t grp, int32_t vpss_chn) {
    MPP_CHN_S src = {VX_ID_VPSS, grp, vpss_chn};
    // The encoder side always uses device 0 and takes the channel number as its channel field.
    MPP_CHN_S dst = {VX_ID_VENC, 0, chn};
    int32_t ret = VX_MPI_SYS_Bind(&src, &dst);
    if (ret != 0) {
        COMM_PRT("VX88XXX_COMM_VENC_BindVpss", 73, "failed with %#x!\n", ret);
        return -1;
    }
    return 0;
}

int32_t VX88XXX_COMM_VENC_UnBindVpss(int32_t chn, int32_t grp, int32_t vpss_chn) {
    MPP_CHN_S src = {VX_ID_VPSS, grp, vpss_chn};
    MPP_CHN_S dst = {VX_ID_VENC, 0, chn};
    int32_t ret = VX_MPI_SYS_UnBind(&src, &dst);
    if (ret != 0) {
        COMM_PRT("VX88XXX_COMM_VENC_UnBindVpss", 100, "failed with %#x!\n", ret);
        return -1;
    }
    return 0;
}

// Changes a running channel: rewrites the rate and bitrate at the word positions the builder used
// for each kind. Kinds not listed are written back unchanged, and failures are only logged.
void ReSetEncChnAttr(int32_t chn, const stream_settings& st) {
    VENC_CHN_ATTR_S attr;
    memset(&attr, 0, sizeof attr);
    int32_t ret = VX_MPI_VENC_GetChnAttr(chn, &attr);
    if (ret != 0) {
        COMM_PRT("ReSetEncChnAttr", 547, "VX_MPI_VENC_GetChnAttr err 0x%x\n", ret);
        return;
    }
    switch (attr.enRcMode) {
        case 1: case 2: case 3: case 4: case 10: case 11: case 12: case 13:
            attr_word(attr, 12) = st.venc_framerate;
            attr_word(attr, 13) = st.venc_bitrate;
            break;
        case 7: case 8:
            attr_word(attr, 11) = st.venc_framerate;
            attr_word(attr, 12) = st.venc_bitrate;
            break;
        default:
            break;
    }
    ret = VX_MPI_VENC_SetChnAttr(chn, &attr);
    if (ret != 0) COMM_PRT("ReSetEncChnAttr", 586, "VX_MPI_VENC_SetChnAttr err 0x%x\n", ret);
}
