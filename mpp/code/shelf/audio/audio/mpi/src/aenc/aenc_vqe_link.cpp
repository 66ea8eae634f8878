/*
 * Storage for the record-enhancement state table: one value-initialized entry per input device and
 * channel, with C linkage.
 */
#include "aenc_vqe_link.h"

extern "C" {
AI_VQE_STATE_S g_astVqeState[AI_VQE_DEV_NUM][AI_VQE_CHN_NUM] = {};
}
