// The input module's tables, its start and its stop.
#include <stdlib.h>
#include <string.h>

#include "ai_internal.h"
#include "audio_internal.h"
#include "mpi_internal.h"
#include "mpi_vb.h"
#include "platform/platform.h"

AI_VQE_STATE_S g_astVqeState[AI_DEV_NUM][AI_CHN_PER_DEV];
FILE* pfdAiIn[AI_CHN_NUM];
FILE* pfdAiOut[AI_CHN_NUM];
FILE* pfdAiRef[AI_CHN_NUM];

namespace ai {

namespace {
std::atomic<int> g_fds[AI_CHN_NUM] = {};
bool g_fds_made = false;
device g_devs[AI_DEV_NUM];
channel g_chns[AI_CHN_NUM];
// Mutexes live for the process once made: an encoder thread may still hold a
// g_astVqeState mutex when the media system stops.
bool g_mutexes_made = false;
bool g_inited = false;
pthread_mutex_t g_init_mutex = PTHREAD_MUTEX_INITIALIZER;

// Everything but the mutex, which is never copied: a caller may be waiting
// on it while the media system stops.
void reset_chn(channel& c) {
    static_assert(offsetof(channel, mutex) == 0, "the mutex leads the channel record");
    memset(reinterpret_cast<char*>(&c) + sizeof c.mutex, 0, sizeof c - sizeof c.mutex);
    c.s32ResmpPoolId = -1;
    c.s32AecAoDev = -1;
    c.s32AecAoChn = -1;
}

bool make_mutexes() {
    pthread_mutex_t* all[AI_DEV_NUM + 2 * AI_CHN_NUM];
    int n = 0;
    for (auto& d : g_devs) all[n++] = &d.mutex;
    for (auto& c : g_chns) all[n++] = &c.mutex;
    for (auto& row : g_astVqeState)
        for (auto& s : row) all[n++] = &s.mutex;
    for (int i = 0; i < n; ++i) {
        if (pthread_mutex_init(all[i], nullptr) != 0) {
            while (i-- > 0) pthread_mutex_destroy(all[i]);
            return false;
        }
    }
    return true;
}
}  // namespace

void* (*cache_alloc)(size_t) = malloc;

device& dev(int d) { return g_devs[d]; }
channel& chn(int index) { return g_chns[index]; }

int fd(int index) { return g_fds[index].load(); }

VX_S32 bind_fd(int index) {
    if (!g_fds_made) {
        for (auto& f : g_fds) f.store(-1);
        g_fds_made = true;
    }
    return audio::bind_chn_fd(g_fds[index], "/dev/ai", AI_BIND_CHN, index, "open ai dev fail\n",
                              VX_ERR_AI(AUDIO_ERR_SYS_NOTREADY));
}

void drop_fds() {
    for (auto& f : g_fds) {
        int d = f.exchange(-1);
        if (g_fds_made && d >= 0) plat_close(d);
    }
    g_fds_made = true;
}

AI_VQE_DBG_S vqe_off_record() {
    AI_VQE_DBG_S rec;
    memset(&rec, 0, sizeof rec);
    rec.stConfig.s32WorkSampleRate = 64001;
    rec.stConfig.stAecCfg.s8CngMode = 2;
    return rec;
}

}  // namespace ai

using namespace ai;

extern "C" {

VX_S32 MPI_AI_Init(VX_VOID) {
    pthread_mutex_lock(&g_init_mutex);
    if (g_inited) {
        pthread_mutex_unlock(&g_init_mutex);
        return 0;
    }
    if (!g_mutexes_made) {
        if (!make_mutexes()) {
            pthread_mutex_unlock(&g_init_mutex);
            return -1;
        }
        g_mutexes_made = true;
    }
    for (auto& d : g_devs) d.s32PoolId = -1;
    for (auto& c : g_chns) reset_chn(c);
    for (auto& row : g_astVqeState) {
        for (auto& s : row) {
            pthread_mutex_lock(&s.mutex);
            s.hUpVqe = nullptr;
            s.bVqeEnable = 0;
            s.bResmpEnable = 0;
            s.s32ResmpPoolId = -1;
            pthread_mutex_unlock(&s.mutex);
        }
    }
    g_inited = true;
    pthread_mutex_unlock(&g_init_mutex);
    return 0;
}

// Channels left enabled give back their engine (under its entry's mutex, so a
// running encoder thread never sees a freed handle), work buffer, dump files
// and resampler pool; the mutexes stay.
VX_S32 MPI_AI_Exit(VX_VOID) {
    pthread_mutex_lock(&g_init_mutex);
    if (!g_inited) {
        pthread_mutex_unlock(&g_init_mutex);
        return 0;
    }
    const int64_t deadline = mono_ms() + 1000;  // for all resampler pools together
    for (int i = 0; i < AI_CHN_NUM; ++i) {
        channel& c = g_chns[i];
        pthread_mutex_lock(&c.mutex);
        AI_VQE_STATE_S& s = g_astVqeState[i / AI_CHN_PER_DEV][i % AI_CHN_PER_DEV];
        pthread_mutex_lock(&s.mutex);
        if (s.hUpVqe) VX_UPVQE_Destroy(s.hUpVqe);
        s.hUpVqe = nullptr;
        s.bVqeEnable = 0;
        s.bResmpEnable = 0;
        s.s32ResmpPoolId = -1;
        pthread_mutex_unlock(&s.mutex);
        if (c.s32ResmpPoolId >= 0) {
            // An encoder thread may still be encoding into a block of the pool;
            // with the entry cleared it takes no other and gives this one back.
            while (MPI_VB_MunmapPool(c.s32ResmpPoolId) != 0 && mono_ms() < deadline) sleep_ms(10);
            MPI_VB_DestroyPool(c.s32ResmpPoolId);
        }
        free(c.pu8CacheBuf);
        close_dumps(i);
        reset_chn(c);
        pthread_mutex_unlock(&c.mutex);
    }
    for (auto& d : g_devs) {
        pthread_mutex_lock(&d.mutex);
        if (d.s32PoolId != -1) MPI_VB_MunmapPool(d.s32PoolId);  // a later enable maps it afresh
        d.s32PoolId = -1;
        pthread_mutex_unlock(&d.mutex);
    }
    g_inited = false;
    pthread_mutex_unlock(&g_init_mutex);
    return 0;
}

}  // extern "C"
