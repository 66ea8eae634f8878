// The kernel stand-in's own rules, which the driver's tests rely on: sleeping with a
// spin lock held or on the interrupt path aborts, a lock is never taken twice, a
// wrong media-memory address fails loudly, and injection counts calls.
#include <gtest/gtest.h>

#include "vxk_standin.h"

namespace {

// Each EXPECT_DEATH block runs in a child process, so the locks it takes never reach the parent;
// the parent then checks that one irqsave/irqrestore pair moves the spin depth from 1 back to 0.
TEST(KernelStandinDeathTest, SleepingUnderSpinLockAborts) {
    osal_spinlock_t l{};
    ASSERT_EQ(osal_spin_lock_init(&l), 0);
    EXPECT_DEATH(
        {
            unsigned long f;
            osal_spin_lock_irqsave(&l, &f);
            osal_kmalloc(16, 0);
        },
        "osal_kmalloc may sleep but is called with a spin lock held");
    EXPECT_DEATH(
        {
            unsigned long f;
            osal_spin_lock_irqsave(&l, &f);
            osal_spin_lock_irqsave(&l, &f);
        },
        "spin lock taken twice");
    // vxk_irq_enter puts the child on the interrupt path, so a media-memory allocation there must
    // abort.
    EXPECT_DEATH(
        {
            vxk_irq_enter();
            VX_U32 phys;
            void* v;
            CMPI_MmzMallocCached(nullptr, "x", &phys, &v, 64);
        },
        "called in interrupt context");
    unsigned long f;
    osal_spin_lock_irqsave(&l, &f);
    EXPECT_EQ(vxk_spin_depth(), 1);
    osal_spin_unlock_irqrestore(&l, &f);
    EXPECT_EQ(vxk_spin_depth(), 0);
    osal_spin_lock_destory(&l);
}

// Addresses inside a block translate with the same offset, for example phys + 100 to virt + 100.
// Freeing at an interior address aborts, and so does flushing 8192 bytes of a 4096-byte block.
TEST(KernelStandinDeathTest, WrongMediaAddressFailsLoudly) {
    VX_U32 phys;
    void* virt;
    ASSERT_EQ(CMPI_MmzMallocNocache(nullptr, "blk", &phys, &virt, 4096), 0);
    EXPECT_LT(reinterpret_cast<uintptr_t>(virt), uintptr_t(1) << 32) << "kernel addresses fit 32 bits";
    EXPECT_EQ(vxk_mmz_phys_to_virt(phys + 100), static_cast<char*>(virt) + 100);
    EXPECT_DEATH(CMPI_MmzFree(phys + 64, virt), "unknown physical address");
    EXPECT_DEATH(vxl_mmb_flush_dcache_byaddr(virt, phys, 8192), "range outside an allocated block");
    CMPI_MmzFree(phys, virt);
}

// With the arguments 2 and 1, the calls here show the first two allocations succeeding, the third
// failing and the fourth succeeding again. The call counter includes the failed call, giving 4.
TEST(KernelStandin, InjectionSkipsThenFails) {
    vxk_reset();
    vxk_inject("kmalloc", 2, 1);
    void* a = osal_kmalloc(8, 0);
    void* b = osal_kmalloc(8, 0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(osal_kmalloc(8, 0), nullptr);
    void* c = osal_kmalloc(8, 0);
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(vxk_calls("kmalloc"), 4);
    osal_kfree(a);
    osal_kfree(b);
    osal_kfree(c);
}

// The pool holds one 8192-byte block, so a second get fails. Taking the block and adding a user at
// interior offset 4000 give 2 uses, and offset 8192 lies past the block. Destroy is refused until
// two subs, at the start and at offset 64, release both uses.
TEST(KernelStandin, VideoBufferPoolsCountUsesAtInteriorAddresses) {
    vxk_reset();
    vxk_peers_register();
    auto vb = CMPI_GetModuleFuncById(VX_ID_VB);
    VX_U32 pool = 0;
    ASSERT_EQ(reinterpret_cast<FN_VB_CreatePool>(vb[VB_SLOT_CREATE_POOL])(&pool, 1, 8192, nullptr, "p", 0), 0);
    VX_U32 h = reinterpret_cast<FN_VB_GetBlkFromPool>(vb[VB_SLOT_GET_BLK_FROM_POOL])(pool, 6);
    ASSERT_NE(h, VB_INVALID_HANDLE);
    EXPECT_EQ(reinterpret_cast<FN_VB_GetBlkFromPool>(vb[VB_SLOT_GET_BLK_FROM_POOL])(pool, 6), VB_INVALID_HANDLE);
    VX_U32 phys = reinterpret_cast<FN_VB_HandleToU32>(vb[VB_SLOT_HANDLE_TO_PHYS])(h);
    auto add = reinterpret_cast<FN_VB_User>(vb[VB_SLOT_ADD_USER]);
    auto sub = reinterpret_cast<FN_VB_User>(vb[VB_SLOT_SUB_USER]);
    EXPECT_EQ(add(pool, phys + 4000, 6), 0);
    EXPECT_EQ(vxk_vb_pool_uses(pool), 2);
    EXPECT_EQ(add(pool, phys + 8192, 6), -1) << "past the block";
    EXPECT_EQ(reinterpret_cast<FN_VB_DestroyPool>(vb[VB_SLOT_DESTROY_POOL])(pool), -1) << "a block in use";
    EXPECT_EQ(sub(pool, phys, 6), 0);
    EXPECT_EQ(sub(pool, phys + 64, 6), 0);
    EXPECT_EQ(reinterpret_cast<FN_VB_DestroyPool>(vb[VB_SLOT_DESTROY_POOL])(pool), 0);
    vxk_peers_unregister();
}

}  // namespace
