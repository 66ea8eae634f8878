/* Host build: a load parameter is a plain global the test sets before loading. */
#ifndef VXK_HOST_LINUX_MODULEPARAM_H
#define VXK_HOST_LINUX_MODULEPARAM_H

#define module_param(name, type, perm) extern __typeof__(name) name

#endif
