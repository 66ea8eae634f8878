// Drives the decoder's software routines the way the adapter does, catching
// libjpeg errors as codes.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "jpeg_sw.h"

namespace jpeg_fixture {

struct err_jump {
    jpeg_error_mgr pub;
    jmp_buf jump;
    std::vector<int>* warnings;
};

// Where the writers put the picture and what the decoder is asked for.
struct output {
    int space = jpegd::JCS_OUT_YUV420_SP;
    bool out420 = false;
    bool luma_sum = true;
    bool engine = false;  // may the picture go to the engine
    unsigned luma_phys = 0, chroma_phys = 0;
    unsigned luma_stride = 0, chroma_stride = 0;
    uint8_t* luma = nullptr;
    uint8_t* chroma = nullptr;
};

class sw_session {
public:
    sw_session();
    ~sw_session();
    sw_session(const sw_session&) = delete;
    sw_session& operator=(const sw_session&) = delete;

    // Each returns 0 or the error code the decoder raised.
    int open_memory(const uint8_t* data, unsigned long len);
    int open_file(FILE* f);
    int read_header();
    int calc_output(int space);
    int decode(const output& out);
    int abort();

    jpeg_decompress_struct cinfo{};
    JPEG_HDEC_CTX_S* ctx() { return JPEG_HDEC_Ctx(&cinfo); }
    const std::vector<int>& warnings() const { return warnings_; }
    std::string last_message();

private:
    err_jump err_{};
    std::vector<int> warnings_;
    bool created_ = false;
};

}  // namespace jpeg_fixture
