/*
 * Builds a channel context of its own, with one zeroed frame record per picture, each record on a
 * block from its own user VB pool, and sets the GOP mode, reference parameters and DPB size the
 * way a channel would. run_gop then drives the reference rules picture by picture: IDR reset,
 * reference-list set-up, H264eSlcHdrMarkReorder, a snapshot of the slice header into a pic_result,
 * and storing of reference pictures in the DPB. The snapshot is taken before storing, because
 * storing and the next picture's set-up overwrite the same header fields. index, held and list
 * turn frame pointers back into picture indices for readable expectations.
 */
#include "h264e_refbench.h"

#include <gtest/gtest.h>

#include <cstring>

namespace h264e_test {

namespace {
// Looks up the VB module's function table by id, takes a block from the pool for the H264E_VB_USER
// user, and returns the block's address as the handle-to-address slot gives it.
VX_U32 take_block(VX_U32 pool) {
    auto* vb = CMPI_GetModuleFuncById(VX_ID_VB);
    VX_U32 h = reinterpret_cast<FN_VB_GetBlkFromPool>(vb[VB_SLOT_GET_BLK_FROM_POOL])(pool, H264E_VB_USER);
    return reinterpret_cast<FN_VB_HandleToU32>(vb[VB_SLOT_HANDLE_TO_PHYS])(h);
}
}  // namespace

ref_bench::ref_bench(int n, VX_U32 gop_mode, H264eRefParam ref, VX_U32 sp_interval)
    : c(static_cast<H264eChnCtx*>(std::calloc(1, sizeof(H264eChnCtx)))), frames(static_cast<size_t>(n)) {
    for (auto& f : frames) {
        std::memset(&f, 0, sizeof f);
        // One pool per frame lets uses(i) report the use count of picture i's block alone.
        VX_U32 pool = vxk_vb_create_user_pool(4096);
        pools.push_back(pool);
        f.stPic.u32PoolId = pool;
        f.stPic.au32PhyAddr[0] = take_block(pool) + 256;  // an interior (plane) address
    }
    c->stGopAttr.enGopMode = gop_mode;
    c->stGopAttr.u32SPInterval = sp_interval;
    c->stRefParam = ref;
    c->stSps.log2_max_frame_num_minus4 = 4;
    c->stPoc.pending_pic_order_cnt_type = 0;
    H264eDpbInit(&c->stDpb);
    // The DPB size is set after H264eDpbInit, by the same rule run_gop reapplies on every IDR.
    c->stDpb.s32MaxDpbSize = H264eGetNumRefFrames(&c->stRefParam, &c->stGopAttr);
    H264eUpdatePocAndRefParam(c);
}

ref_bench::~ref_bench() { std::free(c); }

// Turns record i into a stored-looking reference of the given kind, for tests that fill the DPB by
// direct inserts instead of run_gop.
H264eFrame* ref_bench::ref(int i, VX_U32 kind, VX_U32 frame_num, VX_S32 poc, VX_S32 long_num) {
    H264eFrame& f = frames[static_cast<size_t>(i)];
    f.Used = H264E_USE_FRAME;
    f.u32Ref = kind;
    f.FrameNum = frame_num;
    f.Poc = poc;
    f.LongTermPicNum = long_num;
    return &f;
}

int ref_bench::uses(int i) const { return vxk_vb_pool_uses(pools[static_cast<size_t>(i)]); }

// A linear search by address. Null, or a record from another bench, matches no element and gives
// -1.
int ref_bench::index(const H264eFrame* f) const {
    for (size_t i = 0; i < frames.size(); ++i)
        if (&frames[i] == f) return static_cast<int>(i);
    return -1;
}

// Walks the DPB queue from its head for u32Count entries, wrapping modulo capacity. With head 3,
// capacity 4 and count 2, it reads slots 3 and 0.
std::vector<int> ref_bench::held() const {
    std::vector<int> r;
    const VALG_Queue& q = c->stDpb.stQueue;
    for (VX_U32 i = 0; i < q.u32Count; ++i)
        r.push_back(index(static_cast<const H264eFrame*>(q.ppBase[(q.u32Head + i) % q.u32Capacity])));
    return r;
}

std::vector<int> ref_bench::list(const H264eFrame* const* l, int n) const {
    std::vector<int> r;
    for (int i = 0; i < n; ++i) r.push_back(index(l[i]));
    return r;
}

std::vector<pic_result> run_gop(ref_bench& b, const std::vector<VX_U32>& kinds, const std::vector<VX_U32>& hold,
                                const std::vector<VX_U32>& refresh) {
    std::vector<pic_result> out;
    H264eChnCtx* c = b.c;
    // With the constructor's log2_max_frame_num_minus4 of 4, this is 1 << 8 = 256, and frame_num
    // wraps from 255 back to 0.
    VX_U32 max_frame_num = 1u << (c->stSps.log2_max_frame_num_minus4 + 4);
    for (size_t i = 0; i < kinds.size(); ++i) {
        VX_U32 kind = kinds[i];
        c->u32PicType = kind;
        bool idr = kind == H264E_PIC_IDR || kind == H264E_PIC_IDR5;
        // An IDR recomputes POC and reference parameters, zeroes the counters, resizes and flushes
        // the DPB before the picture is handled. An IDR builds no reference list.
        if (idr) {
            H264eUpdatePocAndRefParam(c);
            c->u32FramesSinceIdr = 0;
            c->frame_num = 0;
            c->stDpb.s32MaxDpbSize = H264eGetNumRefFrames(&c->stRefParam, &c->stGopAttr);
            EXPECT_EQ(H264eDpbFlush(&c->stDpb), 0);
        }
        c->stSlcHdr.frame_num = c->frame_num;
        if (!idr) {
            if (kind == H264E_PIC_B)
                H264eDpbInitRefList_B(c);
            else
                H264eDpbInitRefList_P(c);
        }
        H264eFrame& f = b.frames[i];
        c->pstRcnPic = &f;
        // Missing refresh entries mean 0, so a short or empty vector leaves later pictures without
        // a refresh start.
        c->bIntraRefreshPic = i < refresh.size() ? refresh[i] : 0;
        H264eSlcHdrMarkReorder(c, i < hold.size() ? hold[i] : 0);

        // Copied right after the rules run. Storing the picture and the next picture's list set-up
        // change these fields.
        pic_result r{c->stRefState.enRefType, c->stSlcHdr.nal_ref_idc, c->stSlcHdr.num_ref_idx_l0_active_minus1,
                     "", "", {}, c->stRefState.bFrameNumRestart};
        const H264eListMod& m = c->stSlcHdr.astListMod[0];
        // Entries are read until idc 3 ends the list or H264E_REORDER_MAX is reached. idc 2
        // carries a long-term picture number, and any other idc carries abs_diff_pic_num_minus1.
        for (int k = 0; m.ref_pic_list_modification_flag && k < H264E_REORDER_MAX; ++k) {
            VX_U32 idc = m.modification_of_pic_nums_idc[k];
            if (idc == 3) break;
            VX_U32 v = idc == 2 ? m.long_term_pic_num[k] : m.abs_diff_pic_num_minus1[k];
            r.mod += (r.mod.empty() ? "" : " ") + std::to_string(idc) + "(" + std::to_string(v) + ")";
        }
        const H264eMark& mk = c->stSlcHdr.stMark;
        // Marking operations are read until operation 0 or H264E_MMCO_MAX.
        for (int k = 0; mk.adaptive_ref_pic_marking_mode_flag && k < H264E_MMCO_MAX; ++k) {
            VX_U32 op = mk.memory_management_control_operation[k];
            if (op == 0) break;
            r.mark += (r.mark.empty() ? "" : " ") + std::to_string(op) + "(" + std::to_string(mk.au32Arg[k]) + ")";
        }
        // Null slots are skipped, so refs holds zero, one or two indices.
        for (int k = 0; k < 2; ++k)
            if (c->pReorderRef[k] != nullptr) r.refs.push_back(b.index(c->pReorderRef[k]));
        out.push_back(r);

        // Only pictures with nal_ref_idc 3 are stored, and frame_num advances only after them.
        // After a picture reporting a restart, the next stored picture gets frame_num 1.
        if (c->stSlcHdr.nal_ref_idc == 3) {
            f.Used = H264E_USE_FRAME;
            f.FrameNum = c->stSlcHdr.frame_num;
            f.Poc = c->stPoc.s32Poc;
            EXPECT_EQ(H264eDpbInserFrame(&c->stSlcHdr, &c->stDpb, &f), 0) << "picture " << i;
            c->frame_num = c->stRefState.bFrameNumRestart ? 1 : (c->frame_num + 1) % max_frame_num;
        }
        // This counts every picture, stored or not.
        c->u32FramesSinceIdr++;
    }
    return out;
}

}  // namespace h264e_test
