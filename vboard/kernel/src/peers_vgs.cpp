// The peers' services only the video graphics driver uses: VB use counts per user,
// the system module's engine clock/reset control and coefficient tables, and the
// video process module's task submission. None of them sleeps: the driver calls
// them under its spin lock and from its interrupt handler.
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "standin_internal.h"
#include "vx_peer_vgs.h"
#include "vxk_standin.h"
#include "vxk_standin_platform.h"

namespace {

// One lock guards every table and counter below; the services hold it only around short copies and
// never while calling out.
std::mutex g_m;

// An entry appears at zero on its first touch and stays until vb_pool_gone or a reset removes it.
std::map<std::pair<VX_U32, VX_U32>, int> g_user_uses;  // (pool, user) -> uses
int g_underflows = 0;

// One record per successful control call: module id, device id, channel id, command and the
// value's first word, which are the 20 bytes vxk_sys_drv_ctrl_call hands out.
std::vector<std::array<VX_U32, 5>> g_ctrl;
// The last value seen for the clock and reset commands, as 0 or 1; the engine checks both before
// it runs a list.
int g_clock = 0, g_reset = 0;
// Whether the DCI coefficient slot is filled; it is read when the table is filled and when a test
// changes it.
bool g_dci_slot = true;
int g_scl_calls = 0;
VX_U32 g_scl_mode = 0;
VX_U32 g_scl_ratios[4] = {};
std::vector<std::array<VX_U32, VPSS_VGS_TASK_WORDS>> g_vpss;

// An injected failure returns before anything is recorded, so a failed call leaves no trace in the
// log or in the clock and reset state. Any nonzero value counts as on.
VX_S32 SYS_DrvCtrl(const VX_MPP_CHN_S* chn, VX_U32 cmd, VX_VOID* value) {
    if (vxk::should_fail("sys_drv_ctrl")) return -1;
    VX_U32 v;
    std::memcpy(&v, value, sizeof v);
    std::lock_guard<std::mutex> g(g_m);
    g_ctrl.push_back({static_cast<VX_U32>(chn->enModId), static_cast<VX_U32>(chn->s32DevId),
                      static_cast<VX_U32>(chn->s32ChnId), cmd, v});
    if (cmd == SYS_DRV_CTRL_CLOCK) g_clock = v ? 1 : 0;
    if (cmd == SYS_DRV_CTRL_RESET) g_reset = v ? 1 : 0;
    return 0;
}

VX_S32 SYS_GetDciCoef(VX_U32, VX_U32* phys) {
    if (vxk::should_fail("sys_get_dci_coef")) return -1;
    *phys = VXK_DCI_COEF_PHYS;
    return 0;
}

// Each of the four coefficient words is the table base plus 0x1000 per mode plus 0x100 per index,
// so mode 2 with index 3 gives base + 0x2300. The mode and the four ratio words are kept for the
// queries below.
VX_S32 SYS_GetSclCoef(VX_U32, VX_U32 mode, const VX_VOID* ratios, VX_VOID* coef) {
    VX_U32 words[4];
    for (VX_U32 i = 0; i < 4; ++i) words[i] = VXK_SCL_COEF_PHYS + mode * 0x1000u + i * 0x100u;
    std::memcpy(coef, words, sizeof words);
    std::lock_guard<std::mutex> g(g_m);
    ++g_scl_calls;
    g_scl_mode = mode;
    std::memcpy(g_scl_ratios, ratios, sizeof g_scl_ratios);
    return 0;
}

// Copies the task's words at once, so the caller's buffer can be reused as soon as this returns.
VX_S32 VPSS_SubmitVgsTask(const VX_VOID* task) {
    std::array<VX_U32, VPSS_VGS_TASK_WORDS> w;
    std::memcpy(w.data(), task, sizeof(VX_U32) * VPSS_VGS_TASK_WORDS);
    std::lock_guard<std::mutex> g(g_m);
    g_vpss.push_back(w);
    return 0;
}

VX_EXPORT_FN g_vpss_funcs[VPSS_SLOT_COUNT];
MediaModule g_mod_vpss;
// Kept so that vxk_sys_set_dci_slot can fill or empty the slot after the table was handed out.
VX_EXPORT_FN* g_sys_table = nullptr;

}  // namespace

namespace vxk {

// A change that would take the count below zero is refused: the count stays as it is and the
// underflow counter rises. With 1 use held, delta -2 is refused while -1 leaves 0.
bool vb_user_count(VX_U32 pool, VX_U32 user, int delta) {
    std::lock_guard<std::mutex> g(g_m);
    int& n = g_user_uses[{pool, user}];
    if (n + delta < 0) {
        ++g_underflows;
        std::fprintf(stderr, "vb stand-in: user %u gives back a block of pool %u it does not hold\n", user,
                     pool);
        return false;
    }
    n += delta;
    return true;
}

// Erase returns the next iterator, so all entries of the pool are removed in one pass without
// breaking the loop.
void vb_pool_gone(VX_U32 pool) {
    std::lock_guard<std::mutex> g(g_m);
    for (auto it = g_user_uses.begin(); it != g_user_uses.end();) {
        it = it->first.first == pool ? g_user_uses.erase(it) : std::next(it);
    }
}

void fill_vgs_peer_slots(VX_EXPORT_FN* sys) {
    g_sys_table = sys;
    sys[SYS_SLOT_DRV_CTRL] = reinterpret_cast<VX_EXPORT_FN>(&SYS_DrvCtrl);
    {
        std::lock_guard<std::mutex> g(g_m);
        // Read under the lock because vxk_sys_set_dci_slot may change the flag from another
        // thread.
        sys[SYS_SLOT_GET_DCI_COEF] = g_dci_slot ? reinterpret_cast<VX_EXPORT_FN>(&SYS_GetDciCoef) : nullptr;
    }
    sys[SYS_SLOT_GET_SCL_COEF] = reinterpret_cast<VX_EXPORT_FN>(&SYS_GetSclCoef);
    g_vpss_funcs[VPSS_SLOT_SUBMIT_VGS_TASK] = reinterpret_cast<VX_EXPORT_FN>(&VPSS_SubmitVgsTask);
    // The module descriptor is rebuilt from zero on each call, naming the VPSS module and pointing
    // at its export table.
    std::memset(&g_mod_vpss, 0, sizeof g_mod_vpss);
    std::snprintf(g_mod_vpss.aModName, sizeof g_mod_vpss.aModName, "vpss");
    g_mod_vpss.enModId = VX_ID_VPSS;
    g_mod_vpss.pstExportFuncs = g_vpss_funcs;
}

MediaModule* vpss_module() {
    return &g_mod_vpss;
}

// The clock and reset flags go back to 0 (off, not asserted) and the DCI slot to present.
void reset_vgs_peers() {
    std::lock_guard<std::mutex> g(g_m);
    g_user_uses.clear();
    g_underflows = 0;
    g_ctrl.clear();
    g_clock = g_reset = 0;
    g_dci_slot = true;
    g_scl_calls = 0;
    g_scl_mode = 0;
    g_vpss.clear();
}

}  // namespace vxk

extern "C" {

// Looks up without inserting, so a query never creates an entry.
int vxk_vb_user_uses(VX_U32 pool, VX_U32 user) {
    std::lock_guard<std::mutex> g(g_m);
    auto it = g_user_uses.find({pool, user});
    return it == g_user_uses.end() ? 0 : it->second;
}
int vxk_vb_underflows(void) {
    std::lock_guard<std::mutex> g(g_m);
    return g_underflows;
}
int vxk_sys_drv_ctrl_calls(void) {
    std::lock_guard<std::mutex> g(g_m);
    return static_cast<int>(g_ctrl.size());
}
// Any n outside the recorded calls yields an all-zero record.
void vxk_sys_drv_ctrl_call(int n, VX_U32 rec[5]) {
    std::lock_guard<std::mutex> g(g_m);
    std::memset(rec, 0, 5 * sizeof(VX_U32));
    if (n >= 0 && static_cast<size_t>(n) < g_ctrl.size())
        std::memcpy(rec, g_ctrl[static_cast<size_t>(n)].data(), 20);
}
int vxk_sys_clock_on(void) {
    std::lock_guard<std::mutex> g(g_m);
    return g_clock;
}
int vxk_sys_reset_asserted(void) {
    std::lock_guard<std::mutex> g(g_m);
    return g_reset;
}
// Also patches the live table when fill_vgs_peer_slots has already run.
void vxk_sys_set_dci_slot(int present) {
    std::lock_guard<std::mutex> g(g_m);
    g_dci_slot = present != 0;
    if (g_sys_table) {
        g_sys_table[SYS_SLOT_GET_DCI_COEF] =
            g_dci_slot ? reinterpret_cast<VX_EXPORT_FN>(&SYS_GetDciCoef) : nullptr;
    }
}
int vxk_sys_scl_coef_calls(void) {
    std::lock_guard<std::mutex> g(g_m);
    return g_scl_calls;
}
void vxk_sys_scl_coef_last_ratios(VX_U32 ratios[4]) {
    std::lock_guard<std::mutex> g(g_m);
    std::memcpy(ratios, g_scl_ratios, sizeof g_scl_ratios);
}
VX_U32 vxk_sys_scl_coef_last_mode(void) {
    std::lock_guard<std::mutex> g(g_m);
    return g_scl_mode;
}
int vxk_vpss_submits(void) {
    std::lock_guard<std::mutex> g(g_m);
    return static_cast<int>(g_vpss.size());
}
// Gives zeros when n is outside the recorded submissions.
void vxk_vpss_submit(int n, VX_U32 words[13]) {
    std::lock_guard<std::mutex> g(g_m);
    std::memset(words, 0, sizeof(VX_U32) * VPSS_VGS_TASK_WORDS);
    if (n >= 0 && static_cast<size_t>(n) < g_vpss.size()) {
        std::memcpy(words, g_vpss[static_cast<size_t>(n)].data(), sizeof(VX_U32) * VPSS_VGS_TASK_WORDS);
    }
}

}  // extern "C"
