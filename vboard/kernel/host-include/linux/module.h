/* Host build of a kernel module's entry file: module_init and module_exit become
 * vxk_module_load and vxk_module_unload (vxk_standin_platform.h), which a test calls
 * as insmod and rmmod would. */
#ifndef VXK_HOST_LINUX_MODULE_H
#define VXK_HOST_LINUX_MODULE_H

#include "vx_osal_platform.h"
#include "vxk_standin_platform.h"

#define __init
#define __exit
/* Defines vxk_module_load, which runs the module's init function and hands its return value to the
   test. The trailing extern declaration takes the semicolon written after module_init(fn), so the
   expansion stays a valid file-scope declaration. */
#define module_init(fn)                                                                                                \
    int vxk_module_load(void)                                                                                          \
    {                                                                                                                  \
        return fn();                                                                                                   \
    }                                                                                                                  \
    extern int vxk_module_init_decl_
/* Defines vxk_module_unload, which runs the module's exit function. It ends in an extern
   declaration for the same reason: to take the trailing semicolon. */
#define module_exit(fn)                                                                                                \
    void vxk_module_unload(void)                                                                                       \
    {                                                                                                                  \
        fn();                                                                                                          \
    }                                                                                                                  \
    extern int vxk_module_exit_decl_
/* Keeps nothing of the license text. It only leaves a declaration that takes the semicolon. */
#define MODULE_LICENSE(text) extern int vxk_module_license_decl_
/* Drops the device table's type and name, so the host build records no table. */
#define MODULE_DEVICE_TABLE(type, table) extern int vxk_module_table_decl_

#endif
