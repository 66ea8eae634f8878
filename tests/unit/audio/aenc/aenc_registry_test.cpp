// The encoder registry (built-ins, duplicates, a full registry, unregistration
// refused while a channel uses the encoder) and the channel attribute checks.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "aenc_internal.h"
#include "audio_voice_adp.h"
#include "mpi_aenc.h"

namespace {

// Tests for the encoder registry and for the channel attribute check, all run against a
// process-wide registry. The stubs and `entry` build encoder descriptions that pass every callback
// check. The fixture clears every channel's link to an encoder and unregisters every handle, so
// each test starts with no slot in use. The tests then cover the order of the built-in
// registrations and how registration fails: null arguments, a missing callback, a repeated payload
// type and a full table. Unregistration is refused while a channel still uses the encoder, and
// `AencCheckAttr` applies per-type rules on points and depth.
VX_S32 open_stub(VX_VOID*, VX_VOID**) {
    return 0;
}
VX_S32 encode_stub(VX_VOID*, const AUDIO_FRAME_S*, VX_U8*, VX_U32*) {
    return 0;
}
VX_S32 close_stub(VX_VOID*) {
    return 0;
}

AENC_ENCODER_S entry(VX_S32 type, const char* name = "stub") {
    AENC_ENCODER_S e;
    memset(&e, 0, sizeof e);
    e.enType = type;
    e.u32MaxFrmLen = 100;
    // A long name fills all 16 bytes, no NUL: the registry must end it.
    memcpy(e.aszName, name, std::min(strlen(name), sizeof e.aszName));
    e.pfnOpenEncoder = open_stub;
    e.pfnEncodeFrm = encode_stub;
    e.pfnCloseEncoder = close_stub;
    return e;
}

// A slot whose enType is -1 is free; unregistration sets it back to that value.
int used_slots() {
    int n = 0;
    for (const auto& s : aenc::encoders().slots) n += s.enType != -1;
    return n;
}

// The registry lives for the process: every test starts from an empty one.
class aenc_registry_test : public ::testing::Test {
protected:
    void SetUp() override {
        // No channel may point at an encoder here, or the unregistration below would be refused
        // for that handle.
        for (int c = 0; c < AENC_MAX_CHN_NUM; ++c) {
            aenc::chn(c).s32RegIdx = -1;
            aenc::chn(c).bCreated = aenc::chn(c).bDestroying = false;
        }
        // Handles whose slots are already free return an error, which is ignored; only the
        // resulting empty count matters.
        for (int h = 0; h < AENC_MAX_ENCODER_NUM; ++h) VX_MPI_AENC_UnRegisterEncoder(h);
        ASSERT_EQ(used_slots(), 0);
    }
};

TEST_F(aenc_registry_test, builtins_register_in_order_and_only_once) {
    MPI_AENC_RegisterBuiltinEncoders();
    struct row {
        int type;
        const char* name;
        unsigned max_len;
    };
    const row rows[] = {
        {23, "Lpcm", 8192}, {19, "G711a", 960}, {20, "G711u", 960}, {49, "Adpcm", 480}, {21, "G726", 960}};
    auto& slots = aenc::encoders().slots;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(slots[i].enType, rows[i].type);
        EXPECT_STREQ(slots[i].aszName, rows[i].name);
        EXPECT_EQ(slots[i].u32MaxFrmLen, rows[i].max_len);
    }
    EXPECT_EQ(slots[0].pfnEncodeFrm, EncodeLPCMFrm);
    EXPECT_EQ(slots[4].pfnCloseEncoder, CloseG726Encoder);
    EXPECT_EQ(aenc::encoders().count, 5);
    // Again: the first entry's type is taken, so nothing more is registered.
    AENC_ENCODER_S extra = entry(1000);
    VX_S32 h = -1;
    ASSERT_EQ(VX_MPI_AENC_UnRegisterEncoder(1), 0);  // frees G711a's slot
    MPI_AENC_RegisterBuiltinEncoders();
    // Slot 1 being free does not matter: the count stays at 4, so G711a was not put back.
    EXPECT_EQ(aenc::encoders().count, 4);
    EXPECT_EQ(slots[1].enType, -1);
    // The lowest free slot is taken next.
    ASSERT_EQ(VX_MPI_AENC_RegisterEncoder(&h, &extra), 0);
    EXPECT_EQ(h, 1);
}

TEST_F(aenc_registry_test, registration_errors) {
    AENC_ENCODER_S e = entry(100, "a_name_longer_than_fifteen");
    VX_S32 h = -1;
    // A null handle pointer and a null entry are both refused with 0xA0178006.
    EXPECT_EQ(VX_MPI_AENC_RegisterEncoder(nullptr, &e), (VX_S32)0xA0178006);
    EXPECT_EQ(VX_MPI_AENC_RegisterEncoder(&h, nullptr), (VX_S32)0xA0178006);
    for (int which = 0; which < 3; ++which) {
        AENC_ENCODER_S bad = e;
        if (which == 0) bad.pfnOpenEncoder = nullptr;
        if (which == 1) bad.pfnEncodeFrm = nullptr;
        if (which == 2) bad.pfnCloseEncoder = nullptr;
        EXPECT_EQ(VX_MPI_AENC_RegisterEncoder(&h, &bad), (VX_S32)0xA0178006) << which;
    }
    // None of the refused calls above may have taken a slot.
    EXPECT_EQ(used_slots(), 0);

    ASSERT_EQ(VX_MPI_AENC_RegisterEncoder(&h, &e), 0);
    EXPECT_EQ(h, 0);
    // Only 15 characters are kept, so the copied name ends inside the 16-byte field.
    EXPECT_EQ(std::string(aenc::encoders().slots[0].aszName), "a_name_longer_t");
    // The same type is refused with 0xA0178009 even though 19 slots are still free.
    EXPECT_EQ(VX_MPI_AENC_RegisterEncoder(&h, &e), (VX_S32)0xA0178009);  // same payload type
    // Types 101 to 119 fill slots 1 to 19 in order, so the table holds 20 encoders.
    for (int i = 1; i < 20; ++i) {
        AENC_ENCODER_S more = entry(100 + i);
        ASSERT_EQ(VX_MPI_AENC_RegisterEncoder(&h, &more), 0);
        EXPECT_EQ(h, i);
    }
    AENC_ENCODER_S last = entry(500);
    // The 21st registration is refused with 0xA017800F and leaves the count at 20.
    EXPECT_EQ(VX_MPI_AENC_RegisterEncoder(&h, &last), (VX_S32)0xA017800F);
    EXPECT_EQ(aenc::encoders().count, 20);
}

TEST_F(aenc_registry_test, unregistration_waits_for_the_channels_of_the_encoder) {
    AENC_ENCODER_S e = entry(23);
    VX_S32 h = -1;
    // Handles outside 0..19 give 0xA0178003. A handle in range whose slot is empty gives
    // 0xA0178009.
    EXPECT_EQ(VX_MPI_AENC_UnRegisterEncoder(20), (VX_S32)0xA0178003);
    EXPECT_EQ(VX_MPI_AENC_UnRegisterEncoder(-1), (VX_S32)0xA0178003);
    EXPECT_EQ(VX_MPI_AENC_UnRegisterEncoder(0), (VX_S32)0xA0178009);  // nothing registered
    ASSERT_EQ(VX_MPI_AENC_RegisterEncoder(&h, &e), 0);
    EXPECT_EQ(VX_MPI_AENC_UnRegisterEncoder(h + 1), (VX_S32)0xA0178009);  // a free slot

    // A channel still created and a channel in the middle of being destroyed both block
    // unregistration, and the message names the channel.
    for (bool destroying : {false, true}) {
        aenc::channel& ch = aenc::chn(48);
        ch.s32RegIdx = h;
        ch.bCreated = !destroying;
        ch.bDestroying = destroying;
        testing::internal::CaptureStderr();
        EXPECT_EQ(VX_MPI_AENC_UnRegisterEncoder(h), (VX_S32)0xA0178009);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("[Info]:Aenc chn48 is created by this encoder, please destroy it first!\n"),
                  std::string::npos)
            << err;
        EXPECT_EQ(aenc::encoders().slots[h].enType, 23);
        ch.bCreated = ch.bDestroying = false;
    }
    // A channel of another encoder does not hold this one.
    aenc::chn(3).s32RegIdx = h + 1;
    aenc::chn(3).bCreated = true;
    // Once no channel uses it, the slot is fully cleared: the type goes back to -1, the callbacks
    // to null, and the count drops to 0.
    EXPECT_EQ(VX_MPI_AENC_UnRegisterEncoder(h), 0);
    EXPECT_EQ(aenc::encoders().slots[h].enType, -1);
    EXPECT_EQ(aenc::encoders().slots[h].pfnOpenEncoder, nullptr);
    EXPECT_EQ(aenc::encoders().count, 0);
}

// Table of cases with expected results. G711 accepts 480 points and refuses 400. G726 accepts 80
// and refuses 400. ADPCM with DVI4 accepts 480, while IMA accepts 481 and refuses 480. LPCM allows
// 0 to 2048 points and depth 2 to 300. Type 500 with 7 points is accepted.
TEST(aenc_attr_test, points_per_frame_depth_and_payload_type) {
    AENC_ATTR_ADPCM_S ima{ADPCM_TYPE_IMA}, dvi{ADPCM_TYPE_DVI4};
    AENC_ATTR_G726_S g726{G726_16K};
    const VX_S32 ok = 0, bad = (VX_S32)0xA0178003;
    struct row {
        VX_S32 type;
        VX_U32 points, depth;
        void* value;
        VX_S32 result;
    };
    int word = 0;
    const row rows[] = {
        {PT_G711A, 400, 30, &word, bad},
        {PT_G711U, 480, 30, &word, ok},
        {PT_G726, 400, 30, &g726, bad},
        {PT_G726, 80, 30, &g726, ok},
        {PT_ADPCMA, 400, 30, &dvi, bad},
        {PT_ADPCMA, 480, 30, &dvi, ok},
        {PT_ADPCMA, 481, 30, &ima, ok},
        {PT_ADPCMA, 480, 30, &ima, bad},
        {PT_LPCM, 0, 30, &word, ok},
        {PT_LPCM, 2048, 30, &word, ok},
        {PT_LPCM, 2049, 30, &word, bad},
        {PT_LPCM, 1024, 1, &word, bad},
        {PT_LPCM, 1024, 2, &word, ok},
        {PT_LPCM, 1024, 300, &word, ok},
        {PT_LPCM, 1024, 301, &word, bad},
        {37, 1024, 30, &word, ok},
        {42, 1000, 30, &word, bad},
        {43, 1152, 30, &word, ok},
        {1001, 160, 30, &word, ok},
        {1003, 160, 30, &word, bad},
        {500, 7, 30, &word, ok},
        {1004, 160, 30, &word, bad},
        {PT_LPCM, 1024, 30, nullptr, (VX_S32)0xA0178006},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.type << " points " << r.points << " depth " << r.depth);
        AENC_CHN_ATTR_S a{r.type, r.points, r.depth, r.value};
        testing::internal::CaptureStderr();
        EXPECT_EQ(aenc::AencCheckAttr(&a), r.result);
        std::string err = testing::internal::GetCapturedStderr();
        // Only 0xA0178003 refusals print the function-and-line tag. Accepted rows and the
        // null-value row, which gives 0xA0178006, print nothing.
        if (r.result == bad)
            EXPECT_NE(err.find("[Func]:AencCheckAttr [Line]:"), std::string::npos) << err;
        else
            EXPECT_TRUE(err.empty()) << err;
    }
}

}  // namespace
