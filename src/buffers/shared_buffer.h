// A reference-counted byte block with the metadata of one encoded frame or one
// network event. Copies share the bytes and copy the metadata.
#ifndef BUFFERS_SHARED_BUFFER_H
#define BUFFERS_SHARED_BUFFER_H

#include <boost/shared_ptr.hpp>
#include <cstdint>

#include "buffers/buffer.h"

namespace dizu {

class shared_buffer {
public:
    // A new empty buffer of its own, every other field 0.
    shared_buffer();

    boost::shared_ptr<dizu::buffer> buffer;  // never null
    int32_t index = 0;                       // stream number or audio encoder channel
    int32_t kind = 0;   // TCP event kind (0, 1 accepted, 2 closed, 3 data); 50 audio frame
    int32_t type = 0;   // frame type of a media entry
    int32_t close = 0;  // 1: close the TCP connection once this buffer has been sent
    int32_t spare = 0;  // an HLS segment's duration in milliseconds
    int32_t peer = 0;   // sender's IPv4 address, host byte order
    uint32_t conn = 0;  // TCP connection id
    int64_t pts = 0;    // microseconds
};

}  // namespace dizu

#endif
