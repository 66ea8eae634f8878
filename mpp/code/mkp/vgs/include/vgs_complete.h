/* Completion of jobs: their tasks' references and callbacks, the job callback, the
 * processing record, and the drain of every queue at exit. */
#ifndef VGS_COMPLETE_H
#define VGS_COMPLETE_H

#include "vgs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Drops the module's reference on one picture of a task by its ownership word. */
VX_VOID VGS_VbSubImg(const VgsTaskNode *pstTask, const VIDEO_FRAME_INFO_S *pstImg, const char *pszWhich);
VX_VOID VGS_InitJobProcInfo(VgsJob *pstJob);
VX_VOID VGS_FinishJobProcInfo(VgsJob *pstJob);
/* A cancelled job on no list: tasks cancelled, callback with status 3, back to the
 * free list. bCancelJob: a cancel of this one job (clears its cancelling flag and
 * releases bypass jobs that it held up). */
VX_VOID VGS_CompleteCanceledJob(VgsJob *pstJob, VX_BOOL bCancelJob);

#ifdef __cplusplus
}
#endif

#endif
