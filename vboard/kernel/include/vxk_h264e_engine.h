/* Software model of the H.264 encode engine, for tests and the bench. Between the
 * driver's register fill and its read-back, a test hands the model the filled
 * register image: it reads the configuration block and the source picture the
 * image points to, codes the picture with libx264 (opened again at every IDR with
 * the settings the image and block ask for), writes each slice into the channel's
 * stream ring as the engine would (the driver's slice-header strings, then
 * libx264's slice data), tags the reconstruction picture and fills the read-back
 * image. */
#ifndef VXK_H264E_ENGINE_H
#define VXK_H264E_ENGINE_H

#include <stddef.h>

#include "vx_osal.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Register-image word the rate-control stand-in writes the slice QP into. */
#define VXK_H264E_QP_WORD 0x1F0u

/* Codes one picture. regs: the register image after the driver's fill; readback:
 * the read-back image (0x1638 bytes) the driver reads afterwards. Returns the
 * number of slices written, 0 when the ring had no room (nothing written, no end
 * of frame), -1 when the image names no block or picture the model can reach. */
int vxk_h264e_engine_run(const void *regs, void *readback);

/* Closes every channel's libx264 instance and forgets the channel records (after
 * stopping the model thread). */
void vxk_h264e_engine_reset(void);

/* Threaded mode: the run goes to the model's own thread (started on first use);
 * the ticket is waited for, from any thread, and gives the run's result. Runs are
 * served in the order submitted. */
unsigned long vxk_h264e_engine_submit(const void *regs, void *readback);
int vxk_h264e_engine_wait(unsigned long ticket);
/* Lets the queued runs finish and ends the model thread. */
void vxk_h264e_engine_stop_thread(void);

/* Pictures coded on a channel since the reset. */
int vxk_h264e_engine_pictures(int chn);
/* Slices whose libx264 data was coded under another setting than the image asks
 * for (entropy, 8x8 transform, constrained intra, active references, QP, chroma QP
 * offset, cabac_init_idc): a stream with such slices does not decode as intended. */
int vxk_h264e_engine_mismatches(int chn);
/* P pictures whose reference 0 is not the picture libx264 predicted from. */
int vxk_h264e_engine_ref_misses(int chn);
/* Tags of the n-th coded picture's references (picture numbers from 1; 0 none).
 * Returns -1 when there is no such picture. */
int vxk_h264e_engine_refs(int chn, int n, VX_U32 *ref0, VX_U32 *ref1);
/* Copies libx264's untouched Annex B stream of the channel; returns its length. */
size_t vxk_h264e_engine_x264_stream(int chn, VX_U8 *buf, size_t len);

/* Knobs of one channel: "decompress_error" (read-back word 0x4AC bit 0),
 * "no_end_of_frame" (read-back word 0x000 stays 0), "simple_mb" (simple macroblock
 * mode, for baseline CAVLC pictures with the deblocking filter off: libx264's slice
 * data is replaced by I_PCM macroblocks, the one at index (picture number mod
 * macroblocks) filled with VXK_H264E_STAMP(picture number) in luma and 255 minus it
 * in chroma, the others from the source in I slices and P_Skip in P slices). */
#define VXK_H264E_STAMP(number) ((number) * 29u % 251u)
void vxk_h264e_engine_knob(int chn, const char *name, int on);

#ifdef __cplusplus
}
#endif

#endif /* VXK_H264E_ENGINE_H */
