// Encoder channels bound to input channels whose record engine the test
// makes itself and places in g_astVqeState, as the input library would.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "aenc_fixture.h"
#include "mpi_ai.h"
#include "mpi_sys.h"
#include "mpi_vb.h"
#include "vboard/board.h"
#include "vqe_fixture.h"

// Mono, working at the input rate, echo cancellation the only module.
inline UPVQE_CONFIG_S vqe_config(int in_rate, int out_rate, int frame, bool aec) {
    UPVQE_CONFIG_S c = vqe_test::config(in_rate, in_rate, out_rate, frame);
    c.bAecOpen = aec ? 1 : 0;
    return c;
}

inline std::vector<VX_U8> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<VX_U8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<VX_U8> pcm_bytes(const std::vector<int16_t>& pcm) {
    const auto* p = reinterpret_cast<const VX_U8*>(pcm.data());
    return std::vector<VX_U8>(p, p + pcm.size() * 2);
}

inline void append(std::vector<VX_U8>& to, const std::vector<int16_t>& pcm) {
    const auto b = pcm_bytes(pcm);
    to.insert(to.end(), b.begin(), b.end());
}

// A dump request into a fresh folder inside the board's root.
inline AUDIO_SAVE_FILE_INFO_S dump_request(const std::string& dir, const char* name, VX_U32 kib) {
    mkdir((vboard::root() + "/tmp").c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    AUDIO_SAVE_FILE_INFO_S r;
    memset(&r, 0, sizeof r);
    r.bCfg = 1;
    snprintf(r.aFilePath, sizeof r.aFilePath, "%s", dir.c_str());
    snprintf(r.aFileName, sizeof r.aFileName, "%s", name);
    r.u32FileSize = kib;
    return r;
}

inline std::string dump_path(const std::string& dir, const char* kind, int dev, int chn, const char* name) {
    return dir + "/" + kind + "_AiDev" + std::to_string(dev) + "_AiChn" + std::to_string(chn) + "_" + name + ".pcm";
}

class aenc_vqe_test : public aenc_test {
protected:
    void TearDown() override {
        aenc_test::TearDown();
        for (auto& e : placed_) {
            AI_VQE_STATE_S& st = g_astVqeState[e.first][e.second];
            pthread_mutex_lock(&st.mutex);
            VX_UPVQE_Destroy(st.hUpVqe);
            st.hUpVqe = nullptr;
            st.bVqeEnable = st.bResmpEnable = 0;
            st.s32ResmpPoolId = -1;
            pthread_mutex_unlock(&st.mutex);
        }
    }
    // Input channel (dev, chn) feeds encoder channel `aenc_chn`; the board's
    // capture hands that channel nothing, so only the test's frames arrive.
    void bind(int dev, int chn, int aenc_chn) {
        MPP_CHN_S src = {VX_ID_AI, dev, chn}, dest = {VX_ID_AENC, 0, aenc_chn};
        ASSERT_EQ(VX_MPI_SYS_Bind(&src, &dest), 0);
        vboard::media::aenc_hold(aenc_chn, true);
    }
    // The engine of input channel (dev, chn), on.
    void place_engine(int dev, int chn, const UPVQE_CONFIG_S& cfg, VX_S32 resmp_pool = -1) {
        UPVQE_HANDLE h = nullptr;
        ASSERT_EQ(VX_UPVQE_Create(&h, &cfg), 0);
        AI_VQE_STATE_S& st = g_astVqeState[dev][chn];
        pthread_mutex_lock(&st.mutex);
        st.hUpVqe = h;
        st.bVqeEnable = 1;
        st.bResmpEnable = cfg.s32InSampleRate != cfg.s32OutSampleRate;
        st.s32ResmpPoolId = resmp_pool;
        pthread_mutex_unlock(&st.mutex);
        placed_.push_back({dev, chn});
    }
    // A pool of blocks for up-sampled frames, mapped as the input library maps it.
    VX_S32 resample_pool() {
        EXPECT_EQ(MPI_VB_InitMapTables(), 0);
        VB_POOL pool = MPI_VB_CreatePool(8192, 4, nullptr);
        EXPECT_NE(pool, VB_INVALID_POOLID);
        EXPECT_EQ(MPI_VB_MmapPool(pool), 0);
        return static_cast<VX_S32>(pool);
    }
    std::vector<std::pair<int, int>> placed_;
};
