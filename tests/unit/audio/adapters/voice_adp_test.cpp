// The built-in codec adapters: attribute words to voice-core types, frame-size
// checks, packet lengths, the decoders' input cursor and the assertion block.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "audio_voice_adp.h"
#include "voice_codec.h"

namespace {

// Owns 16-bit PCM samples and an AUDIO_FRAME_S whose channel-0 address points into this object's
// own vector, so the frame is only usable while this object lives and a copy of it would still
// point at the source's samples.
struct frame16 {
    std::vector<int16_t> pcm;
    AUDIO_FRAME_S f;
    explicit frame16(size_t points) : pcm(points) {
        // The arithmetic runs in size_t, so for i = 0 the value 0 - 10000 wraps to a huge number,
        // and narrowing it to int16_t brings it back to -10000; i = 1 gives 397 - 10000 = -9603,
        // so the ramp stays within -10000..9999.
        for (size_t i = 0; i < points; ++i) pcm[i] = static_cast<int16_t>((i * 397) % 20000 - 10000);
        // Zeroing first leaves every field but the bit width, the channel-0 address and the length
        // at 0.
        memset(&f, 0, sizeof f);
        f.enBitwidth = AUDIO_BIT_WIDTH_16;
        f.pVirAddr[0] = pcm.data();
        // The length is in bytes, two per sample, so 160 points give 320.
        f.u32Len = static_cast<VX_U32>(2 * points);
    }
};

using open_fn = VX_S32 (*)(VX_VOID*, VX_VOID**);
using encode_fn = VX_S32 (*)(VX_VOID*, const AUDIO_FRAME_S*, VX_U8*, VX_U32*);
using close_fn = VX_S32 (*)(VX_VOID*);
using decode_fn = VX_S32 (*)(VX_VOID*, VX_U8**, VX_S32*, VX_U16*, VX_U32*, VX_U32*);

// Each row gives an adapter's open, encode and close, its attribute, the core type expected in the
// instance, the point count, and the expected result and output length. On success the output is a
// 4-byte head plus payload: 164 = 4 + 160 for G.711 at one byte per sample, and 84 = 4 + 160 × 4
// bits / 8 for G.726 32k.
TEST(voice_adp_test, encoders_take_their_frame_sizes_and_write_whole_voice_frames) {
    AENC_ATTR_G726_S g726_32{G726_32K}, g726_media40{MEDIA_G726_40K};
    AENC_ATTR_ADPCM_S dvi{ADPCM_TYPE_DVI4}, ima{ADPCM_TYPE_IMA}, org{ADPCM_TYPE_ORG_DVI4};
    // Stands in as a non-null attribute for adapters that do not read it. The G.711 u open asserts
    // its attribute is non-null, as the death test shows, while the G.711 A rows pass nullptr.
    int unused = 0;
    struct row {
        const char* name;
        open_fn open;
        encode_fn encode;
        close_fn close;
        void* attr;
        int16_t core_type;
        size_t points;
        VX_S32 result;
        VX_U32 bytes;
    };
    // DVI4 accepts 80 points and refuses 81, while IMA takes 81 and refuses 80. Each refused row
    // expects no output length.
    const row rows[] = {
        {"G711a 160", OpenG711AEncoder, EncodeG711AFrm, CloseG711AEncoder, nullptr, VOICE_G711A, 160, 0, 164},
        {"G711u 480", OpenG711UEncoder, EncodeG711UFrm, CloseG711UEncoder, &unused, VOICE_G711U, 480, 0, 484},
        {"G711a 400", OpenG711AEncoder, EncodeG711AFrm, CloseG711AEncoder, nullptr, VOICE_G711A, 400,
         VX_ERR_AENC(AUDIO_ERR_ILLEGAL_PARAM), 0},
        {"G726 32k", OpenG726Encoder, EncodeG726Frm, CloseG726Encoder, &g726_32, VOICE_G726_32K, 160, 0, 84},
        {"G726 media 40k", OpenG726Encoder, EncodeG726Frm, CloseG726Encoder, &g726_media40, VOICE_MEDIA_G726_40K,
         320, 0, 204},
        {"DVI4 80", OpenADPCMEncoder, EncodeADPCMFrm, CloseADPCMEncoder, &dvi, VOICE_ADPCM_DVI4, 80, 0, 48},
        {"DVI4 81", OpenADPCMEncoder, EncodeADPCMFrm, CloseADPCMEncoder, &dvi, VOICE_ADPCM_DVI4, 81,
         VX_ERR_AENC(AUDIO_ERR_ILLEGAL_PARAM), 0},
        {"IMA 81", OpenADPCMEncoder, EncodeADPCMFrm, CloseADPCMEncoder, &ima, VOICE_ADPCM_IMA, 81, 0, 48},
        {"IMA 80", OpenADPCMEncoder, EncodeADPCMFrm, CloseADPCMEncoder, &ima, VOICE_ADPCM_IMA, 80,
         VX_ERR_AENC(AUDIO_ERR_ILLEGAL_PARAM), 0},
        {"ORG 480", OpenADPCMEncoder, EncodeADPCMFrm, CloseADPCMEncoder, &org, VOICE_ADPCM_ORG, 480, 0, 244},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        void* enc = nullptr;
        ASSERT_EQ(r.open(r.attr, &enc), 0);
        ASSERT_NE(enc, nullptr);
        int32_t type = 0;
        // The test reads the instance's first 32 bits as the voice core's type word.
        memcpy(&type, enc, sizeof type);
        EXPECT_EQ(type, r.core_type);
        frame16 in(r.points);
        // The 0xEE fill lets out[len] prove nothing was written past the reported length, and lets
        // out[0] prove a refused frame wrote nothing.
        std::vector<uint8_t> out(1024, 0xEE);
        // A nonsense preset, so a success must overwrite len.
        VX_U32 len = 12345;
        // Successful encodes must print nothing, while refusals print a message containing
        // "illegal".
        testing::internal::CaptureStdout();
        EXPECT_EQ(r.encode(enc, &in.f, out.data(), &len), r.result);
        std::string msg = testing::internal::GetCapturedStdout();
        if (r.result == 0) {
            EXPECT_EQ(len, r.bytes);
            // Every encoded frame begins with the bytes 0x00 0x01.
            EXPECT_EQ(out[0], 0x00);
            EXPECT_EQ(out[1], 0x01);
            EXPECT_EQ(out[len], 0xEE);
            EXPECT_TRUE(msg.empty()) << msg;
        } else {
            EXPECT_NE(msg.find("illegal"), std::string::npos) << msg;
            EXPECT_EQ(out[0], 0xEE);
        }
        EXPECT_EQ(r.close(enc), 0);
    }

    // LPCM copies channel 0 as it is and keeps no instance.
    frame16 in(1024);
    // The sentinel shows that the LPCM open leaves the instance pointer untouched, which is why
    // the encode below is given nullptr.
    void* inst = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(OpenLPCMEncoder(&unused, &inst), 0);
    EXPECT_EQ(inst, reinterpret_cast<void*>(0x1234));
    std::vector<uint8_t> out(4096);
    VX_U32 len = 0;
    EXPECT_EQ(EncodeLPCMFrm(nullptr, &in.f, out.data(), &len), 0);
    // 1024 points × 2 bytes = 2048 bytes, copied byte for byte.
    EXPECT_EQ(len, 2048u);
    EXPECT_EQ(memcmp(out.data(), in.pcm.data(), 2048), 0);
}

// 8 is refused as a G.726 bps word and 3 as an ADPCM type, by both encoder and decoder.
TEST(voice_adp_test, illegal_attribute_words_allocate_nothing) {
    AENC_ATTR_G726_S bps8{8};
    AENC_ATTR_ADPCM_S type3{3};
    void* inst = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(OpenG726Encoder(&bps8, &inst), VX_ERR_AENC(AUDIO_ERR_ILLEGAL_PARAM));
    EXPECT_EQ(OpenG726Decoder(&bps8, &inst), VX_ERR_ADEC(AUDIO_ERR_ILLEGAL_PARAM));
    EXPECT_EQ(OpenADPCMEncoder(&type3, &inst), VX_ERR_AENC(AUDIO_ERR_ILLEGAL_PARAM));
    EXPECT_EQ(OpenADPCMDecoder(&type3, &inst), VX_ERR_ADEC(AUDIO_ERR_ILLEGAL_PARAM));
    std::string out = testing::internal::GetCapturedStdout();
    // None of the four refused opens writes an instance.
    EXPECT_EQ(inst, nullptr);
    // The encoder's message is prefixed with its function name.
    EXPECT_NE(out.find("OpenG726Encoder, "), std::string::npos) << out;
    EXPECT_NE(out.find("bps:8 of G726 encoder is illegal!\n"), std::string::npos) << out;
    EXPECT_NE(out.find("bps:8 of G726 decoder is illegal!\n"), std::string::npos) << out;
    EXPECT_NE(out.find("type:3 of ADPCM encoder is illegal!\n"), std::string::npos) << out;
    EXPECT_NE(out.find("type:3 of ADPCM decoder is illegal!\n"), std::string::npos) << out;
}

// Packets of an encoder, back to back, as a decoder's input stream.
std::vector<uint8_t> packets(open_fn open, encode_fn encode, close_fn close, void* attr, size_t points, int count,
                             std::vector<int16_t>* pcm_out) {
    // Each frame's samples are shifted by 311 × i so consecutive packets differ. pcm_out collects
    // every input sample in order.
    void* enc = nullptr;
    EXPECT_EQ(open(attr, &enc), 0);
    std::vector<uint8_t> stream;
    for (int i = 0; i < count; ++i) {
        frame16 in(points);
        for (auto& s : in.pcm) s = static_cast<int16_t>(s + 311 * i);
        pcm_out->insert(pcm_out->end(), in.pcm.begin(), in.pcm.end());
        // Each encoded frame must fit in 1024 bytes.
        uint8_t buf[1024];
        VX_U32 len = 0;
        EXPECT_EQ(encode(enc, &in.f, buf, &len), 0);
        stream.insert(stream.end(), buf, buf + len);
    }
    close(enc);
    return stream;
}

// The decoders are fed three packets back to back, and each call must advance cursor and left by
// exactly one packet.
TEST(voice_adp_test, decoders_consume_whole_frames_from_the_cursor) {
    AENC_ATTR_G726_S g726{MEDIA_G726_24K};
    AENC_ATTR_ADPCM_S ima{ADPCM_TYPE_IMA};
    struct row {
        const char* name;
        open_fn open_enc;
        encode_fn encode;
        close_fn close_enc;
        open_fn open_dec;
        decode_fn decode;
        close_fn close_dec;
        void* attr;
        size_t points;
    };
    int unused = 0;
    const row rows[] = {
        {"G711u", OpenG711UEncoder, EncodeG711UFrm, CloseG711UEncoder, OpenG711UDecoder, DecodeG711UFrm,
         CloseG711UDecoder, &unused, 160},
        {"G726", OpenG726Encoder, EncodeG726Frm, CloseG726Encoder, OpenG726Decoder, DecodeG726Frm, CloseG726Decoder,
         &g726, 240},
        {"IMA", OpenADPCMEncoder, EncodeADPCMFrm, CloseADPCMEncoder, OpenADPCMDecoder, DecodeADPCMFrm,
         CloseADPCMDecoder, &ima, 161},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<int16_t> pcm;
        std::vector<uint8_t> stream = packets(r.open_enc, r.encode, r.close_enc, r.attr, r.points, 3, &pcm);
        // This holds only because every packet of one point count has the same length; for G.711
        // u, 160 points give 164 bytes each, 492 in all.
        const VX_S32 frame_bytes = static_cast<VX_S32>(stream.size() / 3);
        void* dec = nullptr;
        ASSERT_EQ(r.open_dec(r.attr, &dec), 0);
        VX_U8* cursor = stream.data();
        VX_S32 left = static_cast<VX_S32>(stream.size());
        std::vector<uint16_t> out(VOICE_MAX_DEC_SAMPLES);
        for (int i = 0; i < 3; ++i) {
            VX_U32 len = 0, chns = 0;
            ASSERT_EQ(r.decode(dec, &cursor, &left, out.data(), &len, &chns), 0);
            EXPECT_EQ(chns, 1u);
            // len is in bytes, two per sample, so IMA's 161 points give 322.
            EXPECT_EQ(len, 2 * r.points);
            EXPECT_EQ(cursor, stream.data() + (i + 1) * frame_bytes);
            EXPECT_EQ(left, static_cast<VX_S32>(stream.size()) - (i + 1) * frame_bytes);
        }
        EXPECT_EQ(r.close_dec(dec), 0);
    }
}

// Each of these calls must fail with the cursor and count untouched.
TEST(voice_adp_test, short_input_is_refused_before_its_length_is_read) {
    // 1-3 bytes at the very end of a heap block: under ASan a read of byte 2
    // would be reported.
    void* dec = nullptr;
    int unused = 0;
    ASSERT_EQ(OpenG711ADecoder(&unused, &dec), 0);
    for (VX_S32 n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        // The block is exactly n bytes, so any read of the length bytes runs past the allocation.
        std::vector<uint8_t> block(n, 0);
        block[0] = 0;
        // For n > 1 the first two bytes match a real frame head (0x00 0x01).
        if (n > 1) block[1] = 1;
        VX_U8* cursor = block.data();
        VX_S32 left = n;
        uint16_t out[VOICE_MAX_DEC_SAMPLES];
        VX_U32 len = 77, chns = 0;
        EXPECT_EQ(DecodeG711AFrm(dec, &cursor, &left, out, &len, &chns), VX_ERR_ADEC(AUDIO_ERR_VQE));
        EXPECT_EQ(cursor, block.data());
        EXPECT_EQ(left, n);
    }
    // A whole head announcing more than is left: nothing consumed either.
    uint8_t head[8] = {0x00, 0x01, 40, 0x00, 1, 2, 3, 4};
    VX_U8* cursor = head;
    VX_S32 left = 8;
    uint16_t out[VOICE_MAX_DEC_SAMPLES];
    VX_U32 len = 0, chns = 0;
    EXPECT_EQ(DecodeG711AFrm(dec, &cursor, &left, out, &len, &chns), VX_ERR_ADEC(AUDIO_ERR_VQE));
    EXPECT_EQ(cursor, head);
    EXPECT_EQ(left, 8);
    // A frame the core refuses is consumed all the same.
    uint8_t bad[8] = {0x00, 0x02, 2, 0x00, 1, 2, 3, 4};
    cursor = bad;
    // left is still 8 from the previous call. The head's second byte 0x02 is refused by the core,
    // yet 4 head bytes + 2 words = 8 bytes are consumed, leaving 0.
    EXPECT_EQ(DecodeG711AFrm(dec, &cursor, &left, out, &len, &chns), static_cast<VX_S32>(VOICE_ERR_DEC_KIND));
    EXPECT_EQ(cursor, bad + 8);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(CloseG711ADecoder(dec), 0);
}

TEST(voice_adp_test, lpcm_decoder_takes_everything_at_once) {
    std::vector<uint8_t> in(1001);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 7);
    VX_U8* cursor = in.data();
    VX_S32 left = 1001;
    std::vector<uint16_t> out(600);
    VX_U32 len = 0, chns = 0;
    // The whole 1001 bytes, odd count included, come out in one call. len counts bytes and left
    // drops to 0, but the cursor is not moved. out holds 1200 bytes, room for 1001.
    EXPECT_EQ(DecodeLPCMFrm(nullptr, &cursor, &left, out.data(), &len, &chns), 0);
    EXPECT_EQ(len, 1001u);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(cursor, in.data());
    EXPECT_EQ(chns, 1u);
    EXPECT_EQ(memcmp(out.data(), in.data(), 1001), 0);
}

// The assertion path ends the process with exit code 255.
TEST(voice_adp_death_test, null_instance_ends_the_process_with_the_assertion_block) {
    frame16 in(160);
    uint8_t out[400];
    VX_U32 len = 0;
    // The empty pattern accepts any standard error, so only the exit code is checked here.
    EXPECT_EXIT(EncodeG711AFrm(nullptr, &in.f, out, &len), testing::ExitedWithCode(255), "");
    // The flush empties buffered output before standard output is pointed at standard error, where
    // EXPECT_EXIT matches the pattern. The pattern requires file, function, a numeric line and the
    // failed condition.
    EXPECT_EXIT(
        {
            fflush(stdout);
            // The block goes to standard output; send it where the matcher looks.
            dup2(2, 1);
            OpenG711UEncoder(nullptr, nullptr);
        },
        testing::ExitedWithCode(255),
        "ASSERT failed at:\n  >File name: mpp/code/shelf/audio/audio/mpi/audio/audio_voice_adp\n  >Function : "
        "OpenG711UEncoder\n  >Line No. : [0-9]+\n  >Condition: pEncoderAttr != NULL");
}

}  // namespace
