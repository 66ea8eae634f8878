// Every shared record's documented size and offsets, checked by the ARM compiler.
// Each record header carries its own static_asserts; including them here is the check.
#include "platform/platform.h"

static_assert(sizeof(void*) == 4, "compiled for the 32-bit device");
static_assert(sizeof(long long) == 8 && alignof(long long) == 8, "ARM EABI aligns 64-bit words to 8");
