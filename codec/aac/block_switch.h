// Block switching (attack detection one frame ahead) and band energies.
#pragma once
#include <cstdint>

#include "aac_types.h"

namespace aacenc {

// Always returns 1.
int AacEncBlockSwitchInit(AacEncBlockSwitching* bs, int32_t bitRate, int channels);
// Call first each frame; reads 1024 interleaved stereo frames into both records.
int AacEncBlockSwitchEnergies(AacEncBlockSwitching* first, AacEncBlockSwitching* second, const int16_t* samples);
// Call per channel after the energies, then sync.
int AacEncBlockSwitchDecide(AacEncBlockSwitching* bs);
int AacEncBlockSwitchSync(AacEncBlockSwitching* first, AacEncBlockSwitching* second, int channels);
void AacEncBandEnergy(const int32_t* spectrum, const int16_t* bandOffsets, int bandCount, int32_t* energies,
                      int32_t* sum);
// bandOffsets needs bandCount + 1 entries.
void AacEncBandEnergyMs(const int32_t* left, const int32_t* right, const int16_t* bandOffsets, int bandCount,
                        int32_t* midEnergies, int32_t* midSum, int32_t* sideEnergies, int32_t* sideSum);

}  // namespace aacenc
