// The peer media modules in user space: video buffer pools of one block each, the
// system module's zone names and strides, the encoder framework's frame-done
// record, a scripted rate control and an empty encode-engine table.
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "standin_internal.h"
#include "vx_base.h"
#include "vx_peer.h"
#include "vx_peer_vgs.h"
#include "vxk_standin.h"

extern "C" {
// Given C linkage so other code can refer to them by name; reset_peers sets both back to 0.
VX_U32 VencBufferCache = 0;
VX_U32 FrameBufRecycle = 0;
}

namespace vxk {
void reset_mmz_records();
void fill_vgs_peer_slots(VX_EXPORT_FN* sys);
MediaModule* vpss_module();
}

namespace {

// Guards all state in this file: pools, recorded requests, the zone name, frame-done counts and
// rate-control channels.
std::mutex g_m;

// ---- VB -------------------------------------------------------------------------
struct pool {
    // Each pool holds exactly one block, since VB_CreatePool rejects any count but 1, so a pool id
    // also names its block. uses is 0 when the block is free and rises with each user.
    uint32_t blk_size;
    std::string zone, name;
    bool user;
    uint32_t phys;
    void* kva;
    int uses;
};
// Pool ids come from g_next_pool, which only grows; reset_peers resets neither this counter nor
// g_pools.
std::map<uint32_t, pool> g_pools;
uint32_t g_next_pool = 0;
// The zone of every VB_CreatePool call, including rejected ones, with "(null)" for a null zone.
std::vector<std::string> g_create_zones;
// A block handle is kHandleBase plus the pool id, e.g. pool 2 gives 0x1002; smaller values never
// map to a pool.
constexpr uint32_t kHandleBase = 0x1000;

pool* find_pool(uint32_t id) {
    auto it = g_pools.find(id);
    return it == g_pools.end() ? nullptr : &it->second;
}
pool* pool_of_handle(uint32_t h) { return h >= kHandleBase ? find_pool(h - kHandleBase) : nullptr; }

// The zone is recorded before any check, so rejected calls are still counted. A pool id is taken
// only after mmz_alloc succeeds, so a failed allocation leaves no gap. The last argument is
// ignored, and pools made here are not user pools.
VX_S32 VB_CreatePool(VX_U32* id, VX_U32 cnt, VX_U32 size, const VX_CHAR* zone, const VX_CHAR* name, VX_U32) {
    vxk::might_sleep("VB_CreatePool");
    {
        std::lock_guard<std::mutex> g(g_m);
        g_create_zones.push_back(zone ? zone : "(null)");
    }
    if (vxk::should_fail("vb_create_pool") || cnt != 1 || size == 0) return -1;
    uint32_t phys;
    void* kva;
    if (vxk::mmz_alloc(zone, name, size, true, &phys, &kva) != 0) return -1;
    std::lock_guard<std::mutex> g(g_m);
    uint32_t pid = g_next_pool++;
    g_pools[pid] = pool{size, zone ? zone : "(null)", name ? name : "", false, phys, kva, 0};
    *id = pid;
    return 0;
}

// A pool whose block is in use is refused. The pool is erased under g_m, and vb_pool_gone and
// mmz_free run after the lock is released.
VX_S32 VB_DestroyPool(VX_U32 id) {
    vxk::might_sleep("VB_DestroyPool");
    if (vxk::should_fail("vb_destroy_pool")) return -1;
    uint32_t phys;
    void* kva;
    {
        std::lock_guard<std::mutex> g(g_m);
        pool* p = find_pool(id);
        if (!p || p->uses != 0) return -1;  // a pool with a block in use stays
        phys = p->phys;
        kva = p->kva;
        g_pools.erase(id);
    }
    vxk::vb_pool_gone(id);
    vxk::mmz_free(phys, kva);
    return 0;
}

// Hands out the pool's only block, or VB_INVALID_HANDLE when the pool is unknown or its block is
// taken; uses becomes 1 and the user is recorded.
VX_U32 VB_GetBlkFromPool(VX_U32 id, VX_U32 user) {
    if (vxk::should_fail("vb_get_blk")) return VB_INVALID_HANDLE;
    std::lock_guard<std::mutex> g(g_m);
    pool* p = find_pool(id);
    if (!p || p->uses != 0) return VB_INVALID_HANDLE;
    p->uses = 1;
    vxk::vb_user_count(id, user, +1);
    return kHandleBase + id;
}

// Any free block large enough, the smallest first; the sizes asked are recorded.
std::vector<uint32_t> g_by_size_asks;
// The failure decision is made before the lock, and the size is recorded even when the call fails.
// The map iterates ids in ascending order and only a strictly smaller block replaces the best, so
// ties go to the lowest id. Example: free pools 0 of 4096, 1 of 2048 and 2 of 2048; asking 1500
// returns 0x1001.
VX_U32 VB_GetBlkBySize(VX_U32 size, VX_U32 user, const VX_CHAR*) {
    bool fail = vxk::should_fail("vb_get_blk_by_size");
    std::lock_guard<std::mutex> g(g_m);
    g_by_size_asks.push_back(size);
    if (fail) return VB_INVALID_HANDLE;
    pool* best = nullptr;
    uint32_t best_id = 0;
    for (auto& kv : g_pools)
        if (kv.second.uses == 0 && kv.second.blk_size >= size && (!best || kv.second.blk_size < best->blk_size)) {
            best = &kv.second;
            best_id = kv.first;
        }
    if (!best) return VB_INVALID_HANDLE;
    best->uses = 1;
    vxk::vb_user_count(best_id, user, +1);
    return kHandleBase + best_id;
}

// Free count is 1 when the block is unused, otherwise 0.
VX_S32 VB_QueryPool(VB_POOL_QUERY_S* q) {
    std::lock_guard<std::mutex> g(g_m);
    pool* p = find_pool(q->u32PoolId);
    if (!p) return -1;
    q->u32BlkCnt = 1;
    q->u32BlkSize = p->blk_size;
    q->u32FreeCnt = p->uses ? 0 : 1;
    q->bUserPool = p->user ? 1 : 0;
    return 0;
}

// Any address inside a block matches, not only its start; pools are scanned in id order.
VX_U32 VB_PhysAddrToHandle(VX_U32 phys) {
    std::lock_guard<std::mutex> g(g_m);
    for (auto& kv : g_pools)
        if (phys >= kv.second.phys && phys < kv.second.phys + kv.second.blk_size) return kHandleBase + kv.first;
    return VB_INVALID_HANDLE;
}
// An unknown handle gives VB_INVALID_HANDLE as the error value.
VX_U32 VB_HandleToPoolId(VX_U32 h) {
    std::lock_guard<std::mutex> g(g_m);
    return pool_of_handle(h) ? h - kHandleBase : VB_INVALID_HANDLE;
}
// Unknown handles give null here and 0 from the two lookups below.
VX_VOID* VB_HandleToKernAddr(VX_U32 h) {
    std::lock_guard<std::mutex> g(g_m);
    pool* p = pool_of_handle(h);
    return p ? p->kva : nullptr;
}
VX_U32 VB_HandleToPhysAddr(VX_U32 h) {
    std::lock_guard<std::mutex> g(g_m);
    pool* p = pool_of_handle(h);
    return p ? p->phys : 0;
}
VX_U32 VB_HandleToBlkSize(VX_U32 h) {
    std::lock_guard<std::mutex> g(g_m);
    pool* p = pool_of_handle(h);
    return p ? p->blk_size : 0;
}

// Interior addresses of the block are accepted (the driver passes plane addresses).
VX_S32 vb_user(const char* svc, VX_U32 id, VX_U32 phys, int delta, VX_U32 user) {
    if (vxk::should_fail(svc)) return -1;
    std::lock_guard<std::mutex> g(g_m);
    pool* p = find_pool(id);
    if (!p || phys < p->phys || phys >= p->phys + p->blk_size) return -1;
    if (!vxk::vb_user_count(id, user, delta)) return -1;
    if (p->uses + delta < 0) return -1;
    p->uses += delta;
    return 0;
}
VX_S32 VB_AddUser(VX_U32 id, VX_U32 phys, VX_U32 user) { return vb_user("vb_add_user", id, phys, +1, user); }
VX_S32 VB_SubUser(VX_U32 id, VX_U32 phys, VX_U32 user) { return vb_user("vb_sub_user", id, phys, -1, user); }

// Slots are filled by index in fill_tables.
VX_EXPORT_FN g_vb_funcs[VB_SLOT_COUNT];

// ---- SYS --------------------------------------------------------------------------
std::string g_zone;
// While true, SYS_GetMmzName hands back a null name; it starts true.
bool g_zone_null = true;
int g_zone_calls = 0;

// Rounds width up to a multiple of 16: 1920 stays 1920, 1921 becomes 1936, 0 stays 0.
VX_S32 SYS_GetStrideByWidth(VX_U32 width, VX_U32* stride) {
    if (vxk::should_fail("sys_get_stride")) return -1;
    *stride = (width + 15) / 16 * 16;
    return 0;
}
// Every call is counted before failure injection. The name returned points into g_zone and stays
// valid until the zone name is set again.
VX_S32 SYS_GetMmzName(const VX_MPP_CHN_S* chn, const VX_CHAR** name) {
    (void)chn;
    {
        std::lock_guard<std::mutex> g(g_m);
        ++g_zone_calls;
    }
    if (vxk::should_fail("sys_get_mmz_name")) return -1;
    std::lock_guard<std::mutex> g(g_m);
    *name = g_zone_null ? nullptr : g_zone.c_str();
    return 0;
}
VX_EXPORT_FN g_sys_funcs[SYS_SLOT_COUNT];

// ---- VENC -------------------------------------------------------------------------
std::map<int, int> g_frame_done;
// Counts frames reported done per channel.
VX_VOID VENC_FrameDone(VX_S32 chn) {
    std::lock_guard<std::mutex> g(g_m);
    ++g_frame_done[chn];
}
VX_EXPORT_FN g_venc_funcs[VENC_SLOT_COUNT];

// ---- RC ---------------------------------------------------------------------------
struct rc_chn {
    // decisions and verdicts are queues filled by vxk_rc_push_decision and vxk_rc_push_verdict,
    // each entry used by one call. last_start keeps six words of the latest start request, word 4
    // always 0. calls counts each operation by name.
    std::deque<std::pair<uint32_t, uint32_t>> decisions, verdicts;
    uint32_t last_start[6] = {};
    const void* last_picture = nullptr;
    int last_status = -1;
    uint32_t slice_qp = VXK_RC_DEFAULT_QP;
    std::map<std::string, int> calls;
};
// Channels come into being on first use through operator[], including from the query functions.
std::map<int, rc_chn> g_rc;
VX_S32 g_rc_idr_result = 0;

// An injected failure still records the request and uses up a queued decision, then returns -1.
// With no decision queued only dec[1] is set to 0; dec[0] is left as the caller had it.
VX_S32 RC_StartFrame(VX_S32 chn, const RC_FRAME_START_S* s, VX_U32* dec) {
    bool fail = vxk::should_fail("rc_start_frame");
    std::lock_guard<std::mutex> g(g_m);
    auto& c = g_rc[chn];
    ++c.calls["start"];
    c.last_start[0] = s->u32Pic156;
    c.last_start[1] = s->u32Flag;
    c.last_start[2] = s->u32Pic160;
    c.last_start[3] = s->u32Pic164;
    c.last_start[4] = 0;
    c.last_start[5] = s->u32FrameType;
    c.last_picture = s->pPicture;
    if (!c.decisions.empty()) {
        dec[0] = c.decisions.front().first;
        dec[1] = c.decisions.front().second;
        c.decisions.pop_front();
    } else {
        dec[1] = 0;
    }
    return fail ? -1 : 0;
}
// The slice QP is not in the driver's image: rate control puts it into a word the
// driver never writes, the fixed QP when the driver asks for one.
VX_S32 RC_ConfigRegs(VX_S32 chn, VX_VOID* regs, VX_U32* fixed_qp) {
    std::lock_guard<std::mutex> g(g_m);
    auto& c = g_rc[chn];
    ++c.calls["config"];
    uint32_t qp = (fixed_qp != nullptr && *fixed_qp != 0xFFFF) ? *fixed_qp : c.slice_qp;
    std::memcpy(static_cast<uint8_t*>(regs) + VXK_RC_QP_WORD, &qp, 4);
    return 0;
}
// Only counts the call; the statistics argument is not filled.
VX_S32 RC_ReadRegs(VX_S32 chn, VX_VOID*, RC_READ_STAT_S*) {
    std::lock_guard<std::mutex> g(g_m);
    ++g_rc[chn].calls["read"];
    return 0;
}
// Only the first byte of status is kept. A queued verdict fills words 0 and 2; an empty queue sets
// only word 0 to 0. Like RC_StartFrame, a failing call still records and consumes.
VX_S32 RC_EndFrame(VX_S32 chn, VX_VOID* status, VX_U32* verdict) {
    bool fail = vxk::should_fail("rc_end_frame");
    std::lock_guard<std::mutex> g(g_m);
    auto& c = g_rc[chn];
    ++c.calls["end"];
    c.last_status = *static_cast<uint8_t*>(status);
    if (!c.verdicts.empty()) {
        verdict[0] = c.verdicts.front().first;
        verdict[2] = c.verdicts.front().second;
        c.verdicts.pop_front();
    } else {
        verdict[0] = 0;
    }
    return fail ? -1 : 0;
}
// Returns the scripted result, 0 unless vxk_rc_set_request_idr_result changed it.
VX_S32 RC_RequestIdr(VX_S32 chn, VX_S32) {
    std::lock_guard<std::mutex> g(g_m);
    ++g_rc[chn].calls["idr"];
    return g_rc_idr_result;
}
VX_EXPORT_FN g_rc_funcs[RC_SLOT_COUNT];

// fill_tables puts nothing here, so this module's table is a single zeroed slot.
VX_EXPORT_FN g_vedu_funcs[1];

MediaModule g_mod_vb, g_mod_sys, g_mod_venc, g_mod_rc, g_mod_vedu;

// The whole struct is zeroed first, so any field not set here is 0; the name is truncated to fit.
void make_module(MediaModule& m, const char* name, int id, const VX_EXPORT_FN* table) {
    std::memset(&m, 0, sizeof m);
    std::snprintf(m.aModName, sizeof m.aModName, "%s", name);
    m.enModId = id;
    m.pstExportFuncs = table;
}

// Any function pointer fits a slot; a caller must cast it back to its exact type before calling
// through it.
template <typename F>
VX_EXPORT_FN slot(F f) {
    return reinterpret_cast<VX_EXPORT_FN>(f);
}

// Each call writes the same values to the same slots, so both vxk_peers_register and
// vxk_engine_register can run it. Slots that neither this nor fill_vgs_peer_slots sets stay zero.
void fill_tables() {
    g_vb_funcs[VB_SLOT_CREATE_POOL] = slot(&VB_CreatePool);
    g_vb_funcs[VB_SLOT_DESTROY_POOL] = slot(&VB_DestroyPool);
    g_vb_funcs[VB_SLOT_GET_BLK_FROM_POOL] = slot(&VB_GetBlkFromPool);
    g_vb_funcs[VB_SLOT_QUERY_POOL] = slot(&VB_QueryPool);
    g_vb_funcs[VB_SLOT_GET_BLK_BY_SIZE] = slot(&VB_GetBlkBySize);
    g_vb_funcs[VB_SLOT_PHYS_TO_HANDLE] = slot(&VB_PhysAddrToHandle);
    g_vb_funcs[VB_SLOT_HANDLE_TO_POOL] = slot(&VB_HandleToPoolId);
    g_vb_funcs[VB_SLOT_HANDLE_TO_KERN] = slot(&VB_HandleToKernAddr);
    g_vb_funcs[VB_SLOT_HANDLE_TO_PHYS] = slot(&VB_HandleToPhysAddr);
    g_vb_funcs[VB_SLOT_HANDLE_TO_SIZE] = slot(&VB_HandleToBlkSize);
    g_vb_funcs[VB_SLOT_ADD_USER] = slot(&VB_AddUser);
    g_vb_funcs[VB_SLOT_SUB_USER] = slot(&VB_SubUser);
    g_sys_funcs[SYS_SLOT_GET_STRIDE] = slot(&SYS_GetStrideByWidth);
    g_sys_funcs[SYS_SLOT_GET_MMZ_NAME] = slot(&SYS_GetMmzName);
    vxk::fill_vgs_peer_slots(g_sys_funcs);
    g_venc_funcs[VENC_SLOT_FRAME_DONE] = slot(&VENC_FrameDone);
    g_rc_funcs[RC_SLOT_START_FRAME] = slot(&RC_StartFrame);
    g_rc_funcs[RC_SLOT_CONFIG_REGS] = slot(&RC_ConfigRegs);
    g_rc_funcs[RC_SLOT_READ_REGS] = slot(&RC_ReadRegs);
    g_rc_funcs[RC_SLOT_END_FRAME] = slot(&RC_EndFrame);
    g_rc_funcs[RC_SLOT_REQUEST_IDR] = slot(&RC_RequestIdr);
    make_module(g_mod_vb, "vb", VX_ID_VB, g_vb_funcs);
    make_module(g_mod_sys, "sys", VX_ID_SYS, g_sys_funcs);
    make_module(g_mod_venc, "venc", VX_ID_VENC, g_venc_funcs);
    make_module(g_mod_rc, "rc", VX_ID_RC, g_rc_funcs);
    make_module(g_mod_vedu, "vedu", VX_ID_VEDU, g_vedu_funcs);
}

}  // namespace

namespace vxk {
// Clears scripted and recorded state; existing pools and the pool-id counter stay. The two C
// globals are reset outside g_m.
void reset_peers() {
    {
        std::lock_guard<std::mutex> g(g_m);
        g_create_zones.clear();
        g_by_size_asks.clear();
        g_zone_null = true;
        g_zone.clear();
        g_zone_calls = 0;
        g_frame_done.clear();
        g_rc.clear();
        g_rc_idr_result = 0;
    }
    VencBufferCache = 0;
    FrameBufRecycle = 0;
    reset_mmz_records();
    reset_vgs_peers();
}
}  // namespace vxk

extern "C" {

// Tables are filled before any module is registered, so each module's table is complete when it is
// handed over.
void vxk_peers_register(void) {
    fill_tables();
    CMPI_RegisterModule(&g_mod_vb);
    CMPI_RegisterModule(&g_mod_sys);
    CMPI_RegisterModule(&g_mod_venc);
    CMPI_RegisterModule(&g_mod_rc);
    CMPI_RegisterModule(&g_mod_vedu);
    CMPI_RegisterModule(vxk::vpss_module());
}
// Removes the modules in the reverse of the order vxk_peers_register adds them.
void vxk_peers_unregister(void) {
    CMPI_UnRegisterModule(VX_ID_VPSS);
    CMPI_UnRegisterModule(VX_ID_VEDU);
    CMPI_UnRegisterModule(VX_ID_RC);
    CMPI_UnRegisterModule(VX_ID_VENC);
    CMPI_UnRegisterModule(VX_ID_SYS);
    CMPI_UnRegisterModule(VX_ID_VB);
}
// Registers or removes only the encode-engine module, leaving the others as they are.
void vxk_engine_register(int present) {
    fill_tables();
    if (present)
        CMPI_RegisterModule(&g_mod_vedu);
    else
        CMPI_UnRegisterModule(VX_ID_VEDU);
}

int vxk_vb_pools(void) {
    std::lock_guard<std::mutex> g(g_m);
    return static_cast<int>(g_pools.size());
}
// The string lives in the pool and is valid until the pool is destroyed; the zone lookup below
// behaves the same way.
const char* vxk_vb_pool_name(VX_U32 id) {
    std::lock_guard<std::mutex> g(g_m);
    pool* p = find_pool(id);
    return p ? p->name.c_str() : nullptr;
}
const char* vxk_vb_pool_zone(VX_U32 id) {
    std::lock_guard<std::mutex> g(g_m);
    pool* p = find_pool(id);
    return p ? p->zone.c_str() : nullptr;
}
// -1 for an unknown pool, otherwise 0 or the block's user count.
int vxk_vb_pool_uses(VX_U32 id) {
    std::lock_guard<std::mutex> g(g_m);
    pool* p = find_pool(id);
    return p ? p->uses : -1;
}
// The pool has a null zone, recorded as "(null)", and is marked as a user pool after creation;
// failure gives VB_INVALID_HANDLE.
VX_U32 vxk_vb_create_user_pool(VX_U32 size) {
    VX_U32 id = VB_INVALID_HANDLE;
    if (VB_CreatePool(&id, 1, size, nullptr, "user", 0) != 0) return VB_INVALID_HANDLE;
    std::lock_guard<std::mutex> g(g_m);
    g_pools[id].user = true;
    return id;
}
// The n-th size asked of VB_GetBlkBySize, or 0 when n is out of range.
VX_U32 vxk_vb_by_size_ask(int n) {
    std::lock_guard<std::mutex> g(g_m);
    return n >= 0 && n < static_cast<int>(g_by_size_asks.size()) ? g_by_size_asks[static_cast<size_t>(n)] : 0;
}
int vxk_vb_create_calls(void) {
    std::lock_guard<std::mutex> g(g_m);
    return static_cast<int>(g_create_zones.size());
}
const char* vxk_vb_create_zone(int n) {
    std::lock_guard<std::mutex> g(g_m);
    return n >= 0 && static_cast<size_t>(n) < g_create_zones.size() ? g_create_zones[static_cast<size_t>(n)].c_str()
                                                                     : nullptr;
}

// A null name makes SYS_GetMmzName return null; any string, even an empty one, gives a non-null
// pointer.
void vxk_sys_set_zone_name(const char* name) {
    std::lock_guard<std::mutex> g(g_m);
    g_zone_null = name == nullptr;
    g_zone = name ? name : "";
}
int vxk_sys_mmz_name_calls(void) {
    std::lock_guard<std::mutex> g(g_m);
    return g_zone_calls;
}

// 0 for a channel that never reported a frame.
int vxk_venc_frame_done(int chn) {
    std::lock_guard<std::mutex> g(g_m);
    auto it = g_frame_done.find(chn);
    return it == g_frame_done.end() ? 0 : it->second;
}

// add is later written to dec[0] and idr to dec[1] by RC_StartFrame.
void vxk_rc_push_decision(int chn, VX_U32 add, VX_U32 idr) {
    std::lock_guard<std::mutex> g(g_m);
    g_rc[chn].decisions.emplace_back(add, idr);
}
// v goes to verdict word 0 and w2 to word 2 in RC_EndFrame.
void vxk_rc_push_verdict(int chn, VX_U32 v, VX_U32 w2) {
    std::lock_guard<std::mutex> g(g_m);
    g_rc[chn].verdicts.emplace_back(v, w2);
}
void vxk_rc_set_request_idr_result(VX_S32 r) {
    std::lock_guard<std::mutex> g(g_m);
    g_rc_idr_result = r;
}
void vxk_rc_set_slice_qp(int chn, VX_U32 qp) {
    std::lock_guard<std::mutex> g(g_m);
    g_rc[chn].slice_qp = qp;
}
// op is one of "start", "config", "read", "end" or "idr"; an unknown channel gives 0 without
// creating it.
int vxk_rc_calls(const char* op, int chn) {
    std::lock_guard<std::mutex> g(g_m);
    auto it = g_rc.find(chn);
    if (it == g_rc.end()) return 0;
    auto c = it->second.calls.find(op);
    return c == it->second.calls.end() ? 0 : c->second;
}
// words must hold six values. A channel not yet used is created here and reports zeros and a null
// picture.
void vxk_rc_last_start(int chn, VX_U32 words[6], const void** picture) {
    std::lock_guard<std::mutex> g(g_m);
    auto& c = g_rc[chn];
    std::memcpy(words, c.last_start, sizeof c.last_start);
    if (picture) *picture = c.last_picture;
}
// -1 until RC_EndFrame has run on the channel.
int vxk_rc_last_end_status(int chn) {
    std::lock_guard<std::mutex> g(g_m);
    return g_rc[chn].last_status;
}

}  // extern "C"
