// Seams for the unit tests (through aacenc_internal): a failing allocation and
// SBR settings other than the tuning rows'. Both are off unless a test sets them;
// like the encoder itself, they are not for concurrent use. They live with SBR,
// the lowest library that allocates through them.
#pragma once
#include <new>

namespace aacenc {

struct SbrConfig;

struct AacEncTestHooks {
    int failAllocation;  // n > 0: the n-th allocation from now on fails
    void (*adjustSbrConfig)(SbrConfig* cfg);  // called after the tuning step
};
extern AacEncTestHooks g_aacEncTestHooks;

// new (std::nothrow) T, unless the test hook fails this allocation.
template <typename T>
T* AacEncAllocate() {
    if (g_aacEncTestHooks.failAllocation > 0 && --g_aacEncTestHooks.failAllocation == 0) return nullptr;
    return new (std::nothrow) T();
}

}  // namespace aacenc
