/* Additions of the kernel modules to the media platform's base types. */
#ifndef VX_KTYPE_H
#define VX_KTYPE_H

#include <stddef.h>
#include <stdint.h>

#include "vx_type.h"

typedef uint32_t VX_HANDLE;

#define VX_NULL NULL
#define VX_STATIC_ASSERT(cond, msg) VX_LAYOUT_ASSERT(cond, msg)

/* A media-memory kernel address as a 32-bit word of a shared record: media memory
 * lives below 4 GiB on the device and in the user-space stand-in. */
#define VX_ADDR_TO_U32(p) ((VX_U32)(uintptr_t)(p))
#define VX_U32_TO_ADDR(u) ((void *)(uintptr_t)(u))

#endif
