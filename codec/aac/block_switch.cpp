/*
 * Decides window sequences one frame ahead from attacks found in high-pass-filtered energy, and
 * computes band energies for left/right and mid/side. Each frame, AacEncBlockSwitchEnergies fills
 * both channels' eight window energies from 1024 interleaved stereo frames.
 * AacEncBlockSwitchDecide then runs per channel, comparing a smoothed energy with each window and
 * moving the sequence state, and AacEncBlockSwitchSync makes a pair agree. Sequence 2 carries
 * eight windows split into groups; the other sequences use a single group.
 */
#include "block_switch.h"

#include "common/fixpoint.h"

namespace aacenc {

namespace {
const int32_t kHiPassCoeff[2] = {-1094142919, 1620920658};
// Indexed by the attack index of the previous frame; each row's group lengths add up to 8 windows.
const int16_t kAttackGroupingTable[8][4] = {{1, 3, 3, 1}, {1, 1, 3, 3}, {2, 1, 3, 2}, {3, 1, 3, 1},
                                            {3, 1, 1, 3}, {3, 2, 1, 2}, {3, 3, 1, 1}, {3, 3, 1, 1}};
// Symmetric: a 2 on either side gives 2, 1 with 3 gives 2, and 0 takes the other channel's value.
const int16_t kWindowSequenceSyncTable[4][4] = {{0, 1, 2, 3}, {1, 1, 2, 2}, {2, 2, 2, 2}, {3, 2, 2, 3}};

void singleGroup(AacEncBlockSwitching* bs) {
    bs->windowGroupCount = 1;
    bs->windowGroupLength[0] = 1;
    for (int i = 1; i < 8; ++i) bs->windowGroupLength[i] = 0;
}
}  // namespace

// The higher invAttackRatio is used above 24000 for mono and above 16000 per channel otherwise.
// The function always returns 1.
int AacEncBlockSwitchInit(AacEncBlockSwitching* bs, int32_t bitRate, int channels) {
    int32_t prod = (int32_t)(int16_t)channels * (int32_t)(int16_t)16000;
    if ((channels == 1 && bitRate > 24000) || (channels > 1 && bitRate > prod))
        bs->invAttackRatio = 214748365;
    else
        bs->invAttackRatio = 120259084;
    return 1;
}

// Both records are always updated. Window w of channel ch starts at samples[256w + ch] and steps
// by 2, so 1024 interleaved stereo frames are read.
int AacEncBlockSwitchEnergies(AacEncBlockSwitching* first, AacEncBlockSwitching* second, const int16_t* samples) {
    AacEncBlockSwitching* rec[2] = {first, second};
    // Last frame's energies move to row 0 before row 1 is overwritten; Decide reads row 0's last
    // window.
    for (AacEncBlockSwitching* bs : rec)
        for (int w = 0; w < 8; ++w) bs->windowEnergy[0][w] = bs->windowEnergy[1][w];
    const int32_t c0 = kHiPassCoeff[0], c1 = kHiPassCoeff[1];
    for (int w = 0; w < 8; ++w) {
        for (int ch = 0; ch < 2; ++ch) {
            AacEncBlockSwitching* bs = rec[ch];
            int32_t s = bs->highPassState[0], y = bs->highPassState[1], E = 0;
            const int16_t* x = samples + 2 * 128 * w + ch;
            for (int i = 0; i < 128; ++i) {
                int32_t t = shl32Sat(mulW(c1, x[2 * i]), 1);
                int32_t u = sat32((int64_t)t - s);
                int32_t f = ch == 0 ? mulW(shl32Sat(y, 1), upperHalf(c0)) : hi32(c0, shl32Sat(y, 1));
                y = sat32((int64_t)u - f);
                s = t;
                int32_t h = upperHalf(y);
                // The energy adds the square of the filter output's upper half, shifted right by
                // 8.
                E = sat32((int64_t)E + ((h * h) >> 8));
            }
            bs->windowEnergy[1][w] = E;
            bs->highPassState[0] = s;
            bs->highPassState[1] = y;
        }
    }
    return 1;
}

// The grouping comes from the attack index saved in the previous frame, because the attack found
// now shapes the next frame. acc is a running mix of itself and the previous window's energy,
// starting from last frame's final window. An attack is flagged where acc falls below the window
// energy scaled by invAttackRatio.
int AacEncBlockSwitchDecide(AacEncBlockSwitching* bs) {
    bs->attackIndex = bs->lastAttackIndex;
    bs->windowGroupCount = 4;
    for (int i = 0; i < 4; ++i) bs->windowGroupLength[i] = kAttackGroupingTable[bs->attackIndex & 7][i];
    bs->attack = 0;
    int32_t acc = bs->accWindowEnergy, p = bs->windowEnergy[0][7];
    for (int w = 0; w < 8; ++w) {
        acc = wrap32((int64_t)2 * hi32(1503238554, acc) + (int64_t)2 * hi32(644245094, p));
        if (acc < wrap32((int64_t)2 * hi32(bs->windowEnergy[1][w], bs->invAttackRatio))) {
            bs->attack = 1;
            bs->lastAttackIndex = (int16_t)w;
        }
        p = bs->windowEnergy[1][w];
    }
    bs->accWindowEnergy = acc;
    int32_t maxE = 0;
    for (int w = 0; w < 8; ++w)
        if (bs->windowEnergy[1][w] > maxE) maxE = bs->windowEnergy[1][w];
    // A frame whose loudest window is at most 7811 never counts as an attack.
    if (maxE <= 7811) bs->attack = 0;
    // An attack found in window 7 of the last frame carries into this frame once, then lastAttack
    // clears.
    if (bs->attack == 0 && bs->lastAttack == 1) {
        if (bs->attackIndex == 7) bs->attack = 1;
        bs->lastAttack = 0;
    } else {
        bs->lastAttack = bs->attack;
    }
    // Trace: sequence 0 with an attack becomes 1 and queues 2; the next frame is 2. With no attack
    // it then queues 3, and after 3 comes 0. An attack arriving on 3 turns it into 2 with groups
    // 3, 3, 2.
    bs->windowSequence = bs->nextWindowSequence;
    if (bs->attack) {
        bs->nextWindowSequence = 2;
        if (bs->windowSequence == 0) bs->windowSequence = 1;
        if (bs->windowSequence == 3) {
            bs->windowSequence = 2;
            bs->windowGroupCount = 3;
            bs->windowGroupLength[0] = 3;
            bs->windowGroupLength[1] = 3;
            bs->windowGroupLength[2] = 2;
        }
    } else {
        bs->nextWindowSequence = bs->windowSequence == 2 ? 3 : 0;
    }
    return 1;
}

// Mono keeps its grouping only for sequence 2. A stereo pair takes the table's sequence, and on 2
// the first channel copies the second's grouping so both match.
int AacEncBlockSwitchSync(AacEncBlockSwitching* first, AacEncBlockSwitching* second, int channels) {
    if (channels == 1) {
        if (first->windowSequence != 2) singleGroup(first);
        return 1;
    }
    int16_t s = kWindowSequenceSyncTable[first->windowSequence & 3][second->windowSequence & 3];
    first->windowSequence = s;
    second->windowSequence = s;
    if (s == 2) {
        first->windowGroupCount = second->windowGroupCount;
        for (int i = 0; i < 8; ++i) first->windowGroupLength[i] = second->windowGroupLength[i];
    } else {
        singleGroup(first);
        singleGroup(second);
    }
    return 1;
}

// off needs bandCount + 1 entries; band b covers [off[b], off[b+1]).
void AacEncBandEnergy(const int32_t* v, const int16_t* off, int bandCount, int32_t* energies, int32_t* sum) {
    int32_t total = 0;
    for (int b = 0; b < bandCount; ++b) {
        int32_t E = 0;
        for (int i = off[b]; i < off[b + 1]; ++i) E = sat32((int64_t)E + dbl(hi32(v[i], v[i])));
        energies[b] = E;
        total = sat32((int64_t)total + E);
    }
    *sum = total;
}

void AacEncBandEnergyMs(const int32_t* L, const int32_t* R, const int16_t* off, int bandCount, int32_t* mid,
                        int32_t* midSum, int32_t* side, int32_t* sideSum) {
    int32_t ms = 0, ss = 0;
    for (int b = 0; b < bandCount; ++b) {
        int32_t Em = 0, Es = 0;
        for (int i = off[b]; i < off[b + 1]; ++i) {
            // Halving before the sum and difference keeps (L+R)/2 and (L-R)/2 within 32 bits.
            int32_t m = wrap32((int64_t)(L[i] >> 1) + (R[i] >> 1));
            int32_t d = wrap32((int64_t)(L[i] >> 1) - (R[i] >> 1));
            Em = sat32((int64_t)Em + dbl(hi32(m, m)));
            Es = sat32((int64_t)Es + dbl(hi32(d, d)));
        }
        mid[b] = Em;
        side[b] = Es;
        ms = sat32((int64_t)ms + Em);
        ss = sat32((int64_t)ss + Es);
    }
    *midSum = ms;
    *sideSum = ss;
}

}  // namespace aacenc
