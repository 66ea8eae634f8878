/*
 * Cuts whole MPEG-1 Layer III frames out of a byte stream that arrives in pieces of any size.
 * append adds bytes behind the unread ones, and next scans from start_ for a valid header, passing
 * over one byte at a time. Once the whole frame is held, next returns a pointer into bytes_.
 * Consumed bytes are dropped only by the following append.
 */
#include "audio/mp3_framer.h"

size_t mp3_frame_length(const uint8_t* h) {
    static const uint32_t kbits[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const uint32_t rates[4] = {44100, 48000, 32000, 0};
    // Sync, MPEG-1, Layer III; the protection bit may be either.
    if (h[0] != 0xFF || (h[1] & 0xFE) != 0xFA) return 0;
    const uint32_t kbit = kbits[h[2] >> 4];
    const uint32_t rate = rates[(h[2] >> 2) & 3];
    if (kbit == 0 || rate == 0) return 0;  // free format or reserved
    // Example: 128 kbit/s at 44100 Hz gives 144000*128/44100 = 417 bytes, or 418 with the padding
    // bit set.
    return 144000 * kbit / rate + ((h[2] >> 1) & 1);
}

void mp3_framer::append(const uint8_t* data, size_t length) {
    // Erasing the consumed prefix moves the vector's content, so a frame pointer from next is
    // stale after this.
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
    bytes_.insert(bytes_.end(), data, data + length);
}

size_t mp3_framer::next(const uint8_t** frame) {
    // At least 4 bytes are needed before a header can be read.
    while (bytes_.size() - start_ >= 4) {
        const size_t n = mp3_frame_length(&bytes_[start_]);
        if (n == 0) {
            ++start_;
            continue;
        }
        // An incomplete frame leaves start_ on its header, so a later call retries the same header
        // after more bytes arrive.
        if (bytes_.size() - start_ < n) return 0;
        *frame = &bytes_[start_];
        start_ += n;
        return n;
    }
    return 0;
}

void mp3_framer::clear() {
    bytes_.clear();
    start_ = 0;
}
