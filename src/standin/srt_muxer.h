// Stand-in SRT output until the SRT issue lands: it never connects, so every
// push fails and the muxer manager keeps retrying as it would with a dead peer.
#pragma once

#include <cstdint>
#include <string>

class srt_muxer {
public:
    enum { mode_listener = 0, mode_caller = 1 };
    int open(int mode, int port, const std::string& uri);
    int push(const uint8_t* data, uint32_t length);
    void close();
    int status() const;
};
