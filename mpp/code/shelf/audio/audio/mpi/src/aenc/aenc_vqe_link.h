// The input channels' record-enhancement state the frame path consults: the
// input library owns and fills it; until a record engine is linked every entry
// stays zero and the enhancement step is skipped.
#pragma once

#include <pthread.h>

#include "vx_type.h"

#define AI_VQE_DEV_NUM 3
#define AI_VQE_CHN_NUM 20

typedef struct {
    VX_VOID* hUpVqe; /* record engine handle, or none */
    VX_U32 bVqeEnable;
    VX_U32 bResmpEnable;
    VX_S32 s32ResmpPoolId; /* -1: none */
    pthread_mutex_t mutex;
} AI_VQE_STATE_S;

extern "C" AI_VQE_STATE_S g_astVqeState[AI_VQE_DEV_NUM][AI_VQE_CHN_NUM];
