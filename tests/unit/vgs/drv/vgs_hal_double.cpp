#include "vgs_hal_double.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "vgs_drv_comm.h"
#include "vgs_harness.h"
#include "vx_osal_platform.h"
#include "vxk_standin.h"

// 1 means the engine is held in reset. VGS_DRV_Reset sets it and VGS_DRV_AbolishReset clears it.
VX_U32 g_bVgsReset = 1;

namespace {
std::mutex g_m;
// The interrupt status that every read returns until set_status changes it.
VX_U32 g_status = 1;
// -1 means the node id read reports the id of the last walked node.
int g_node_id = -1;
// 0 lets the split count follow the width.
int g_stripes = 0;
int g_starts = 0, g_abolish = 0, g_resets = 0, g_clears = 0, g_set_reg = 0;
std::vector<hal_double::Walked> g_last;

// memcpy reads 4 bytes at any offset without assuming alignment.
VX_U32 word(const void* image, VX_U32 off) {
    VX_U32 v;
    std::memcpy(&v, static_cast<const char*>(image) + off, 4);
    return v;
}
void put(void* image, VX_U32 off, VX_U32 v) { std::memcpy(static_cast<char*>(image) + off, &v, 4); }
}  // namespace

namespace hal_double {

void reset() {
    std::lock_guard<std::mutex> g(g_m);
    g_status = 1;
    g_node_id = -1;
    g_stripes = 0;
    vgs_irq = VXK_VGS_IRQ;
    g_starts = g_abolish = g_resets = g_clears = g_set_reg = 0;
    g_last.clear();
    g_bVgsReset = 1;
}
void set_status(VX_U32 s) {
    std::lock_guard<std::mutex> g(g_m);
    g_status = s;
}
void set_node_id(int id) {
    std::lock_guard<std::mutex> g(g_m);
    g_node_id = id;
}
void set_stripes(int n) {
    std::lock_guard<std::mutex> g(g_m);
    g_stripes = n;
}
int starts() {
    std::lock_guard<std::mutex> g(g_m);
    return g_starts;
}
std::vector<Walked> last_list() {
    std::lock_guard<std::mutex> g(g_m);
    return g_last;
}
int abolish_resets() {
    std::lock_guard<std::mutex> g(g_m);
    return g_abolish;
}
int resets() {
    std::lock_guard<std::mutex> g(g_m);
    return g_resets;
}
int clears() {
    std::lock_guard<std::mutex> g(g_m);
    return g_clears;
}
int set_reg_calls() {
    std::lock_guard<std::mutex> g(g_m);
    return g_set_reg;
}
void raise_irq() { EXPECT_EQ(vxk_irq_raise(static_cast<int>(vgs_irq)), 1); }
}  // namespace hal_double

void vgs_test_layer_reset() { hal_double::reset(); }

extern "C" {

VX_VOID VGS_DrvInitDefaultRegs(VX_VOID* image) {
    // Marks the image so a test sees that every node got its defaults.
    put(image, 0, 0xDEF0u);
}
VX_VOID VGS_HAL_PrintRegStatus(VX_U32 id) { osal_printk("register dump of engine %u\n", id); }
VX_S32 VGS_HAL_Open(VX_VOID) { return 0; }
VX_S32 VGS_HAL_Close(VX_VOID) { return 0; }
VX_VOID VGS_HAL_SetNodeID(VX_VOID* image, VX_U32 id) { put(image, 0x0F4, id); }
VX_VOID VGS_HAL_SetMask(VX_VOID* image, VX_U32 mask) { put(image, 0x0FC, mask); }
VX_VOID VGS_HAL_SetNext(VX_VOID* image, VX_U32 next) { put(image, 0x2FC, next); }
VX_VOID VGS_HAL_Start(VX_U32, VX_U32 first, VX_U32, VX_U32*) {
    // Walks the list as the engine would; called with the driver's lock held.
    std::vector<hal_double::Walked> list;
    // The walk stops at a zero next address, at an address that does not map, or after 1000 nodes,
    // so a looped list still ends. It reads the images before taking the mutex.
    for (VX_U32 phys = first; phys != 0 && list.size() < 1000;) {
        void* image = vxk_mmz_phys_to_virt(phys);
        if (!image) break;
        hal_double::Walked w{phys, word(image, 0x0F4), word(image, 0x0FC), word(image, 0x2FC)};
        list.push_back(w);
        phys = w.next;
    }
    std::lock_guard<std::mutex> g(g_m);
    ++g_starts;
    g_last = list;
}
VX_VOID VGS_HAL_GetIntStatus(VX_U32, VX_U32* status) {
    std::lock_guard<std::mutex> g(g_m);
    *status = g_status;
}
VX_VOID VGS_HAL_ClrInt(VX_U32) {
    std::lock_guard<std::mutex> g(g_m);
    ++g_clears;
}
VX_VOID VGS_HAL_GetNodeID(VX_U32, VX_U32* id) {
    std::lock_guard<std::mutex> g(g_m);
    *id = g_node_id >= 0 ? static_cast<VX_U32>(g_node_id) : (g_last.empty() ? 0 : g_last.back().id);
}
VX_VOID VGS_HAL_SetOutstanding(VX_U32, VX_U32) {}

VX_S32 VGS_DRV_Reset(VX_VOID) {
    std::lock_guard<std::mutex> g(g_m);
    ++g_resets;
    g_bVgsReset = 1;
    return 0;
}
VX_S32 VGS_DRV_AbolishReset(VX_VOID) {
    std::lock_guard<std::mutex> g(g_m);
    ++g_abolish;
    g_bVgsReset = 0;
    return 0;
}
// The interrupt line as the register layer will install it; tests raise it with
// vxk_irq_raise(vgs_irq).
VX_S32 VGS_DRV_RequestIrq(VGS_IRQ_HANDLER h) {
    // The handler itself serves as the device id. VGS_DRV_FreetIrq frees with VGS_DrvCommIrqProc
    // as the id, which matches only when that handler was the one installed.
    return osal_request_irq(vgs_irq, h, nullptr, "VGS0", reinterpret_cast<void*>(h)) == 0 ? 0 : -1;
}
VX_S32 VGS_DRV_FreetIrq(VX_VOID) {
    osal_free_irq(vgs_irq, reinterpret_cast<void*>(VGS_DrvCommIrqProc));
    return 0;
}
VX_S32 VGS_DrvGetDciCoef(VX_U32* addr) {
    *addr = 0x5A5A0000u;
    return 0;
}

VX_S32 VGS_DrvCommConvertTaskInfo(VX_U32, const VgsTaskNode* task, VgsDrvTask* drv) {
    VgsHalHwInfo* hw = &drv->stHwInfo;
    std::memset(hw, 0, sizeof *hw);
    hw->pstCurPic = &task->stTask.stImgIn.stVFrame;
    hw->pstOutPic = &task->stTask.stImgOut.stVFrame;
    // Sizes are rounded down to even: a 1921-wide input gives 1920.
    hw->u32ProcWidth = hw->u32SclInWidth = task->stTask.stImgIn.stVFrame.u32Width & ~1u;
    hw->u32ProcHeight = hw->u32SclInHeight = task->stTask.stImgIn.stVFrame.u32Height & ~1u;
    hw->u32OutWidth = task->stTask.stImgOut.stVFrame.u32Width;
    hw->u32OutHeight = task->stTask.stImgOut.stVFrame.u32Height;
    drv->enTaskType = task->enTaskType;
    drv->u32Engine = 0;
    return 0;
}
VX_U32 VGS_DRV_IsNeedScale(const VgsHalHwInfo*) { return 1; }
VX_U32 VGS_DRV_IsNeedSplit(const VgsHalHwInfo* hw) { return hw->u32ProcWidth > 2048 ? 1 : 0; }
VX_VOID VGS_DRV_SplitTask(const VgsHalHwInfo* hw, const VgsSclCfg*, VgsSplitOut* out) {
    std::lock_guard<std::mutex> g(g_m);
    // A forced count wins. Otherwise the width is rounded up to whole 2048 stripes: 4096 gives 2
    // and 4098 gives 3.
    out->node_num = g_stripes ? g_stripes : static_cast<VX_S32>((hw->u32ProcWidth + 2047) / 2048);
}
VX_U32 GenSclCfg(VX_U32, VX_U32, VX_U32, VX_U32, VX_U32, VX_U32, VX_U32, VX_U32, VgsSclCfg* cfg, VX_U32) {
    // Both luma steps get the same fixed value, and the call always succeeds.
    cfg->u32HLumaStep = cfg->u32HLumaStep2 = 0x100000;
    return 0;
}
VX_S32 VGS_DRV_SetVgsReg(VX_VOID* image, const VgsHalHwInfo*, VX_U32, const VgsSclCfg*, VX_U32, VX_U32,
                         const VgsSplitOut*, VX_S32 stripe) {
    // Writes the stripe index into the node image, so a test can tell which stripe each node was
    // set up for.
    put(image, 0x008, static_cast<VX_U32>(stripe));
    std::lock_guard<std::mutex> g(g_m);
    ++g_set_reg;
    return 0;
}

}  // extern "C"
