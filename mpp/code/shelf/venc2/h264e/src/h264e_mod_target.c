/* Kernel entry points and load parameters of vx8800_h264e. Built only by the
 * device's kernel build; host tests set the parameters before H264E_ModInit. */
#include <linux/module.h>
#include <linux/moduleparam.h>

#include "h264e.h"

module_param(H264eOneStreamBuffer, uint, S_IRUGO);
module_param(H264eVBSource, uint, S_IRUGO);
module_param(H264eRcnEqualRef, uint, S_IRUGO);
module_param(H264eMiniBufMode, uint, S_IRUGO);
module_param(H264ePowerSaveEn, uint, S_IRUGO);

static int __init h264e_mod_init(void)
{
    return H264E_ModInit();
}

static void __exit h264e_mod_exit(void)
{
    H264E_ModExit();
}

module_init(h264e_mod_init);
module_exit(h264e_mod_exit);
MODULE_LICENSE("Proprietary");
