// SBR extension payload writer: the SBR header, the single channel element
// (with an optional parametric-stereo payload as its extended data) and the
// channel pair element, field by field into a bit buffer. Every writer returns
// the bits it wrote.
#pragma once
#include <cstdint>

#include "common/bitbuf.h"
#include "sbr_env_data.h"

namespace aacenc {

struct SbrPayloadBits {
    int16_t headerBits;
    int16_t dataBits;
};

// A parametric-stereo payload to carry as extended data: `bits` bits, most
// significant bit of bytes[0] first. Null or 0 bits: none.
struct SbrExtensionBits {
    const uint8_t* bytes;
    int bits;
};

int SbrWriteHeader(const SbrHeaderData* header, AacEncBitBuffer* bb);
int SbrWriteGrid(const SbrEnvData* ch, AacEncBitBuffer* bb);
int SbrWriteEnvelope(const SbrEnvData* ch, AacEncBitBuffer* bb, int coupled);
int SbrWriteNoise(const SbrEnvData* ch, AacEncBitBuffer* bb, int coupled);
int SbrWriteExtendedData(const SbrExtensionBits* ps, int headerFlag, AacEncBitBuffer* bb);
int SbrWriteSce(const SbrEnvData* ch, AacEncBitBuffer* bb, const SbrExtensionBits* ps, int headerFlag);
int SbrWriteCpe(const SbrEnvData* left, AacEncBitBuffer* bb, int coupling, const SbrEnvData* right);

// Header flag, the header when header->... is sent (headerActive), then the
// element. 0 without channel data.
int SbrWriteSceExtension(const SbrHeaderData* header, int headerActive, const SbrEnvData* ch,
                         const SbrExtensionBits* ps, SbrPayloadBits* result, AacEncBitBuffer* bb);
int SbrWriteCpeExtension(const SbrHeaderData* header, int headerActive, const SbrEnvData* left,
                         const SbrEnvData* right, SbrPayloadBits* result, AacEncBitBuffer* bb);
// Bits the pair element would take; the buffer (position, count, cache and
// overflow flag) is left exactly as it was.
int SbrCountCpeExtension(const SbrHeaderData* header, int headerActive, const SbrEnvData* left,
                         const SbrEnvData* right, SbrPayloadBits* result, AacEncBitBuffer* bb);

}  // namespace aacenc
