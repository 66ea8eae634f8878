// The two software encoders of each input group and what feeds them.
#include "audio/audio_encoders.h"

#include "audio/audio_encoder.h"
#include "audio/audio_encoder_groups.h"
#include "delivery/ffmpeg_muxer.h"
#include "delivery/i_muxer.h"
#include "config/settings.h"

// The muxer slots ask delivery what each group's encoders produce.
[[maybe_unused]] static const bool g_output_bound = (outlets().audio_output = audio_encoders_output, true);

namespace {

// The group's two encoders; second_used decides whether the second one is fed and whether its
// stream is reported for FLV.
struct encoder_pair {
    audio_encoder first;
    audio_encoder second;  // HE-AAC for the FLV-based outputs
    bool second_used = false;
};

encoder_pair* g_pairs = nullptr;

// Created together on first use, destroyed at process exit.
encoder_pair* audio_encoders_of_group(int group) {
    // A function-local array, so ffmpeg_init_once runs on the first lookup, before any encoder in
    // it is used.
    static encoder_pair pairs[4];
    if (!g_pairs) {
        ffmpeg_init_once();
        g_pairs = pairs;
    }
    // The group is masked to four slots: group 5 uses slot 1.
    return &g_pairs[group & 3];
}

bool takes_second_encoder(int codec) { return codec == audio_mp2 || codec == audio_ac3 || codec == audio_opus; }

// Without resampling, the left buffer's size and stamp serve both channels; a lone side passes the
// same buffer as both.
void encode_one(audio_encoder& e, const dizu::shared_buffer& left, const dizu::shared_buffer& right) {
    if (e.resample)
        audio_encoder_resample_encode(e, left, right);
    else
        audio_encoder_encode(e, left.buffer->data, right.buffer->data, left.buffer->size, left.pts);
}

}  // namespace

int audio_encoders_open_pair(int group) {
    encoder_pair* p = audio_encoders_of_group(group);
    const group_settings& gs = g_settings.groups[group & 3];
    const int codec = static_cast<int>(gs.aenc_codec);
    const int bitrate = static_cast<int>(gs.aenc_bitrate);
    // Only the first encoder's result is returned.
    const int r = audio_encoder_open(p->first, group, gs.ai_samplerate, gs.aenc_samplerate, {bitrate, codec});
    const bool second = takes_second_encoder(codec);
    p->second_used = g_settings.flv_output_enabled != 0 && second;
    // The second encoder is always opened, in HE-AAC when the group's codec goes through
    // libavcodec and otherwise in the same codec. It is fed only when second_used is set.
    audio_encoder_open(p->second, group, gs.ai_samplerate, gs.aenc_samplerate,
                       {bitrate, second ? static_cast<int>(audio_he_aac) : codec});
    return r;
}

void audio_encoders_open_group(int group) { audio_encoders_open_pair(group); }

void audio_encoders_close_group(int group) {
    encoder_pair* p = audio_encoders_of_group(group);
    audio_encoder_close(p->first);
    audio_encoder_close(p->second);
}

void audio_encoders_open_all() {
    for (int g = 0; g < 4; ++g) audio_encoders_open_group(g);
}

void audio_encoders_close_all() {
    for (int g = 0; g < 4; ++g) audio_encoders_close_group(g);
}

void audio_encoders_encode(int group, const dizu::shared_buffer& left, const dizu::shared_buffer& right) {
    encoder_pair* p = audio_encoders_of_group(group);
    encode_one(p->first, left, right);
    if (p->second_used) encode_one(p->second, left, right);
}

audio_group_output audio_encoders_output(int group) {
    encoder_pair* p = audio_encoders_of_group(group);
    audio_group_output out;
    const audio_encoder_output first = audio_encoder_opened(p->first);
    const audio_encoder_output second = audio_encoder_opened(p->second);
    out.first = {first.codec, first.sample_rate, first.channels};
    // Without a second encoder, the FLV stream is reported as the first stream.
    out.flv = p->second_used ? audio_group_output::stream{second.codec, second.sample_rate, second.channels}
                             : out.first;
    out.second_used = p->second_used;
    return out;
}
