// Cost of the application's audio path per codec: the pair cache and both
// software encoders of four groups on the board's tones, as multiples of real
// time on one core (audio seconds per CPU second of this thread). In the same
// run, resampling (48000 -> 44100) against direct (48000 -> 48000), both for the
// whole AAC-LC path and for the same 44100 Hz encoder fed with and without it.
#include <stdio.h>
#include <time.h>

#include <cmath>
#include <vector>

#include "audio/audio_encoders.h"
#include "audio/audio_pair_cache.h"
#include "delivery/i_muxer.h"
#include "config/settings.h"

namespace {

double cpu_seconds() {
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

const double kTones[4][2] = {{440, 1000}, {550, 1250}, {660, 1500}, {770, 1750}};

std::vector<int16_t> tone(double hz, int n) {
    std::vector<int16_t> s(1024);
    const double amp = 32767.0 * std::pow(10.0, -12.0 / 20.0);
    for (int i = 0; i < 1024; ++i) s[i] = static_cast<int16_t>(amp * std::sin(2 * M_PI * hz * (n * 1024 + i) / 48000));
    return s;
}

// Audio seconds per CPU second for `seconds` of audio on all four groups.
double run(int codec, uint32_t rate, int bitrate, double seconds, uint32_t capture = 48000) {
    for (group_settings& g : g_settings.groups) {
        g.ai_samplerate = capture;
        g.aenc_codec = static_cast<uint32_t>(codec);
        g.aenc_samplerate = rate;
        g.aenc_bitrate = static_cast<uint32_t>(bitrate);
    }
    g_settings.flv_output_enabled = 1;  // MP2, AC-3 and Opus run their HE-AAC encoder too
    audio_encoders_open_all();
    const int frames = static_cast<int>(seconds * 48000 / 1024);
    // Frames are made before timing: the board's capture is not under test.
    std::vector<std::vector<int16_t>> pcm[4][2];
    for (int g = 0; g < 4; ++g)
        for (int side = 0; side < 2; ++side)
            for (int n = 0; n < 64; ++n) pcm[g][side].push_back(tone(kTones[g][side], n));
    const double t0 = cpu_seconds();
    for (int n = 0; n < frames; ++n)
        for (int g = 0; g < 4; ++g)
            for (int side = 0; side < 2; ++side) {
                dizu::shared_buffer e;
                e.index = 2 * g + side;
                e.kind = 50;
                e.pts = 1000000 + int64_t(n) * 21333;
                const std::vector<int16_t>& s = pcm[g][side][n % 64];
                e.buffer->assign(reinterpret_cast<const uint8_t*>(s.data()), 2048);
                audio_pair_cache(e);
            }
    const double cpu = cpu_seconds() - t0;
    audio_encoders_close_all();
    return frames * 1024.0 / capture / cpu;
}

}  // namespace

int main() {
    g_settings = device_settings();
    struct row {
        const char* name;
        int codec;
        uint32_t rate;
        int bitrate;
    } rows[] = {
        {"AAC-LC 44100 (resampled)", audio_aac_lc, 44100, 128000},
        {"HE-AAC 48000", audio_he_aac, 48000, 48000},
        {"MP3 44100 (resampled)", audio_mp3, 44100, 128000},
        {"MP2 48000 + HE-AAC", audio_mp2, 48000, 128000},
        {"AC-3 48000 + HE-AAC", audio_ac3, 48000, 192000},
        {"Opus 48000 + HE-AAC", audio_opus, 48000, 96000},
    };
    const double seconds = 20;
    // Library messages of the opens go to stdout; the figures to stderr.
    fprintf(stderr, "four groups, %.0f s of audio each, x real time of one core:\n", seconds);
    for (const row& r : rows) fprintf(stderr, "  %-26s %7.1f\n", r.name, run(r.codec, r.rate, r.bitrate, seconds));
    const double resampled = run(audio_aac_lc, 44100, 128000, seconds);
    const double direct = run(audio_aac_lc, 48000, 128000, seconds);
    // The same 44100 Hz encoder without the resampler: capture declared at 44100.
    const double same_rate = run(audio_aac_lc, 44100, 128000, seconds, 44100);
    fprintf(stderr, "AAC-LC path cost, resampled 48000 -> 44100 / direct 48000 -> 48000: %.2f\n", direct / resampled);
    fprintf(stderr, "AAC-LC 44100 cost, with / without the resampler: %.2f\n", same_rate / resampled);
    return 0;
}
