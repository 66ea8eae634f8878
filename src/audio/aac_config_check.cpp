/*
 * Checks an AAC encoder configuration in place before the library sees it. Coder format, bits per
 * sample and channel counts out of range are reset, and each change is printed. Then the table row
 * for the format and sample rate bounds the bit rate, and a value outside that window is replaced
 * by the row's default. A missing config or an unlisted sample rate returns an error code, with
 * the earlier fixes still applied.
 */
#include "audio/aac_config_check.h"

#include <stdio.h>

namespace {

// One allowed bit rate window [low, high] per coder format and sample rate. replacement is the
// rate used when the requested one falls outside it.
struct bitrate_row {
    int32_t format, rate, low, high, replacement;
    const char* message;
};

// Messages as the device prints them, misprints included. HE-AAC v2 at 32000 Hz
// takes the library's own window: a narrower one here would hand it a bit rate
// it refuses, and the group would never have audio.
const bitrate_row kRows[] = {
    {0, 16000, 16000, 96000, 64000, "AACLC 16000 Hz bitRate(%d) should not be 16000 ~ 96000\n"},
    {0, 22050, 16000, 128000, 64000, "AACLC 22025 Hz bitRate(%d) should not be 16000 ~ 128000\n"},
    {0, 24000, 20000, 128000, 64000, "AACLC 24000 Hz bitRate(%d) should not be 20000 ~ 128000\n"},
    {0, 32000, 24000, 256000, 128000, "AACLC 32000 Hz bitRate(%d) should not be 24000 ~ 256000\n"},
    {0, 44100, 32000, 320000, 128000, "AACLC 44100 Hz bitRate(%d) should not be 32000 ~ 320000\n"},
    {0, 48000, 48000, 320000, 128000, "AACLC 32000 Hz bitRate(%d) should not be 48000 ~ 320000\n"},
    {1, 32000, 18000, 23000, 22000, "EAAC 32000 Hz bitRate(%d) should be 18000 ~ 23000\n"},
    {1, 44100, 24000, 51000, 48000, "EAAC 44100 Hz bitRate(%d) should be 24000 ~ 51000\n"},
    {1, 48000, 24000, 51000, 48000, "EAAC 48000 Hz bitRate(%d) should be 24000 ~ 51000\n"},
    {2, 32000, 18000, 23000, 22000, "EAACPLUS 32000 Hz bitRate(%d) should  be 18000 ~ 23000\n"},
    {2, 44100, 10000, 17000, 16000, "EAACPLUS 44100 Hz bitRate(%d) should  be 10000 ~ 17000\n"},
    {2, 48000, 12000, 35000, 32000, "EAACPLUS 48000 Hz bitRate(%d) should  be 12000 ~ 35000\n"},
};

// Indexed by the coder format, 0 to 2, for a sample rate with no row.
const char* const kBadRate[] = {
    "AACLC invalid samplerate(%d) should be 16000~48000\n",
    "EAAC invalid samplerate(%d) should be 32000/44100/48000\n",
    "EAACPLUS invalid samplerate(%d) should be 32000/44100/48000\n",
};

}  // namespace

uint32_t aac_config_check(AacEncConfig* c) {
    if (!c) return kAacCheckNoConfig;
    // Only a format above 2 is reset to 0; a negative one is kept in the struct.
    if (c->coderFormat > 2) {
        printf("aacenc coderFormat(%d) invalid\n", c->coderFormat);
        c->coderFormat = 0;
    }
    // An out-of-range quality is only reported, never changed.
    if (c->quality > 3) printf("aacenc quality(%d) invalid\n", c->quality);
    if (c->bitsPerSample != 16) {
        printf("aacenc bitsPerSample(%d) should be 16\n", c->bitsPerSample);
        c->bitsPerSample = 16;
    }
    if (c->nChannelsIn != 2) {
        printf("aacenc ChannelsIn(%d) should be 2\n", c->nChannelsIn);
        c->nChannelsIn = 2;
    }
    // Output channels are forced to 2 for formats 0 and 1 and to 1 for format 2.
    if (c->coderFormat == 0 && c->nChannelsOut != 2) {
        printf("AACLC nChannelsOut(%d) should be 1\n", c->nChannelsOut);
        c->nChannelsOut = 2;
    } else if (c->coderFormat == 1 && c->nChannelsOut != 2) {
        printf("EAAC nChannelsOut(%d) should be 1\n", c->nChannelsOut);
        c->nChannelsOut = 2;
    } else if (c->coderFormat == 2 && c->nChannelsOut != 1) {
        printf("EAACPLUS nChannelsOut(%d) should be 1\n", c->nChannelsOut);
        c->nChannelsOut = 1;
    }
    // A negative format looks up format 0 without changing the field. For example, -1 at 44100 Hz
    // uses the AACLC 44100 row.
    const int32_t format = c->coderFormat < 0 ? 0 : c->coderFormat;
    for (const bitrate_row& r : kRows) {
        if (r.format != format || r.rate != c->sampleRate) continue;
        // Format 0 at 48000 Hz with bitRate 40000 is below 48000, so it is printed and becomes
        // 128000, and the check still returns 0.
        if (c->bitRate < r.low || c->bitRate > r.high) {
            printf(r.message, c->bitRate);
            c->bitRate = r.replacement;
        }
        return 0;
    }
    // Reached only when no row matches. For example, format 1 at 22050 Hz prints kBadRate[1] and
    // returns kAacCheckBadRate.
    printf(kBadRate[format], c->sampleRate);
    return kAacCheckBadRate;
}
