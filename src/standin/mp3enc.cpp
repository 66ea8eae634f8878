// Stand-in of the MP3 encoder library: records its calls, opens, encodes nothing.
#include "standin/mp3enc.h"

#include <cstring>

#include "standin/call_record.h"

// The handle keeps only a copy of the open configuration, which close reads for its record.
struct Mp3Encoder {
    Mp3EncConfig config;
};

int32_t Mp3EncDefaultConfig(Mp3EncConfig* config) {
    if (!config) return -1;
    std::memset(config, 0, sizeof *config);
    // Defaults are 128 kbit/s stereo at 44.1 kHz with 16-bit samples; mode and quality stay 0 from
    // the memset.
    config->bitRate = 128000;
    config->nChannels = 2;
    config->sampleRate = 44100;
    config->bitsPerSample = 16;
    return 0;
}

int32_t Mp3EncOpen(Mp3Encoder** handle, Mp3EncConfig* config) {
    if (!handle || !config) return -1;
    standin_record("Mp3EncOpen", config->sampleRate, config->bitRate, config->nChannels);
    *handle = new Mp3Encoder{*config};
    return 0;
}

int32_t Mp3EncEncodeFrame(Mp3Encoder* handle, int16_t* input, uint8_t*, int32_t* length) {
    if (!handle || !input || !length) return -1;
    *length = 0;
    return 0;
}

void Mp3EncClose(Mp3Encoder* handle) {
    // A null handle records nothing, and deleting it does nothing.
    if (handle) standin_record("Mp3EncClose", handle->config.sampleRate);
    delete handle;
}
