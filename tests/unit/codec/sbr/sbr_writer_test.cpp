// SBR payload writer: payloads built from the frame generator's grids and the
// delta coder's values are read back with an independent reader of the SBR
// syntax; extension sizes; and a 128-byte payload buffer that cannot be
// written past, also by the counting trial.
#include "sbr/sbr_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "bit_reader.h"
#include "common/bitbuf.h"
#include "sbr/sbr_delta.h"
#include "sbr/sbr_frame_gen.h"
#include "sbr/sbr_tables.h"

using namespace aacenc;

namespace {

using Reader = codectest::BitReader;

// Returns the smallest e with 2^e >= v. For example, v 3 gives 2, and any v of 1 or less gives 0.
// readGrid uses it for the width of the pointer field.
int ceilLog2(int v) {
    int e = 0;
    while ((1 << e) < v) ++e;
    return e;
}

// Channel holds one channel's frame generator, its envelope and noise delta coders, and the
// payload data the writer reads. lo and hi are the band counts at low and high frequency
// resolution.
struct Channel {
    SbrFrameGen gen;
    SbrDeltaCoder env, noise;
    SbrEnvData data;
    int lo, hi;
    Channel(int lo_, int hi_, int ampRes) : lo(lo_), hi(hi_) {
        // Zeroing before the init calls gives every field those calls do not set a defined value.
        std::memset(&gen, 0, sizeof gen);
        std::memset(&data, 0, sizeof data);
        InitSbrFrameGenerator(&gen, 1, 1, 0, 16, 1);
        // The envelope coder gets lo and hi bands for the two resolutions, while the noise coder
        // uses 3 bands at both.
        const int16_t counts[2] = {(int16_t)lo, (int16_t)hi}, nc[2] = {3, 3};
        SbrInitDeltaCoder(&env, counts, 1);
        SbrInitDeltaCoder(&noise, nc, 1);
        SbrSelectCodebooks(&data, &env, &noise, ampRes);
        // data.grid points at this object's own gen, so a copy of a Channel would still point at
        // the original's generator.
        data.grid = &gen;
        data.noiseBands = 3;
        data.numBandsHi = (int16_t)hi;
        // readNoise reads the first noise value with 5 plain bits, matching this width.
        data.startBitsNoiseLevel = data.startBitsNoiseBalance = 5;
    }
    // One frame of random levels on the generator's next grid.
    void frame(std::mt19937& rng, int pos, int flag, int coupled, int balance, int headerActive) {
        const int16_t info[2] = {(int16_t)pos, (int16_t)flag};
        const int16_t tuning[6] = {0, 2, 4, 0, 0, 0};
        // The layout returned here decides the envelope count and each envelope's resolution, and
        // checkGrid later compares the bitstream against it.
        const SbrEnvLayout* l = GenerateSbrFrameInfo(&gen, info, tuning);
        data.envCount = l->envCount;
        data.balance = (int16_t)balance;
        int16_t v[kSbrMaxEnvelopes * kSbrMaxHiBands];
        int at = 0;
        for (int e = 0; e < l->envCount; ++e) {
            // An envelope at high resolution (flag 1) has hi bands, and one at low resolution has
            // lo bands.
            data.bandsPerEnv[e] = (int16_t)(l->envFreqRes[e] ? hi : lo);
            for (int j = 0; j < data.bandsPerEnv[e]; ++j)
                v[at++] = (int16_t)(balance ? 2 * (rng() % 13) : rng() % 60);
        }
        // The reader checks the bitstream against envValues, so the values left in v after coding
        // are copied there. envDirection gets one direction bit per envelope.
        SbrDeltaCode(v, l->envFreqRes, &env, data.envDirection, coupled, l->envCount, balance, headerActive);
        for (int i = 0; i < at; ++i) data.envValues[i] = v[i];
        // A frame with more than one envelope has two noise envelopes, otherwise one; readDtdf and
        // readNoise use the same rule.
        const int noiseEnvs = l->envCount > 1 ? 2 : 1;
        int16_t nv[10];
        // Every noise envelope is flagged as high resolution, so each one codes all 3 noise bands.
        const int32_t ones[2] = {1, 1};
        for (int i = 0; i < 3 * noiseEnvs; ++i) nv[i] = (int16_t)(balance ? 2 * (rng() % 13) : rng() % 30);
        SbrDeltaCode(nv, ones, &noise, data.noiseDirection, coupled, noiseEnvs, balance, headerActive);
        // All 10 entries are copied, but only the first 3 or 6 are used.
        std::memcpy(data.noiseValues, nv, sizeof nv);
        for (int j = 0; j < 3; ++j) data.invfMode[j] = (int32_t)(rng() % 4);
        data.addHarmonicFlag = (int16_t)(rng() % 2);
        for (int i = 0; i < hi; ++i) data.addHarmonic[i] = (int16_t)(rng() % 2);
    }
};

// Parsed holds the envelope count and the per-envelope resolution bits read from one grid.
struct Parsed {
    int envs = 0;
    std::vector<int> freqRes;
};

// readGrid reads the grid by class. FIXFIX gives a count of 2 raised to a 2-bit field, sharing one
// resolution bit. FIXVAR and VARFIX read a border, a relative count, that many 2-bit fields and a
// pointer, then one resolution bit for each of the count + 1 envelopes. VARVAR does the same with
// two counts.
Parsed readGrid(Reader& r) {
    Parsed p;
    const int cls = (int)r.read(2);
    if (cls == kFixFix) {
        // For example, a field value of 2 gives four envelopes.
        p.envs = 1 << r.read(2);
        const int res = (int)r.read(1);
        p.freqRes.assign(p.envs, res);
    } else if (cls == kFixVar || cls == kVarFix) {
        r.read(2);
        const int rel = (int)r.read(2);
        for (int i = 0; i < rel; ++i) r.read(2);
        // The pointer width comes from the border count; for example, rel 1 gives ceilLog2(3) = 2
        // bits.
        r.read(ceilLog2(rel + 2));
        p.envs = rel + 1;
        for (int e = 0; e < p.envs; ++e) p.freqRes.push_back((int)r.read(1));
        if (cls == kFixVar) std::reverse(p.freqRes.begin(), p.freqRes.end());  // last envelope first
    } else {
        // VARVAR starts with two 2-bit border fields, read together as 4 bits.
        r.read(4);
        const int n0 = (int)r.read(2), n1 = (int)r.read(2);
        for (int i = 0; i < n0 + n1; ++i) r.read(2);
        r.read(ceilLog2(n0 + n1 + 2));
        p.envs = n0 + n1 + 1;
        for (int e = 0; e < p.envs; ++e) p.freqRes.push_back((int)r.read(1));
    }
    return p;
}

// The loop runs only over envelopes both sides have, so a count mismatch is reported once without
// reading out of range.
void checkGrid(const Parsed& p, const Channel& c, const char* where) {
    EXPECT_EQ(p.envs, c.data.envCount) << where;
    for (int e = 0; e < p.envs && e < c.data.envCount; ++e)
        EXPECT_EQ(p.freqRes[e], c.gen.layout.envFreqRes[e])
            << where << " env " << e << " class " << c.gen.grid.gridClass;
}

// The direction bits for all envelopes come first, then those for the noise envelopes.
void readDtdf(Reader& r, const Channel& c) {
    for (int e = 0; e < c.data.envCount; ++e) EXPECT_EQ((int)r.read(1), c.data.envDirection[e]);
    const int noiseEnvs = c.data.envCount > 1 ? 2 : 1;
    for (int e = 0; e < noiseEnvs; ++e) EXPECT_EQ((int)r.read(1), c.data.noiseDirection[e]);
}

void readInvf(Reader& r, const Channel& c) {
    for (int j = 0; j < 3; ++j) EXPECT_EQ((int)r.read(2), c.data.invfMode[j]);
}

// readEnvelope decodes each band. The first band of a frequency-direction envelope is read as
// plain start bits, its other bands with the frequency book, and bands of time-direction envelopes
// with the time book. The value range lav sets the table size: fine levels have lav 60 and so 2 ×
// 60 + 1 = 121 entries.
void readEnvelope(Reader& r, const Channel& c, bool balance, int ampRes) {
    SCOPED_TRACE(balance ? "balance envelope" : "level envelope");
    const bool fine = ampRes == 0;
    const int lav = balance ? (fine ? 24 : 12) : (fine ? 60 : 31);
    const int entries = 2 * lav + 1;
    const uint32_t* cT = balance ? (fine ? AacEnc_bookSbrEnvBalanceC10T : AacEnc_bookSbrEnvBalanceC11T)
                                 : (fine ? AacEnc_v_Huff_envelopeLevelC10T : AacEnc_v_Huff_envelopeLevelC11T);
    const uint8_t* lT = balance ? (fine ? AacEnc_bookSbrEnvBalanceL10T : AacEnc_bookSbrEnvBalanceL11T)
                                : (fine ? AacEnc_v_Huff_envelopeLevelL10T : AacEnc_v_Huff_envelopeLevelL11T);
    const uint32_t* cF = balance ? (fine ? AacEnc_bookSbrEnvBalanceC10F : AacEnc_bookSbrEnvBalanceC11F)
                                 : (fine ? AacEnc_v_Huff_envelopeLevelC10F : AacEnc_v_Huff_envelopeLevelC11F);
    const uint8_t* lF = balance ? (fine ? AacEnc_bookSbrEnvBalanceL10F : AacEnc_bookSbrEnvBalanceL11F)
                                : (fine ? AacEnc_v_Huff_envelopeLevelL10F : AacEnc_v_Huff_envelopeLevelL11F);
    // The first value takes 7 bits for fine levels and 6 for coarse ones; balance values take one
    // bit less.
    const int start = balance ? (fine ? 6 : 5) : (fine ? 7 : 6);
    int at = 0;
    for (int e = 0; e < c.data.envCount; ++e) {
        const int n = c.gen.layout.envFreqRes[e] ? c.hi : c.lo;
        for (int j = 0; j < n; ++j, ++at) {
            int v;
            if (c.data.envDirection[e] == 0 && j == 0)
                v = (int)r.read(start);
            else if (c.data.envDirection[e] == 0)
                v = r.huff(cF, lF, entries, lav);
            else
                v = r.huff(cT, lT, entries, lav);
            EXPECT_EQ(v, c.data.envValues[at]) << "env " << e << " band " << j;
        }
    }
}

// Noise values always use the coarse books. Frequency-direction deltas use the frequency tables of
// the envelope books, and the first value is read as 5 plain bits.
void readNoise(Reader& r, const Channel& c, bool balance) {
    const int lav = balance ? 12 : 31;
    const uint32_t* cT = balance ? AacEnc_bookSbrNoiseBalanceC11T : AacEnc_v_Huff_NoiseLevelC11T;
    const uint8_t* lT = balance ? AacEnc_bookSbrNoiseBalanceL11T : AacEnc_v_Huff_NoiseLevelL11T;
    const uint32_t* cF = balance ? AacEnc_bookSbrEnvBalanceC11F : AacEnc_v_Huff_envelopeLevelC11F;
    const uint8_t* lF = balance ? AacEnc_bookSbrEnvBalanceL11F : AacEnc_v_Huff_envelopeLevelL11F;
    const int noiseEnvs = c.data.envCount > 1 ? 2 : 1;
    for (int e = 0; e < noiseEnvs; ++e)
        for (int j = 0; j < 3; ++j) {
            int v;
            if (c.data.noiseDirection[e] == 0 && j == 0)
                v = (int)r.read(5);
            else if (c.data.noiseDirection[e] == 0)
                v = r.huff(cF, lF, 2 * lav + 1, lav);
            else
                v = r.huff(cT, lT, 2 * lav + 1, lav);
            EXPECT_EQ(v, c.data.noiseValues[3 * e + j]) << "noise env " << e << " band " << j;
        }
}

void readHarmonics(Reader& r, const Channel& c) {
    EXPECT_EQ((int)r.read(1), c.data.addHarmonicFlag);
    if (c.data.addHarmonicFlag) {
        for (int i = 0; i < c.hi; ++i) EXPECT_EQ((int)r.read(1), c.data.addHarmonic[i]);
    }
}

// startFreq 7 and stopFreq 8 are the indices that give k0 15 and k2 41 at 48 kHz in the other SBR
// tests.
SbrHeaderData header(int ampRes, int coupling) {
    SbrHeaderData h{};
    h.ampRes = ampRes;
    h.startFreq = 7;
    h.stopFreq = 8;
    h.noiseBands = 2;
    h.headerExtra1 = 1;
    h.freqScale = 2;
    h.alterScale = 1;
    h.coupling = (int16_t)coupling;
    return h;
}

// Reads the SBR header in stream order. After amp res and the start and stop indices come the
// crossover and reserved fields, both zero. Then header_extra_1 is set and header_extra_2 is
// clear, so only freq scale (2), alter scale (1) and noise bands (2) follow.
void readHeader(Reader& r, const SbrHeaderData& h) {
    EXPECT_EQ((int)r.read(1), h.ampRes);
    EXPECT_EQ((int)r.read(4), h.startFreq);
    EXPECT_EQ((int)r.read(4), h.stopFreq);
    EXPECT_EQ((int)r.read(3), 0);
    EXPECT_EQ((int)r.read(2), 0);
    EXPECT_EQ((int)r.read(1), 1);
    EXPECT_EQ((int)r.read(1), 0);
    EXPECT_EQ((int)r.read(2), 2);
    EXPECT_EQ((int)r.read(1), 1);
    EXPECT_EQ((int)r.read(2), 2);
}

// Runs 60 random frames at each amplitude resolution. Each frame has a transient with probability
// one third, a header on every tenth frame and an extension payload of 0 to 149 bits, and each
// must read back field for field and end exactly at the written length.
TEST(SbrWriter, SingleChannelFramesReadBack) {
    std::mt19937 rng(1);
    for (int ampRes : {0, 1}) {
        Channel c(7, 13, ampRes);
        const SbrHeaderData h = header(ampRes, 0);
        for (int f = 0; f < 60; ++f) {
            const int flag = rng() % 3 == 0;
            const int active = f % 10 == 0;
            // A transient frame gets a position from 0 to 15, and a frame without one gets 0 or 1.
            c.frame(rng, flag ? (int)(rng() % 16) : (int)(rng() % 2), flag, 0, 0, active);
            uint8_t ext[20];
            for (auto& b : ext) b = (uint8_t)rng();
            const SbrExtensionBits ps{ext, (int)(rng() % 150)};
            uint8_t buf[512] = {};
            AacEncBitBuffer bb;
            AacEncBitBufInit(&bb, buf, 512);
            SbrPayloadBits res{};
            const int bits = SbrWriteSceExtension(&h, active, &c.data, &ps, &res, &bb);
            AacEncBitBufFlush(&bb);
            ASSERT_EQ(bb.overflow, 0);
            // The returned total is split into header bits and data bits.
            EXPECT_EQ(bits, res.headerBits + res.dataBits);
            EXPECT_EQ(bits, AacEncBitBufGetCount(&bb));
            Reader r{buf, (size_t)bits};
            EXPECT_EQ((int)r.read(1), active);
            if (active) readHeader(r, h);
            // The reader must stand exactly at headerBits once the header flag and any header have
            // been read.
            EXPECT_EQ((int)r.pos, res.headerBits);
            EXPECT_EQ(r.read(1), 0u);  // bs_data_extra
            checkGrid(readGrid(r), c, "sce");
            readDtdf(r, c);
            readInvf(r, c);
            readEnvelope(r, c, false, ampRes);
            readNoise(r, c, false);
            readHarmonics(r, c);
            // The bit count is rounded up to whole bytes; for example, 13 bits give 2 bytes.
            const int n = (ps.bits + 7) / 8;
            EXPECT_EQ((int)r.read(1), n > 0 ? 1 : 0);
            if (n > 0) {
                int size = (int)r.read(4);
                // A size field of 15 is an escape, and the next 8 bits add to it.
                if (size == 15) size += (int)r.read(8);
                EXPECT_EQ(size, n);
                for (int i = 0; i < ps.bits; ++i)
                    EXPECT_EQ(r.read(1), (ext[i >> 3] >> (7 - (i & 7))) & 1u) << i;
                // Skips the padding bits up to the byte boundary.
                r.read(8 * n - ps.bits);
            }
            EXPECT_EQ(r.pos, (size_t)bits) << "frame " << f;
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// Both channels of each frame share one transient position and flag. The header is sent on frame 0
// only, and when the pair is coupled the right channel is coded as balance values.
TEST(SbrWriter, ChannelPairsReadBackCoupledAndNot) {
    std::mt19937 rng(2);
    for (int coupling : {0, 1}) {
        Channel left(7, 13, 1), right(7, 13, 1);
        const SbrHeaderData h = header(1, coupling);
        for (int f = 0; f < 40; ++f) {
            const int flag = rng() % 4 == 0;
            const int pos = flag ? (int)(rng() % 16) : 0;
            left.frame(rng, pos, flag, coupling, 0, f == 0);
            // The last but one argument makes the right channel's values balance values whenever
            // the pair is coupled.
            right.frame(rng, pos, flag, coupling, coupling, f == 0);
            uint8_t buf[512] = {};
            AacEncBitBuffer bb;
            AacEncBitBufInit(&bb, buf, 512);
            SbrPayloadBits res{};
            SCOPED_TRACE("coupling " + std::to_string(coupling) + " frame " + std::to_string(f));
            // The counting pass must leave the buffer empty and without overflow, and the write
            // that follows must give the same count.
            const int counted = SbrCountCpeExtension(&h, f == 0, &left.data, &right.data, &res, &bb);
            EXPECT_EQ(AacEncBitBufGetCount(&bb), 0);
            EXPECT_EQ(bb.overflow, 0);
            const int bits = SbrWriteCpeExtension(&h, f == 0, &left.data, &right.data, &res, &bb);
            EXPECT_EQ(bits, counted);
            AacEncBitBufFlush(&bb);
            ASSERT_EQ(bb.overflow, 0);
            Reader r{buf, (size_t)bits};
            EXPECT_EQ((int)r.read(1), f == 0 ? 1 : 0);
            if (f == 0) readHeader(r, h);
            EXPECT_EQ(r.read(1), 0u);
            EXPECT_EQ((int)r.read(1), coupling);
            // The coupled order is one shared grid, both channels' direction bits, the left
            // channel's inverse-filtering modes, the left level envelope and noise, then the right
            // channel's balance envelope and noise.
            if (coupling) {
                checkGrid(readGrid(r), left, "coupled");
                readDtdf(r, left);
                readDtdf(r, right);
                readInvf(r, left);
                readEnvelope(r, left, false, 1);
                readNoise(r, left, false);
                readEnvelope(r, right, true, 1);
                readNoise(r, right, true);
            } else {
                // Uncoupled, each part is written for left then right, except that the envelopes
                // of both channels come before the noise of both.
                checkGrid(readGrid(r), left, "left");
                checkGrid(readGrid(r), right, "right");
                readDtdf(r, left);
                readDtdf(r, right);
                readInvf(r, left);
                readInvf(r, right);
                readEnvelope(r, left, false, 1);
                readEnvelope(r, right, false, 1);
                readNoise(r, left, false);
                readNoise(r, right, false);
            }
            readHarmonics(r, left);
            readHarmonics(r, right);
            EXPECT_EQ(r.read(1), 0u);  // bs_extended_data
            EXPECT_EQ(r.pos, (size_t)bits);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// Each case gives the payload bits, the expected 4-bit size field and escape byte (-1 where
// absent), and the total bits. 112 bits are 14 bytes and fit in the size field. 113 bits round up
// to 15 bytes, which needs escape 0, for 1 + 4 + 8 + 120 bits. 200 bits are 25 bytes, that is 15 +
// 10.
TEST(SbrWriter, ExtensionSizeEscapesAbove112Bits) {
    struct Case {
        int bits, sizeField, escape, total;
    };
    for (const Case& c : {Case{0, -1, -1, 1}, Case{1, 1, -1, 1 + 4 + 8}, Case{112, 14, -1, 1 + 4 + 112},
                          Case{113, 15, 0, 1 + 4 + 8 + 120}, Case{200, 15, 10, 1 + 4 + 8 + 200}}) {
        uint8_t ext[32];
        // The payload is filled with a fixed byte so the written bits are deterministic.
        std::memset(ext, 0xA5, sizeof ext);
        const SbrExtensionBits ps{ext, c.bits};
        uint8_t buf[64] = {};
        AacEncBitBuffer bb;
        AacEncBitBufInit(&bb, buf, 64);
        // The total counts the payload padded to whole bytes; a single bit still takes a full
        // byte.
        EXPECT_EQ(SbrWriteExtendedData(&ps, 0, &bb), c.total) << c.bits;
        AacEncBitBufFlush(&bb);
        Reader r{buf, (size_t)c.total};
        EXPECT_EQ((int)r.read(1), c.bits > 0 ? 1 : 0);
        if (c.sizeField >= 0) {
            EXPECT_EQ((int)r.read(4), c.sizeField) << c.bits;
        }
        if (c.escape >= 0) {
            EXPECT_EQ((int)r.read(8), c.escape) << c.bits;
        }
    }
}

TEST(SbrWriter, OversizedElementsStayInsideTheirBuffer) {
    // Every envelope value at the longest codeword of its book, five envelopes
    // of 27 bands on both channels: far more than 128 bytes.
    Channel left(14, 27, 0), right(14, 27, 0);
    for (Channel* c : {&left, &right}) {
        c->data.envCount = 5;
        for (int e = 0; e < 5; ++e) {
            c->data.bandsPerEnv[e] = 27;
            c->data.envDirection[e] = 1;
        }
        int longest = 0;
        // Scans the 121 code lengths of the fine time-direction level book. Subtracting lav 60
        // from the longest one's index gives the value that produces that codeword.
        for (int i = 0; i < 121; ++i)
            if (AacEnc_v_Huff_envelopeLevelL10T[i] > AacEnc_v_Huff_envelopeLevelL10T[longest]) longest = i;
        for (int i = 0; i < 5 * 27; ++i) c->data.envValues[i] = longest - 60;
        const int16_t info[2] = {0, 0};
        const int16_t tuning[6] = {0, 2, 4, 0, 0, 0};
        // A frame without a transient; this call fills in the generator layout that the written
        // grid comes from.
        GenerateSbrFrameInfo(&c->gen, info, tuning);
    }
    const SbrHeaderData h = header(0, 0);
    // The buffer is given only the first 128 bytes, and the 64 bytes after them are set to 0xEE as
    // a guard.
    std::vector<uint8_t> mem(128 + 64, 0xEE);
    AacEncBitBuffer bb;
    AacEncBitBufInit(&bb, mem.data(), 128);
    // Four bits go in first, so the counting pass has to restore a position in the middle of a
    // byte.
    AacEncBitBufWrite(&bb, 0, 4);
    // A snapshot of the buffer state, compared field by field after counting.
    const AacEncBitBuffer before = bb;
    SbrPayloadBits res{};
    const int counted = SbrCountCpeExtension(&h, 1, &left.data, &right.data, &res, &bb);
    EXPECT_GT(counted, 128 * 8);
    // The trial leaves the buffer as it was, overflow flag included.
    EXPECT_EQ(bb.overflow, 0);
    EXPECT_EQ(bb.writePos, before.writePos);
    EXPECT_EQ(bb.bitCount, before.bitCount);
    EXPECT_EQ(bb.cacheBits, before.cacheBits);
    // The write still reports the full count but sets overflow, because the payload does not fit
    // in 128 bytes.
    const int bits = SbrWriteCpeExtension(&h, 1, &left.data, &right.data, &res, &bb);
    EXPECT_EQ(bits, counted);
    EXPECT_EQ(bb.overflow, 1);
    // Every guard byte must still be 0xEE, showing that nothing was written past the 128 bytes.
    for (size_t i = 128; i < mem.size(); ++i) ASSERT_EQ(mem[i], 0xEE) << "byte " << i << " written";
}

}  // namespace
