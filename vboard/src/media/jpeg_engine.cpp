// The engine's picture work: a baseline JPEG rebuilt from the register block
// (tables, sampling, MCU counts, restart interval) and the entropy-coded data,
// decoded with libavcodec into 4:2:0 semi-planar planes in the arena.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "jpeg_dev.h"
#include "mkp_jpeg.h"

namespace vboard {
namespace media {
namespace {

// Maps zigzag scan position k to the row-major index of the 8x8 block. DQT stores entries in
// zigzag order, while the QUANT registers are laid out row-major.
const uint8_t kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

uint32_t word(const volatile uint32_t* regs, unsigned offset) {
    return regs[offset / 4];
}
uint8_t byte(const volatile uint32_t* regs, unsigned offset) {
    // Picks one byte out of its containing word, low byte first. Offset 6 reads the word at offset
    // 4 shifted right by 16.
    return static_cast<uint8_t>(word(regs, offset & ~3u) >> (8 * (offset & 3)));
}

void segment(std::vector<uint8_t>& out, uint8_t marker, const std::vector<uint8_t>& body) {
    out.push_back(0xFF);
    out.push_back(marker);
    // The JPEG length field counts its own two bytes but not the marker, so a 3-byte body is
    // written as 0x00 0x05.
    const size_t len = body.size() + 2;
    out.push_back(static_cast<uint8_t>(len >> 8));
    out.push_back(static_cast<uint8_t>(len));
    out.insert(out.end(), body.begin(), body.end());
}

int components_of(uint32_t sampling) {
    // Sampling 0 means greyscale with one component; any other accepted value means three
    // components.
    return sampling == 0 ? 1 : 3;
}

uint8_t factors_of(const volatile uint32_t* regs, int comp) {
    // The FACTORS word holds component 0's H<<4|V byte in bits 16-23, component 1's in bits 8-15
    // and component 2's in bits 0-7. Its top byte carries the table selectors read below.
    return static_cast<uint8_t>(word(regs, JPEG_REG_FACTORS) >> (16 - 8 * comp));
}

}  // namespace

std::vector<uint8_t> jpeg_rebuild(const volatile uint32_t* regs, const std::vector<uint8_t>& entropy) {
    const uint32_t sampling = word(regs, JPEG_REG_SAMPLING);
    // Only 0, 3, 4, 5 and 6 are accepted. An empty result makes finish fail the wait.
    if (sampling != 0 && (sampling < 3 || sampling > 6)) {
        return {};
    }
    const int ncomp = components_of(sampling);
    std::vector<uint8_t> out{0xFF, 0xD8};
    std::vector<uint8_t> dqt;
    for (int c = 0; c < ncomp; ++c) {
        dqt.push_back(static_cast<uint8_t>(c));
        for (int k = 0; k < 64; ++k) {
            // Each QUANT word holds component c's entry in bits 8c to 8c+7. For k=2, kZigZag gives
            // 8, so the word at QUANT+32 is read, which is row 1, column 0.
            dqt.push_back(static_cast<uint8_t>(word(regs, JPEG_REG_QUANT + 4 * kZigZag[k]) >> (8 * c)));
        }
    }
    segment(out, 0xDB, dqt);
    std::vector<uint8_t> dht;
    for (unsigned t = 0; t < 2; ++t) {
        for (unsigned cls = 0; cls < 2; ++cls) {
            const unsigned counts = (cls == 0 ? JPEG_REG_DC_COUNTS : JPEG_REG_AC_COUNTS) + 16 * t;
            // DC tables take 12 value bytes each and AC tables 176, so table t's values start at t
            // times that room.
            const unsigned values = cls == 0 ? JPEG_REG_DC_VALUES + 12 * t : JPEG_REG_AC_VALUES + 176 * t;
            const unsigned room = cls == 0 ? 12 : 176;
            unsigned total = 0;
            // The first byte is the class in the high nibble and the table id in the low nibble:
            // 0x10 is AC table 0.
            std::vector<uint8_t> table{static_cast<uint8_t>(cls << 4 | t)};
            for (unsigned i = 0; i < 16; ++i) {
                table.push_back(byte(regs, counts + i));
                total += table.back();
            }
            // A table whose 16 counts are all zero is left out of the DHT segment.
            if (total == 0) {
                continue;
            }
            // More values than the register room holds cannot be read, so the whole rebuild yields
            // empty.
            if (total > room) {
                return {};
            }
            for (unsigned i = 0; i < total; ++i) {
                table.push_back(byte(regs, values + i));
            }
            dht.insert(dht.end(), table.begin(), table.end());
        }
    }
    segment(out, 0xC4, dht);
    // Starting at 1 keeps an MCU at least 8 pixels wide and high even if all factors read zero.
    int hmax = 1, vmax = 1;
    for (int c = 0; c < ncomp; ++c) {
        hmax = std::max(hmax, factors_of(regs, c) >> 4);
        vmax = std::max(vmax, factors_of(regs, c) & 15);
    }
    const uint32_t mcus = word(regs, JPEG_REG_MCU);
    // MCU columns are in the low 16 bits and rows in the high 16. With 40 columns, 30 rows and
    // hmax = vmax = 2, the picture is 640 by 480.
    const uint32_t width = (mcus & 0xFFFF) * 8 * hmax, height = (mcus >> 16) * 8 * vmax;
    // SOF stores 16-bit dimensions, so zero or larger sizes are refused.
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) {
        return {};
    }
    std::vector<uint8_t> sof{8,
                             static_cast<uint8_t>(height >> 8),
                             static_cast<uint8_t>(height),
                             static_cast<uint8_t>(width >> 8),
                             static_cast<uint8_t>(width),
                             static_cast<uint8_t>(ncomp)};
    for (int c = 0; c < ncomp; ++c) {
        sof.push_back(static_cast<uint8_t>(c + 1));
        // Component ids run from 1 and component c uses quant table c. Greyscale always declares
        // 1x1 sampling.
        sof.push_back(ncomp == 1 ? 0x11 : factors_of(regs, c));
        sof.push_back(static_cast<uint8_t>(c));
    }
    segment(out, 0xC0, sof);
    const uint32_t restart = word(regs, JPEG_REG_RESTART);
    if (restart != 0) {
        segment(out, 0xDD, {static_cast<uint8_t>(restart >> 8), static_cast<uint8_t>(restart)});
    }
    const uint32_t selectors = word(regs, JPEG_REG_FACTORS) >> 24;
    std::vector<uint8_t> sos{static_cast<uint8_t>(ncomp)};
    for (int c = 0; c < ncomp; ++c) {
        // Component c's DC table is bit 2c of the selector byte and its AC table is bit 2c+1.
        // Selector value 6 gives component 0 DC 0/AC 1 and component 1 DC 1/AC 0.
        const unsigned dc = (selectors >> (2 * c)) & 1, ac = (selectors >> (2 * c + 1)) & 1;
        sos.push_back(static_cast<uint8_t>(c + 1));
        sos.push_back(static_cast<uint8_t>(dc << 4 | ac));
    }
    // Spectral range 0 to 63 with no successive approximation, as in a baseline scan.
    sos.insert(sos.end(), {0, 63, 0});
    segment(out, 0xDA, sos);
    out.insert(out.end(), entropy.begin(), entropy.end());
    // EOI is appended only when the entropy data does not already end with FF D9.
    if (out.size() < 2 || out[out.size() - 2] != 0xFF || out.back() != 0xD9) {
        out.push_back(0xFF);
        out.push_back(0xD9);
    }
    return out;
}

bool jpeg_engine_decode(volatile uint32_t* regs, const std::vector<uint8_t>& jpeg) {
    // A fresh decoder is made for every picture and freed at the end on every path.
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool ok = ctx && pkt && frame && avcodec_open2(ctx, codec, nullptr) == 0;
    std::vector<uint8_t> padded(jpeg);
    // libavcodec reads up to AV_INPUT_BUFFER_PADDING_SIZE bytes past the packet, so the copy is
    // zero-padded while pkt->size keeps the real length.
    padded.resize(jpeg.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    if (ok) {
        pkt->data = padded.data();
        pkt->size = static_cast<int>(jpeg.size());
        // One packet must yield one frame; a failure in either call returns false.
        ok = avcodec_send_packet(ctx, pkt) == 0 && avcodec_receive_frame(ctx, frame) == 0;
    }
    if (ok) {
        const uint32_t strides = word(regs, JPEG_REG_STRIDE);
        // STRIDE packs the luma stride in the low 16 bits and the chroma stride in the high 16
        // bits.
        const uint32_t luma_stride = strides & 0xFFFF, chroma_stride = strides >> 16;
        const int w = frame->width, h = frame->height;
        const bool grey = word(regs, JPEG_REG_SAMPLING) == 0;
        auto* luma = static_cast<uint8_t*>(arena_ptr(word(regs, JPEG_REG_LUMA), uint64_t{luma_stride} * h));
        auto* chroma = grey ? nullptr
                            : static_cast<uint8_t*>(
                                  arena_ptr(word(regs, JPEG_REG_CHROMA), uint64_t{chroma_stride} * (h / 2)));
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
        // Both strides must cover the frame width. The descriptor supplies the chroma shifts used
        // below.
        ok = luma != nullptr && luma_stride >= static_cast<uint32_t>(w) && d != nullptr &&
             (grey || (chroma != nullptr && chroma_stride >= static_cast<uint32_t>(w)));
        uint64_t sum = 0;
        // Luma rows are copied and every sample is summed. The sum is stored only if the whole
        // copy succeeds.
        for (int y = 0; ok && y < h; ++y) {
            const uint8_t* src = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
            for (int x = 0; x < w; ++x) {
                luma[static_cast<size_t>(y) * luma_stride + x] = src[x];
                sum += src[x];
            }
        }
        // Each 4:2:0 sample is the native one covering luma (2x, 2y); V first.
        for (int cy = 0; ok && !grey && cy < h / 2; ++cy) {
            // For a 4:2:0 source log2_chroma_h is 1, so sy equals cy. For 4:4:4 it is 0, so sy is
            // 2cy. An odd width or height drops the last column or row.
            const int sy = (2 * cy) >> d->log2_chroma_h;
            const uint8_t* cb = frame->data[1] + static_cast<ptrdiff_t>(sy) * frame->linesize[1];
            const uint8_t* cr = frame->data[2] + static_cast<ptrdiff_t>(sy) * frame->linesize[2];
            uint8_t* dst = chroma + static_cast<size_t>(cy) * chroma_stride;
            for (int cx = 0; cx < w / 2; ++cx) {
                const int sx = (2 * cx) >> d->log2_chroma_w;
                dst[2 * cx] = cr[sx];
                dst[2 * cx + 1] = cb[sx];
            }
        }
        if (ok) {
            // SUM_LOW takes the low 32 bits of the sum. SUM_HIGH keeps its upper 28 bits and takes
            // bits 32-35 of the sum in its low nibble.
            regs[JPEG_REG_SUM_LOW / 4] = static_cast<uint32_t>(sum);
            regs[JPEG_REG_SUM_HIGH / 4] =
                (word(regs, JPEG_REG_SUM_HIGH) & ~0xFu) | static_cast<uint32_t>((sum >> 32) & 0xF);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return ok;
}

}  // namespace media
}  // namespace vboard
