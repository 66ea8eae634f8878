#include "capture/nosig_picture.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <vector>

#include "mpi_sys.h"
#include "mpi_vi.h"
#include "mpi_vb.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr uint32_t kLumaBytes = kWidth * kHeight;         // 921600
constexpr uint32_t kPlaneBytes = kLumaBytes / 4;          // 230400 each of U and V
constexpr uint32_t kBlockBytes = kWidth * kHeight * 3 / 2;  // 1382400
const char* const kFile = "nosig.yuv";

// 0 while no picture is held (no valid block handle is 0). The timer thread
// reads it to decide whether enabling may reach the library.
std::atomic<uint32_t> g_handle{0};
VIDEO_FRAME_INFO_S g_frame;

int capture_channel(int group) { return 8 * (3 - group); }

void frame_build(uint32_t phys, uint8_t* virt, uint32_t pool) {
    memset(&g_frame, 0, sizeof g_frame);
    VIDEO_FRAME_S& f = g_frame.stVFrame;
    f.u32Width = kWidth;
    f.u32Height = kHeight;
    f.enField = 4;
    f.enPixelFormat = 23;
    const uint32_t offsets[3] = {0, kLumaBytes, kLumaBytes + kPlaneBytes};
    for (int i = 0; i < 3; ++i) {
        f.u32PhyAddr[i] = phys + offsets[i];
        f.pVirAddr[i] = virt + offsets[i];
        f.u32Stride[i] = kWidth;
    }
    g_frame.u32PoolId = pool;
}

// Reads the planes row by row into the block: Y at stride 1280, then U and V
// at stride 640 one after the other. A short file is finished in black, so a
// truncated picture still shows without stale memory beneath it.
void file_read(FILE* f, uint8_t* block) {
    uint32_t got = 0;
    bool short_read = false;
    auto rows = [&](uint8_t* dst, uint32_t count, uint32_t len) {
        for (uint32_t r = 0; r < count && !short_read; ++r) {
            size_t n = fread(dst + r * len, 1, len, f);
            got += static_cast<uint32_t>(n);
            if (n != len) short_read = true;
        }
    };
    rows(block, kHeight, kWidth);
    rows(block + kLumaBytes, kHeight / 2, kWidth / 2);
    rows(block + kLumaBytes + kPlaneBytes, kHeight / 2, kWidth / 2);
    if (!short_read) return;
    printf("%s: short read, %u of %u bytes; the rest is black\n", kFile, got, kBlockBytes);
    if (got < kLumaBytes) {
        memset(block + got, 0x10, kLumaBytes - got);
        got = kLumaBytes;
    }
    memset(block + got, 0x80, kBlockBytes - got);
}

// Everything after a block was taken: on failure the block goes back at once,
// so nothing points into a released block and the next start loads again.
int block_fill(FILE* f, VB_BLOCK block) {
    const uint32_t phys = VX_MPI_VB_GetBlockPhysAddr(block);
    if (phys == 0) return -1;
    auto* virt = static_cast<uint8_t*>(VX_MPI_SYS_Mmap(phys, kBlockBytes));
    if (!virt) return -1;
    const VB_POOL pool = VX_MPI_VB_GetBlockPoolId(block);
    if (pool == VB_INVALID_POOLID) {
        VX_MPI_SYS_Munmap(virt, kBlockBytes);
        return -1;
    }
    printf("pool id:%d, phyAddr:%x,virAddr:%x\n", static_cast<int>(pool), phys,
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(virt)));
    frame_build(phys, virt, pool);
    file_read(f, virt);
    std::vector<uint8_t> u(virt + kLumaBytes, virt + kLumaBytes + kPlaneBytes);
    std::vector<uint8_t> v(virt + kLumaBytes + kPlaneBytes, virt + kBlockBytes);
    nosig_interleave_chroma(u.data(), v.data(), virt + kLumaBytes, kPlaneBytes);
    VX_MPI_SYS_Munmap(virt, kBlockBytes);
    return 0;
}

}  // namespace

void nosig_interleave_chroma(const uint8_t* u, const uint8_t* v, uint8_t* out, uint32_t pairs) {
    for (uint32_t i = 0; i < pairs; ++i) {
        out[2 * i] = v[i];
        out[2 * i + 1] = u[i];
    }
}

const VIDEO_FRAME_INFO_S& nosig_frame() { return g_frame; }

int nosig_picture_load() {
    if (g_handle.load() != 0) return 0;
    FILE* f = plat_fopen(kFile, "rb");
    if (!f) {
        printf("open file -> %s fail\n", kFile);
        return -1;
    }
    const VB_BLOCK block = VX_MPI_VB_GetBlock(VB_INVALID_POOLID, kBlockBytes, nullptr);
    if (block == VB_INVALID_HANDLE) {
        printf("VX_MPI_VB_GetBlock err! size:%d\n", static_cast<int>(kBlockBytes));
        fclose(f);
        return -1;
    }
    const int ret = block_fill(f, block);
    fclose(f);
    if (ret != 0) {
        memset(&g_frame, 0, sizeof g_frame);
        VX_MPI_VB_ReleaseBlock(block);
        return -1;
    }
    g_handle = block;
    return 0;
}

void nosig_picture_release() {
    const uint32_t block = g_handle.exchange(0);
    if (block == 0) return;
    VX_MPI_VB_ReleaseBlock(block);
    memset(&g_frame, 0, sizeof g_frame);
}

int nosig_set_user_pic(int group) {
    if (g_handle.load() == 0) return -1;
    VI_USERPIC_ATTR_S attr;
    memset(&attr, 0, sizeof attr);
    attr.u32Word0 = 1;
    attr.u32Word1 = 0;
    attr.stFrame = g_frame;
    return VX_MPI_VI_SetUserPic(capture_channel(group), &attr) == 0 ? 0 : -1;
}

int nosig_enable_user_pic(int group) {
    if (g_handle.load() == 0) return -1;
    return VX_MPI_VI_EnableUserPic(capture_channel(group));
}

int nosig_disable_user_pic(int group) { return VX_MPI_VI_DisableUserPic(capture_channel(group)); }
