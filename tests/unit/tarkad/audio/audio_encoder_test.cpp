// The software audio encoders on tones: what leaves through audio_out_* is
// decoded by FFmpeg (ADTS, MP2, AC-3) or libopus and must carry each side's
// tone for the duration that went in; plus the bit-rate snap, the AAC check
// table, the resampler's large steps and the MP3 close count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "audio_oracle.h"
#include "audio/aac_config_check.h"
#include "audio/audio_encoder.h"
#include "audio/audio_encoder_groups.h"
#include "audio/audio_encoders.h"
#include "support/audio_test_sink.h"
#include "audio/mp3_framer.h"
#include "delivery/i_muxer.h"
#include "config/settings.h"
#include "vboard/board.h"

namespace {

class audio_encoders_test : public ::testing::Test {
protected:
    void SetUp() override {
        g_settings = device_settings();
        audio_test_sink_clear();
        audio_test_sink_enable(true);
    }
    void TearDown() override {
        audio_test_sink_enable(false);
        audio_test_sink_clear();
    }
};

constexpr double kLeftHz = 440, kRightHz = 1000;
constexpr int64_t kFrameUs = 21333;

dizu::shared_buffer pcm_entry(const std::vector<int16_t>& s, int chn, int64_t pts) {
    dizu::shared_buffer e;
    e.index = chn;
    e.pts = pts;
    e.buffer->assign(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size() * 2));
    return e;
}

// Feeds `frames` pairs of 48000 Hz tone frames to group g's encoders.
void feed_tones(int g, int frames, double left_hz = kLeftHz, double right_hz = kRightHz) {
    for (int n = 0; n < frames; ++n) {
        const int64_t pts = 1000000 + n * kFrameUs;
        audio_encoders_encode(g, pcm_entry(tone_frame(left_hz, 48000, n), 2 * g, pts),
                              pcm_entry(tone_frame(right_hz, 48000, n), 2 * g + 1, pts));
    }
}

std::vector<audio_out_call> calls_of(int id) {
    std::vector<audio_out_call> out;
    for (const audio_out_call& c : audio_test_sink_calls())
        if (c.id == id) out.push_back(c);
    return out;
}

decoded_audio decode(int id, const std::vector<audio_out_call>& calls) {
    if (id == 115) {
        std::vector<std::vector<uint8_t>> packets;
        for (const audio_out_call& c : calls) packets.push_back(c.bytes);
        return opus_decode(packets);
    }
    std::vector<uint8_t> all;
    for (const audio_out_call& c : calls) all.insert(all.end(), c.bytes.begin(), c.bytes.end());
    return ffmpeg_decode(all, id == 111 ? "aac" : id == 114 ? "ac3" : "mp3");  // MP2 and MP3: "mp3"
}

// Each side's own tone at least `margin` dB above the other side's, over the middle.
void expect_tones(const decoded_audio& d, uint32_t rate, const std::string& what, double margin = 20) {
    ASSERT_GT(d.left.size(), rate / 2) << what;
    const size_t from = d.left.size() / 4, to = d.left.size() * 3 / 4;
    const std::vector<int16_t> l(d.left.begin() + from, d.left.begin() + to);
    const std::vector<int16_t> r(d.right.begin() + from, d.right.begin() + to);
    EXPECT_GT(tone_db(l, kLeftHz, rate) - tone_db(l, kRightHz, rate), margin) << what << " left";
    EXPECT_GT(tone_db(r, kRightHz, rate) - tone_db(r, kLeftHz, rate), margin) << what << " right";
}

TEST_F(audio_encoders_test, each_codec_decodes_to_its_tones_for_the_duration_that_went_in) {
    struct row {
        int codec;
        uint32_t rate;  // configured encoder rate (0: 44100)
        int bitrate;
        int id;
        uint32_t out_rate;
        int frame_samples;
        double margin = 20;  // dB between the sides
        // Codec frames a close may leave unsent: MP3 also keeps the frame it
        // has only partly output, as it leaves in whole frames.
        int tail_frames = 1;
    };
    const row rows[] = {
        {audio_aac_lc, 0, 128000, 111, 44100, 1024},
        {audio_aac_lc, 48000, 128000, 111, 48000, 1024},
        // HE-AAC: 2048 samples a frame; at 48 kbit/s the sides stay only
        // about 15 dB apart.
        {audio_he_aac, 48000, 48000, 111, 48000, 2048, 12},
        {audio_he_aac, 0, 48000, 111, 44100, 2048, 12},
        {audio_mp2, 48000, 128000, 112, 48000, 1152},
        {audio_mp2, 32000, 100000, 112, 32000, 1152},
        {audio_ac3, 48000, 192000, 114, 48000, 1536},
        {audio_ac3, 0, 192000, 114, 44100, 1536},
        {audio_opus, 48000, 96000, 115, 48000, 960},
        {audio_mp3, 0, 128000, 113, 44100, 1152, 20, 2},
        {audio_mp3, 32000, 100000, 113, 32000, 1152, 20, 2},
        {audio_mp3, 48000, 192000, 113, 48000, 1152, 20, 2},
    };
    const int frames = 120;  // 2.56 s of capture
    for (const row& r : rows) {
        const std::string what = "codec " + std::to_string(r.codec) + " at " + std::to_string(r.rate);
        group_settings& gs = g_settings.groups[1];
        gs.aenc_codec = static_cast<uint32_t>(r.codec);
        gs.aenc_samplerate = r.rate;
        gs.ai_samplerate = 48000;
        gs.aenc_bitrate = static_cast<uint32_t>(r.bitrate);
        audio_test_sink_clear();
        testing::internal::CaptureStdout();
        EXPECT_EQ(audio_encoders_open_pair(1), 0) << what;
        feed_tones(1, frames);
        audio_encoders_close_group(1);
        testing::internal::GetCapturedStdout();

        const std::vector<audio_out_call> calls = calls_of(r.id);
        ASSERT_FALSE(calls.empty()) << what;
        EXPECT_EQ(calls.size(), audio_test_sink_calls().size()) << what << ": one codec only without FLV";
        int64_t last = 0;
        for (const audio_out_call& c : calls) {
            EXPECT_EQ(c.group, 1);
            // Each frame its own stamp (how far apart: the table below).
            EXPECT_GT(c.pts, last) << what;
            last = c.pts;
            // MP3 leaves in whole frames, so a client joining at any packet starts on a header.
            if (r.id == 113) {
                EXPECT_EQ(c.bytes.size() >= 4 ? mp3_frame_length(c.bytes.data()) : 0, c.bytes.size()) << what;
            }
        }
        const decoded_audio d = decode(r.id, calls);
        EXPECT_TRUE(d.ok) << what << ": " << d.errors;
        const double in_samples = frames * 1024.0 * r.out_rate / 48000;
        const double slack = r.tail_frames * r.frame_samples + 1024.0 * r.out_rate / 48000;
        EXPECT_NEAR(static_cast<double>(d.left.size()), in_samples, slack) << what;
        expect_tones(d, r.out_rate, what, r.margin);
    }
}

// Where a codec frame and a capture frame do not divide, frames begin inside
// capture frames, several may begin in the same one, and resampling moves
// where: every frame still carries the stamp of its own first sample, so the
// stamps rise by exactly one frame's duration (within a 90 kHz tick). Shared
// stamps made players cut gaps into the sound.
TEST_F(audio_encoders_test, every_frame_carries_the_stamp_of_its_first_sample) {
    struct row {
        uint32_t capture_rate;
        uint32_t rate;  // encoder rate
        int codec;
        int id;
        int frame_samples;
    };
    const row rows[] = {
        {16000, 44100, audio_aac_lc, 111, 1024}, {48000, 44100, audio_aac_lc, 111, 1024},
        {32000, 48000, audio_he_aac, 111, 2048}, {16000, 32000, audio_mp3, 113, 1152},
        {48000, 44100, audio_mp3, 113, 1152},    {48000, 48000, audio_mp2, 112, 1152},
        {44100, 48000, audio_ac3, 114, 1536},    {48000, 48000, audio_opus, 115, 960},
    };
    const int64_t first = 7000000;
    for (const row& r : rows) {
        const std::string what = "codec " + std::to_string(r.codec) + ", " + std::to_string(r.capture_rate) +
                                 " Hz captured, " + std::to_string(r.rate) + " Hz encoded";
        group_settings& gs = g_settings.groups[2];
        gs.aenc_codec = static_cast<uint32_t>(r.codec);
        gs.aenc_samplerate = r.rate;
        gs.ai_samplerate = r.capture_rate;
        gs.aenc_bitrate = r.codec == audio_he_aac ? 48000 : 128000;
        audio_test_sink_clear();
        testing::internal::CaptureStdout();
        ASSERT_EQ(audio_encoders_open_pair(2), 0) << what;
        // Two seconds of 1024-sample capture frames, stamped as the board does.
        const int frames = static_cast<int>(2 * r.capture_rate / 1024);
        for (int n = 0; n < frames; ++n) {
            const int64_t pts = first + (int64_t(n) * 1024 * 1000000 + r.capture_rate / 2) / r.capture_rate;
            audio_encoders_encode(2, pcm_entry(tone_frame(kLeftHz, r.capture_rate, n), 4, pts),
                                  pcm_entry(tone_frame(kRightHz, r.capture_rate, n), 5, pts));
        }
        audio_encoders_close_group(2);
        testing::internal::GetCapturedStdout();

        const std::vector<audio_out_call> calls = calls_of(r.id);
        ASSERT_GT(calls.size(), static_cast<size_t>(r.rate / r.frame_samples)) << what;
        const double frame_us = r.frame_samples * 1e6 / r.rate, tick_us = 1e6 / 90000;
        EXPECT_GE(calls.front().pts, first) << what;
        EXPECT_LE(calls.front().pts, first + 2 * frame_us) << what;
        int off = 0;
        for (size_t i = 1; i < calls.size(); ++i) {
            const double step = static_cast<double>(calls[i].pts - calls[i - 1].pts);
            if (std::abs(step - frame_us) > tick_us && ++off <= 3)
                ADD_FAILURE() << what << ": frame " << i << " " << step << " us after the one before, not "
                              << frame_us;
        }
        EXPECT_EQ(off, 0) << what << ": frames off their step of " << calls.size();
    }
}

TEST_F(audio_encoders_test, mp2_ac3_and_opus_feed_he_aac_to_flv_outputs_from_the_same_pcm) {
    for (int codec : {audio_mp2, audio_ac3, audio_opus}) {
        for (int flv : {0, 1}) {
            g_settings.flv_output_enabled = static_cast<uint32_t>(flv);
            group_settings& gs = g_settings.groups[3];
            gs.aenc_codec = static_cast<uint32_t>(codec);
            gs.aenc_samplerate = 48000;
            gs.aenc_bitrate = 128000;
            audio_test_sink_clear();
            testing::internal::CaptureStdout();
            audio_encoders_open_pair(3);
            const audio_group_output out = audio_encoders_output(3);
            feed_tones(3, 60);
            audio_encoders_close_group(3);
            testing::internal::GetCapturedStdout();
            const int id = codec == audio_mp2 ? 112 : codec == audio_ac3 ? 114 : 115;
            EXPECT_FALSE(calls_of(id).empty()) << codec;
            const std::vector<audio_out_call> aac = calls_of(111);
            EXPECT_EQ(out.second_used, flv == 1);
            if (!flv) {
                EXPECT_TRUE(aac.empty()) << codec;
                continue;
            }
            // What the FLV outputs must declare is what the second encoder opened.
            EXPECT_EQ(out.first.codec, codec);
            EXPECT_EQ(out.flv.codec, audio_he_aac);
            EXPECT_EQ(out.flv.sample_rate, 48000u);
            ASSERT_FALSE(aac.empty()) << codec;
            const decoded_audio d = decode(111, aac);
            EXPECT_TRUE(d.ok) << d.errors;
            // HE-AAC at 48 kbit/s.
            expect_tones(d, 48000, "second encoder of codec " + std::to_string(codec), 8);
        }
    }
}

TEST_F(audio_encoders_test, mpeg_audio_bitrate_snap_rounds_up_within_the_list) {
    const int rows[][2] = {{100000, 112000}, {20000, 20000},   {400000, 400000}, {32000, 32000}, {32999, 32000},
                           {33000, 40000},   {319000, 320000}, {320999, 320000}, {161000, 192000}, {0, 0}};
    testing::internal::CaptureStdout();
    for (const auto& r : rows) EXPECT_EQ(mpeg_audio_bitrate_snap(r[0]), r[1]) << r[0];
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("mp3:112000\n"), std::string::npos);
}

TEST_F(audio_encoders_test, aac_config_check_table) {
    struct row {
        int format, rate, bitrate;
        uint32_t result;
        int bitrate_after;
        const char* message;  // "" when none
    };
    const row rows[] = {
        {0, 16000, 15999, 0, 64000, "AACLC 16000 Hz bitRate(15999) should not be 16000 ~ 96000\n"},
        {0, 16000, 96000, 0, 96000, ""},
        {0, 22050, 128001, 0, 64000, "AACLC 22025 Hz bitRate(128001) should not be 16000 ~ 128000\n"},
        {0, 24000, 19999, 0, 64000, "AACLC 24000 Hz bitRate(19999) should not be 20000 ~ 128000\n"},
        {0, 32000, 256001, 0, 128000, "AACLC 32000 Hz bitRate(256001) should not be 24000 ~ 256000\n"},
        {0, 44100, 31999, 0, 128000, "AACLC 44100 Hz bitRate(31999) should not be 32000 ~ 320000\n"},
        {0, 44100, 32000, 0, 32000, ""},
        {0, 48000, 40000, 0, 128000, "AACLC 32000 Hz bitRate(40000) should not be 48000 ~ 320000\n"},
        {1, 32000, 23001, 0, 22000, "EAAC 32000 Hz bitRate(23001) should be 18000 ~ 23000\n"},
        {1, 44100, 23999, 0, 48000, "EAAC 44100 Hz bitRate(23999) should be 24000 ~ 51000\n"},
        {1, 48000, 51001, 0, 48000, "EAAC 48000 Hz bitRate(51001) should be 24000 ~ 51000\n"},
        {1, 48000, 51000, 0, 51000, ""},
        // HE-AAC v2 at 32000 Hz follows the library's window.
        {2, 32000, 12000, 0, 22000, "EAACPLUS 32000 Hz bitRate(12000) should  be 18000 ~ 23000\n"},
        {2, 32000, 16000, 0, 22000, "EAACPLUS 32000 Hz bitRate(16000) should  be 18000 ~ 23000\n"},
        {2, 32000, 20000, 0, 20000, ""},
        {2, 44100, 17001, 0, 16000, "EAACPLUS 44100 Hz bitRate(17001) should  be 10000 ~ 17000\n"},
        {2, 48000, 9000, 0, 32000, "EAACPLUS 48000 Hz bitRate(9000) should  be 12000 ~ 35000\n"},
        {0, 8000, 64000, kAacCheckBadRate, 64000, "AACLC invalid samplerate(8000) should be 16000~48000\n"},
        {1, 22050, 64000, kAacCheckBadRate, 64000, "EAAC invalid samplerate(22050) should be 32000/44100/48000\n"},
        {2, 96000, 64000, kAacCheckBadRate, 64000,
         "EAACPLUS invalid samplerate(96000) should be 32000/44100/48000\n"},
    };
    for (const row& r : rows) {
        AacEncConfig c;
        ASSERT_EQ(AacEncDefaultConfig(&c, r.format), 0);
        c.coderFormat = r.format;  // the library's own default may fall back later, not here
        c.sampleRate = r.rate;
        c.bitRate = r.bitrate;
        c.nChannelsIn = 2;
        c.bitsPerSample = 16;
        c.nChannelsOut = r.format == 2 ? 1 : 2;
        testing::internal::CaptureStdout();
        EXPECT_EQ(aac_config_check(&c), r.result) << r.format << " " << r.rate << " " << r.bitrate;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), r.message);
        EXPECT_EQ(c.bitRate, r.bitrate_after) << r.format << " " << r.rate << " " << r.bitrate;
    }

    EXPECT_EQ(aac_config_check(nullptr), kAacCheckNoConfig);
    AacEncConfig c = {};
    c.coderFormat = 5;
    c.quality = 4;
    c.bitsPerSample = 8;
    c.nChannelsIn = 1;
    c.nChannelsOut = 1;
    c.sampleRate = 44100;
    c.bitRate = 64000;
    testing::internal::CaptureStdout();
    EXPECT_EQ(aac_config_check(&c), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "aacenc coderFormat(5) invalid\naacenc quality(4) invalid\naacenc bitsPerSample(8) should be 16\n"
              "aacenc ChannelsIn(1) should be 2\nAACLC nChannelsOut(1) should be 1\n");
    EXPECT_EQ(c.coderFormat, 0);
    EXPECT_EQ(c.quality, 4);
    EXPECT_EQ(c.bitsPerSample, 16);
    EXPECT_EQ(c.nChannelsIn, 2);
    EXPECT_EQ(c.nChannelsOut, 2);
}

TEST_F(audio_encoders_test, aac_lc_at_48000_with_40000_opens_at_128000) {
    audio_encoder e;
    testing::internal::CaptureStdout();
    EXPECT_EQ(audio_encoder_open(e, 0, 48000, 48000, {40000, audio_aac_lc}), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("AACLC 32000 Hz bitRate(40000) should not be 48000 ~ 320000\n"), std::string::npos);
    EXPECT_EQ(e.aac_config.bitRate, 128000);
    EXPECT_FALSE(e.resample);
    audio_encoder_close(e);
}

TEST_F(audio_encoders_test, failed_opens_print_and_produce_nothing) {
    struct row {
        int codec;
        uint32_t rate;
        const char* message;
    };
    const row rows[] = {
        {audio_mp3, 22050, "mp3 encoder open failed\n"},
        {audio_aac_lc, 8000, "aac encoder open failed\n"},
        {audio_opus, 44100, "opus encoder open failed\n"},
        {audio_ac3, 22050, "ac3 encoder open failed\n"},
    };
    for (const row& r : rows) {
        audio_encoder e;
        testing::internal::CaptureStdout();
        EXPECT_NE(audio_encoder_open(e, 2, 48000, r.rate, {64000, r.codec}), 0) << r.codec;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(r.message), std::string::npos) << out;
        EXPECT_EQ(audio_encoder_opened(e).codec, -1);
        audio_test_sink_clear();
        std::vector<int16_t> pcm = tone_frame(440, 48000, 0, 4096);
        audio_encoder_encode(e, reinterpret_cast<uint8_t*>(pcm.data()), reinterpret_cast<uint8_t*>(pcm.data()),
                             8192, 1);
        EXPECT_TRUE(audio_test_sink_calls().empty()) << r.codec;
        // Frames are read and discarded: the buffers do not fill up.
        EXPECT_LT(e.left.size(), static_cast<uint32_t>(audio_frame_bytes(r.codec)));
        audio_encoder_close(e);
    }
}

// Upsampling by 24 turns a 1024-sample frame into 24576 samples, more than
// one resampling step holds: everything must still reach the encoder's input.
TEST_F(audio_encoders_test, resampling_beyond_one_step_is_fed_in_parts) {
    struct row {
        uint32_t in, out;
        std::vector<uint32_t> counts;  // samples per channel reaching the input, per frame
    };
    const row rows[] = {
        {8000, 192000, {24576 - 24, 24576}},
        {8000, 96000, {12288 - 12, 12288}},
        {48000, 44100, {940, 941}},
    };
    for (const row& r : rows) {
        // Never opened, codec 3 (no frame size): the input only collects.
        audio_encoder e;
        e.codec = 3;
        e.resample = true;
        e.sah[0] = e.sah[1] = sample_hold_start(r.in, r.out);
        std::vector<int16_t> l(1024), rr(1024);
        for (int i = 0; i < 1024; ++i) {
            l[i] = static_cast<int16_t>(i);
            rr[i] = static_cast<int16_t>(-i);
        }
        uint32_t total = 0;
        for (uint32_t want : r.counts) {
            audio_encoder_resample_encode(e, pcm_entry(l, 0, 1), pcm_entry(rr, 1, 1));
            total += want;
            ASSERT_EQ(e.left.size(), total * 2) << r.in << " -> " << r.out;
            ASSERT_EQ(e.right.size(), total * 2) << r.in << " -> " << r.out;
        }
        // Sample and hold: output k of the first frame holds input floor(k * in / out).
        std::vector<int16_t> got(r.counts[0]), got_r(r.counts[0]);
        e.left.read(reinterpret_cast<uint8_t*>(got.data()), r.counts[0] * 2);
        e.right.read(reinterpret_cast<uint8_t*>(got_r.data()), r.counts[0] * 2);
        for (uint32_t k = 0; k < r.counts[0]; ++k) {
            const int16_t want = static_cast<int16_t>(static_cast<uint64_t>(k) * r.in / r.out);
            ASSERT_EQ(got[k], want) << k;
            ASSERT_EQ(got_r[k], -want) << k;
        }
        audio_encoder_close(e);
    }
}

TEST_F(audio_encoders_test, the_2001st_mp3_close_asks_for_a_reboot) {
    g_settings.groups[0].aenc_codec = audio_mp3;
    g_settings.groups[0].aenc_samplerate = 44100;
    mp3_close_count_reset_for_test();
    vboard::clear_commands();
    testing::internal::CaptureStdout();
    // A group on MP3 opens two MP3 encoders, so each close of it counts twice.
    for (int cycle = 0; cycle < 1000; ++cycle) {
        audio_encoders_open_group(0);
        audio_encoders_close_group(0);
        audio_encoders_close_group(0);  // closing a closed handle does not count
    }
    EXPECT_EQ(mp3_close_count(), 2000u);
    EXPECT_TRUE(vboard::commands().empty());
    audio_encoders_open_group(0);
    audio_encoders_close_group(0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(mp3_close_count(), 2002u);
    const std::vector<std::string> cmds = vboard::commands();
    // The 2001st and the 2002nd close each ask.
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), std::string("reboot -f -d 2 &")), 2);
}

}  // namespace
