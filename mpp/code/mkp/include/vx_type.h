/*
 * Fixed-width types of the media platform, shared by the user-space library,
 * the kernel drivers and the virtual board. C-compatible.
 */
#ifndef VX_TYPE_H
#define VX_TYPE_H

#include <stddef.h>
#include <stdint.h>

typedef uint8_t VX_U8;
typedef uint16_t VX_U16;
typedef uint32_t VX_U32;
typedef uint64_t VX_U64;
typedef int8_t VX_S8;
typedef int16_t VX_S16;
typedef int32_t VX_S32;
typedef int64_t VX_S64;
typedef char VX_CHAR;
#define VX_VOID void

typedef enum { VX_FALSE = 0, VX_TRUE = 1 } VX_BOOL;

#define VX_SUCCESS 0
#define VX_FAILURE (-1)

/* Record layouts are part of the kernel interface: every documented size and
 * offset is asserted where the record is declared. Records that hold a user
 * address are checked only on the 32-bit device (the host is 64-bit). */
#ifdef __cplusplus
#define VX_LAYOUT_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define VX_LAYOUT_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
#define VX_PTR32 (sizeof(void*) == 4)

#endif /* VX_TYPE_H */
