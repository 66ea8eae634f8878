/* Kernel entry points, load parameters and the platform driver of vx8800_vgs.
 * The host builds it against the stand-in's module headers, so tests load the
 * module as insmod does and bind it to the board's platform device. */
#include <linux/module.h>
#include <linux/moduleparam.h>

#include "vgs.h"
#include "vx_osal_platform.h"

module_param(max_vgs_job, uint, S_IRUGO);
module_param(max_vgs_task, uint, S_IRUGO);
module_param(max_vgs_node, uint, S_IRUGO);
module_param(weight_threshold, uint, S_IRUGO);

static int vx88xx_vgs_probe(struct platform_device *pdev)
{
    struct resource *mem = osal_platform_get_resource(pdev, IORESOURCE_MEM, 0);
    void *base = devm_ioremap_resource(&pdev->dev, mem);

    if (IS_ERR(base)) {
        return PTR_ERR(base);
    }
    pVgsReg[0] = base;
    vgs_irq = osal_platform_get_irq(pdev, 0);
    if (vgs_irq == 0) {
        dev_err(&pdev->dev, "cannot find vgs IRQ\n");
    }
    /* A failed load is reported by the load itself; the device stays bound. */
    (void)VGS_ModInit();
    return 0;
}

static int vx88xx_vgs_remove(struct platform_device *pdev)
{
    (void)pdev;
    VGS_ModExit();
    pVgsReg[0] = NULL;
    return 0;
}

static const struct of_device_id vx88xx_vgs_match[] = {
    {.compatible = "vexalon,vx88xx_vgs"},
    {},
};
MODULE_DEVICE_TABLE(of, vx88xx_vgs_match);

static struct platform_driver vx88xx_vgs_driver = {
    .probe = vx88xx_vgs_probe,
    .remove = vx88xx_vgs_remove,
    .driver = {.name = "vx88xx_vgs", .of_match_table = vx88xx_vgs_match},
};

static int __init vgs_mod_init(void)
{
    return osal_platform_driver_register(&vx88xx_vgs_driver);
}

static void __exit vgs_mod_exit(void)
{
    osal_platform_driver_unregister(&vx88xx_vgs_driver);
}

module_init(vgs_mod_init);
module_exit(vgs_mod_exit);
MODULE_LICENSE("Proprietary");
