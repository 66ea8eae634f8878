// The encoder module's shared state: the codec registry and the part of the
// channel records the registry consults.
#pragma once

#include <mutex>

#include "mpi_aenc.h"

namespace aenc {

struct registry {
    std::mutex mutex;
    int count = 0;
    AENC_ENCODER_S slots[AENC_MAX_ENCODER_NUM];
    registry();
};
registry& encoders();

// What unregistration needs to know of a channel: the encoder it was created
// with, and whether it exists or is being destroyed.
struct channel {
    std::mutex mutex;
    VX_S32 s32RegIdx = -1;
    bool bCreated = false;
    bool bDestroying = false;
};
channel& chn(int index);

// The channel attribute checks of creation: 0, 0xA0178006 or 0xA0178003.
VX_S32 AencCheckAttr(const AENC_CHN_ATTR_S* pstAttr);

}  // namespace aenc
