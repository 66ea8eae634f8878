// What the muxer slots declare about a group's audio follows what its encoders
// opened: HE-AAC where the AAC library has a tuning for it, the second
// encoder of MP2/AC-3/Opus (HE-AAC) for the FLV-based outputs, rate 0 as
// 44100, and G.711 at the path's own rate.
#include <gtest/gtest.h>

#include <string>

#include "audio/audio_encoders.h"
#include "delivery/i_muxer.h"
#include "delivery/muxer_manager.h"
#include "config/settings.h"

namespace {

// One case: the group's configured codec and rate, its two G.711 switches, then the codec and rate
// that the TS, FLV and RTSP-audio slots must each declare.
struct row {
    const char* what;
    int codec;
    uint32_t rate;
    uint32_t g711, g711_8k;
    int ts_codec, ts_rate, flv_codec, flv_rate, rtsp_codec, rtsp_rate;
};

TEST(AudioDeclaration, SlotsDeclareWhatTheEncodersOpened) {
    // Worked example: the "rate 0" row configures HE-AAC at 0 and expects 44100 in all three
    // slots; the G.711 rows expect the RTSP slot at 48000, which is the input rate set below, or
    // at 8000 once rtsp_g711_8k is on.
    const row rows[] = {
        {"AAC-LC at 48000", audio_aac_lc, 48000, 0, 0, audio_aac_lc, 48000, audio_aac_lc, 48000, audio_aac_lc, 48000},
        {"HE-AAC at 48000", audio_he_aac, 48000, 0, 0, audio_he_aac, 48000, audio_he_aac, 48000, audio_he_aac,
         48000},
        {"rate 0 from a configuration file", audio_he_aac, 0, 0, 0, audio_he_aac, 44100, audio_he_aac, 44100,
         audio_he_aac, 44100},
        {"MP2: FLV gets the second encoder", audio_mp2, 48000, 0, 0, audio_mp2, 48000, audio_he_aac, 48000, audio_mp2,
         48000},
        {"G.711 at the path's rate", audio_aac_lc, 0, 1, 0, audio_aac_lc, 44100, audio_aac_lc, 44100, audio_g711a,
         48000},
        {"G.711 8 kHz", audio_aac_lc, 32000, 1, 1, audio_aac_lc, 32000, audio_aac_lc, 32000, audio_g711a, 8000},
    };
    for (const row& r : rows) {
        // Settings are rebuilt for each row so that no switch from an earlier row carries over.
        g_settings = device_settings();
        group_settings& gs = g_settings.groups[2];
        gs.ai_samplerate = 48000;
        gs.aenc_codec = static_cast<uint32_t>(r.codec);
        gs.aenc_samplerate = r.rate;
        gs.aenc_bitrate = 48000;
        gs.rtsp_g711 = r.g711;
        gs.rtsp_g711_8k = r.g711_8k;
        stream_settings& st = gs.streams[0];
        // All three outputs are enabled so that open_stream fills the TS, FLV and RTSP-audio
        // slots.
        st.http_ts_enable = st.http_flv_enable = st.rtsp_enable = 1;
        g_settings.flv_output_enabled = 1;
        // The encoders and muxers print to stdout; it is captured and then thrown away at the end
        // of the row.
        testing::internal::CaptureStdout();
        audio_encoders_open_group(2);
        muxer_manager& m = muxer_manager::instance();
        m.open_stream(2, 0);
        // Index 8 is group 2's stream 0, counting four streams per group. The params are copied
        // before close_stream, and teardown runs in the reverse order of opening.
        const muxer_params ts = m.slot(slot_ts, 8).params();
        const muxer_params flv = m.slot(slot_flv, 8).params();
        const muxer_params rtsp = m.slot(slot_rtsp_audio, 8).params();
        m.close_stream(2, 0);
        audio_encoders_close_group(2);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(ts.audio_codec, r.ts_codec) << r.what;
        EXPECT_EQ(ts.audio_sample_rate, r.ts_rate) << r.what;
        EXPECT_EQ(flv.audio_codec, r.flv_codec) << r.what;
        EXPECT_EQ(flv.audio_sample_rate, r.flv_rate) << r.what;
        EXPECT_EQ(rtsp.audio_codec, r.rtsp_codec) << r.what;
        EXPECT_EQ(rtsp.audio_sample_rate, r.rtsp_rate) << r.what;
    }
}

}  // namespace
