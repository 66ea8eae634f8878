// Media system start and stop, buffer-pool block sizes, memory zones.
#include <stdio.h>

#include "capture/comm_print.h"
#include "capture/vx88xxx_comm.h"

// Works out the buffer block size for one picture. Width and height are each rounded up to a
// multiple of align, then multiplied by 2 bytes per pixel for format 22 or by 1.5 for format 23.
// When compress is 1, a per-row extra is added. Example: 1920x1080, format 23, align 64 gives 1920
// x 1088 x 3 / 2 = 3133440, plus 1088 x 24 = 26112 with compress.
int32_t VX88XXX_COMM_SYS_CalcPicVbBlkSize(uint32_t width, uint32_t height, uint32_t pix_fmt, uint32_t align,
                                          uint32_t compress) {
    if (pix_fmt != 22 && pix_fmt != 23) {
        COMM_PRT("VX88XXX_COMM_SYS_CalcPicVbBlkSize", 34, "pixel format[%d] input failed!\n", pix_fmt);
        return -1;
    }
    if (align != 16 && align != 32 && align != 64) {
        COMM_PRT("VX88XXX_COMM_SYS_CalcPicVbBlkSize", 40, "system align width[%d] input failed!\n", align);
        return -1;
    }
    // A width of 704 is sized as 720, so a 704-wide picture gets the block of a 720-wide one.
    if (width == 704) width = 720;
    const uint32_t aw = (width + align - 1) / align * align;
    const uint32_t ah = (height + align - 1) / align * align;
    uint32_t size;
    if (pix_fmt == 22) {
        size = aw * ah * 2;
        if (compress == 1) size += ah * 32;
    } else {
        size = aw * ah * 3 / 2;
        if (compress == 1) size += ah * 24;
    }
    return static_cast<int32_t>(size);
}

// Clears whatever an earlier run left in the drivers; results ignored.
static int32_t sys_clear_all() {
    // Teardown order is media system, then every user's module pools, then every pool, then the
    // buffer layer; only the last call's result is returned.
    VX_MPI_SYS_Exit();
    for (uint32_t user = 0; user < VB_MAX_USER; ++user) VX_MPI_VB_ExitModPool(user);
    for (uint32_t pool = 0; pool < VB_MAX_POOLS; ++pool) VX_MPI_VB_DestroyPool(pool);
    return VX_MPI_VB_Exit();
}

int32_t VX88XXX_COMM_SYS_Init(const VB_POOL_CONF_S* conf) {
    // Clearing runs before the null check, so even a call with a null conf tears down what an
    // earlier run set up.
    sys_clear_all();
    if (!conf) {
        printf("[%s]-%d: ", "VX88XXX_COMM_SYS_Init", 171);
        puts("input parameter is null, it is invaild!");
        return -1;
    }
    // The buffer layer is configured and initialised before the media system. Any failing step
    // returns -1 without undoing the steps before it.
    if (VX_MPI_VB_SetConf(conf) != 0) {
        printf("[%s]-%d: ", "VX88XXX_COMM_SYS_Init", 178);
        puts("VX_MPI_VB_SetConf failed!");
        return -1;
    }
    if (VX_MPI_VB_Init() != 0) {
        printf("[%s]-%d: ", "VX88XXX_COMM_SYS_Init", 185);
        puts("VX_MPI_VB_Init failed!");
        return -1;
    }
    const VX_U32 sys_conf = 16;  // picture alignment width
    if (VX_MPI_SYS_SetConf(&sys_conf) != 0) {
        printf("[%s]-%d: ", "VX88XXX_COMM_SYS_Init", 193);
        puts("VX_MPI_SYS_SetConf failed");
        return -1;
    }
    if (VX_MPI_SYS_Init() != 0) {
        printf("[%s]-%d: ", "VX88XXX_COMM_SYS_Init", 200);
        puts("VX_MPI_SYS_Init failed!");
        return -1;
    }
    return 0;
}

int32_t VX88XXX_COMM_SYS_Exit() { return sys_clear_all(); }

// Passes a null zone name for decoder channels 0-63, process groups 0-255, encoder channels 0-127
// and display device 0. It stops with -1 at the first failure, leaving later entries unset.
int32_t VX88XXX_COMM_SYS_MemConfig() {
    struct kind {
        MOD_ID_E mod;
        int count;
        bool by_dev;
        int line;
    };
    // The last field is used only as the number printed in the diagnostic.
    static const kind kinds[] = {
        {VX_ID_VDEC, 64, false, 95}, {VX_ID_VPSS, 256, true, 112}, {VX_ID_VENC, 128, false, 128}, {VX_ID_VO, 1, false, 141}};
    for (const kind& k : kinds) {
        for (int i = 0; i < k.count; ++i) {
            // Process entries vary the device field (the group) and keep channel 0; the other
            // kinds keep device 0 and vary the channel.
            MPP_CHN_S chn = {k.mod, k.by_dev ? i : 0, k.by_dev ? 0 : i};
            if (VX_MPI_SYS_SetMemConf(&chn, nullptr) != 0) {
                COMM_PRT("VX88XXX_COMM_SYS_MemConfig", k.line, "VX_MPI_SYS_SetMemConf ERR !\n");
                return -1;
            }
        }
    }
    return 0;
}
