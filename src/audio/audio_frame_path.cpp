/*
 * Holds the per-group audio state that runs before the group's own encoders: a volume gain,
 * relaxed atomic frame counters, and the G.711 path. The linear-to-code tables and the A-law
 * expansion table start zeroed, so g711_tables_init must run before any encode or decode.
 * audio_set_group_rates fixes each group's sample-and-hold state. g711_encode_group then copies
 * the PCM in chunks, resamples it through that state, looks each sample up in the A-law or mu-law
 * table and hands the codes to audio_out_g711 with the output rate.
 */
#include "audio/audio_frame_path.h"

#include <atomic>
#include <cstring>

#include "audio/audio_out.h"
#include "config/settings.h"

namespace {

// Each table maps a 16-bit sample to a code at position (sample + 32768) >> 2, four linear values
// per entry: -32768 maps to entry 0, 0 to 8192 and 32767 to 16383.
uint8_t alaw_table[16384];
uint8_t ulaw_table[16384];
int16_t alaw_linear[256];

// Until audio_set_group_rates runs, every group passes 48000 Hz through to 48000 Hz unchanged.
sample_hold_state rate_states[4] = {
    sample_hold_start(kG711DefaultRate, kG711DefaultRate), sample_hold_start(kG711DefaultRate, kG711DefaultRate),
    sample_hold_start(kG711DefaultRate, kG711DefaultRate), sample_hold_start(kG711DefaultRate, kG711DefaultRate)};

// Written by the main thread, read by the timer thread and the web server.
std::atomic<int> frame_counters[4];

// Per G.711, A-law codes carry their even bits inverted; XOR with 0x55 undoes that, then three
// segment bits pick a shift and four step bits the mantissa, e.g. segment 7 step 15 gives (240 +
// 264) << 6 = 32256. A set top bit means positive.
int g711_alaw_expand(uint8_t code) {
    const int a = code ^ 0x55;
    const int segment = (a & 0x70) >> 4;
    int magnitude = (a & 0x0F) << 4;
    if (segment == 0) {
        magnitude += 8;
    } else {
        magnitude += 0x108;
        magnitude <<= segment - 1;
    }
    return (a & 0x80) ? magnitude : -magnitude;
}

// The mu-law code is stored inverted, and the bias of 132 is added before the shift and taken off
// after: code 0xFF gives 0, and code 0x80 gives (120 + 132) << 7 - 132 = 32124, positive.
int g711_ulaw_expand(uint8_t code) {
    const int u = ~code & 0xFF;
    const int magnitude = ((((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4)) - 0x84;
    return (u & 0x80) ? -magnitude : magnitude;
}

// Fills the positive half by giving each code j every index up to the midpoint between its decoded
// value and code j + 1's. (a + b + 4) / 8 is that midpoint, rounded, in index units of four
// samples. Indices past the last midpoint take the loudest code, and the negative half mirrors the
// positive half with the sign bit cleared.
void g711_table_build(uint8_t* table, int (*dec)(uint8_t), uint8_t mask) {
    int i = 0;
    for (int j = 0; j < 127; ++j) {
        const uint8_t code = static_cast<uint8_t>(mask ^ j);
        const int end = (dec(code) + dec(static_cast<uint8_t>(mask ^ (j + 1))) + 4) / 8;
        for (; i < end && i < 8192; ++i) table[8192 + i] = code;
    }
    for (; i < 8192; ++i) table[8192 + i] = static_cast<uint8_t>(mask ^ 127);
    for (i = 1; i <= 8191; ++i) table[8192 - i] = static_cast<uint8_t>(table[8192 + i] & 0x7F);
    // Index 0 (sample -32768) has no mirror in the positive half, so it copies its neighbour.
    table[0] = table[1];
}

void g711_encode(const uint8_t* table, const int16_t* samples, uint32_t bytes, uint8_t* out) {
    // One code per 16-bit sample, so `out` needs bytes / 2 entries.
    for (uint32_t i = 0; i < bytes / 2; ++i) out[i] = table[(samples[i] + 32768) >> 2];
}

// The clamps keep the cast in range; values inside it are truncated toward zero.
int16_t saturate(float v) {
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return static_cast<int16_t>(v);
}

}  // namespace

// Both tables are built from the expanders, so encoding a code's own decoded value returns the
// same magnitude and sign.
void g711_tables_init() {
    g711_table_build(alaw_table, g711_alaw_expand, 0xD5);
    g711_table_build(ulaw_table, g711_ulaw_expand, 0xFF);
    for (int c = 0; c < 256; ++c) alaw_linear[c] = static_cast<int16_t>(g711_alaw_expand(static_cast<uint8_t>(c)));
}

void g711_encode_alaw(const int16_t* samples, uint32_t bytes, uint8_t* out) {
    g711_encode(alaw_table, samples, bytes, out);
}
void g711_encode_ulaw(const int16_t* samples, uint32_t bytes, uint8_t* out) {
    g711_encode(ulaw_table, samples, bytes, out);
}
void g711_decode_alaw(const uint8_t* codes, uint32_t count, int16_t* out) {
    for (uint32_t i = 0; i < count; ++i) out[i] = alaw_linear[codes[i]];
}
const uint8_t* g711_alaw_table() { return alaw_table; }
const uint8_t* g711_ulaw_table() { return ulaw_table; }
const int16_t* g711_alaw_linear_table() { return alaw_linear; }

// Replaces the group's state, so any resampling phase in progress restarts. Example: capture 0 and
// encoder 0 give 48000 to 48000, and rtsp_g711_8k turns that into 48000 to 8000.
void audio_set_group_rates(int group, uint32_t capture_rate, uint32_t encoder_rate) {
    const uint32_t in = capture_rate ? capture_rate : kG711DefaultRate;
    uint32_t out = encoder_rate ? encoder_rate : kG711DefaultRate;
    if (g_settings.groups[group & 3].rtsp_g711_8k) out = 8000;
    rate_states[group & 3] = sample_hold_start(in, out);
}

sample_hold_state audio_group_rate_state(int group) { return rate_states[group & 3]; }

void audio_frame_counters_reset() {
    // Relaxed order is enough because the counters are read only as counts and guard no other
    // data.
    for (std::atomic<int>& c : frame_counters) c.store(0, std::memory_order_relaxed);
}
void audio_frame_counter_add(int group) { frame_counters[group & 3].fetch_add(1, std::memory_order_relaxed); }
int audio_frame_counter(int group) { return frame_counters[group & 3].load(std::memory_order_relaxed); }

// Positive volume multiplies and negative divides by 1 + |volume| / 10: a volume of 5 turns 30000
// into 45000, which saturates to 32767. The samples are copied in and out with memcpy because the
// bytes may not be aligned.
void audio_gain(uint8_t* samples, uint32_t bytes, int32_t volume) {
    if (volume == 0) return;
    const uint32_t n = bytes / 2;
    if (volume > 0) {
        const float f = 1.0f + static_cast<float>(volume) / 10.0f;
        for (uint32_t i = 0; i < n; ++i) {
            int16_t s;
            std::memcpy(&s, samples + 2 * i, 2);
            s = saturate(static_cast<float>(s) * f);
            std::memcpy(samples + 2 * i, &s, 2);
        }
    } else {
        const float f = 1.0f + static_cast<float>(-volume) / 10.0f;
        for (uint32_t i = 0; i < n; ++i) {
            int16_t s;
            std::memcpy(&s, samples + 2 * i, 2);
            s = saturate(static_cast<float>(s) / f);
            std::memcpy(samples + 2 * i, &s, 2);
        }
    }
}

// The same stamp goes with every chunk handed on from this call, and each chunk carries the
// group's current output rate.
void g711_encode_group(int group, const uint8_t* samples, uint32_t bytes, int64_t pts) {
    sample_hold_state& st = rate_states[group & 3];
    const bool mu = g_settings.groups[group & 3].rtsp_g711_mu != 0;
    int16_t held[kG711ChunkSamples];
    uint8_t codes[kG711ChunkSamples];
    // Frames arrive as bytes of a shared block; copy into aligned samples.
    int16_t in[kG711ChunkSamples];
    const uint32_t n_all = bytes / 2;
    for (uint32_t base = 0; base < n_all; base += kG711ChunkSamples) {
        // The last chunk takes what is left: 20000 bytes are 10000 samples, in chunks of 8192 and
        // 1808.
        const uint32_t n = n_all - base < kG711ChunkSamples ? n_all - base : kG711ChunkSamples;
        std::memcpy(in, samples + 2 * base, n * 2);
        uint32_t used = 0;
        // A high output rate would overrun the buffers: hand on each full
        // buffer and go on (a configuration file can set any encoder rate).
        while (used < n) {
            // `used` advances through `in` across calls, so one chunk can yield several full
            // output buffers when the output rate is above the input rate.
            const uint32_t emitted = sample_hold_run(st, in, n, &used, held, kG711ChunkSamples);
            if (emitted == 0) continue;
            if (mu)
                g711_encode_ulaw(held, emitted * 2, codes);
            else
                g711_encode_alaw(held, emitted * 2, codes);
            audio_out_g711(group, codes, emitted, pts, st.output_rate);
        }
    }
}
