/*
 * Runs the decoder's software routines on one decompress object and turns library errors into
 * returned codes. Every call goes through guarded, which arms setjmp. The exit handler longjmps
 * back there, so a failing step returns its msg_code instead of ending the process. Warnings are
 * appended to warnings_. decode loads the HDEC context's output fields before decompression
 * starts.
 */
#include "sw_session.h"

#include <string>

namespace jpeg_fixture {
namespace {

void jump_exit(j_common_ptr cinfo) {
    // The cast holds because pub is err_jump's first member and cinfo->err points at it.
    longjmp(reinterpret_cast<err_jump*>(cinfo->err)->jump, 1);
}

void record_warning(j_common_ptr cinfo, int level) {
    // Negative levels are warnings; trace messages are dropped.
    if (level < 0) {
        reinterpret_cast<err_jump*>(cinfo->err)->warnings->push_back(cinfo->err->msg_code);
    }
}

// setjmp lives in this frame, which stays live while `step` runs.
template <typename F>
int guarded(err_jump& err, F&& step) {
    // A longjmp from jump_exit lands here with a nonzero value, and the step's error code becomes
    // the result.
    if (setjmp(err.jump) != 0) {
        return err.pub.msg_code;
    }
    step();
    return 0;
}

}  // namespace

sw_session::sw_session() {
    // Handlers are set before jpeg_CreateDecompress, which can itself raise an error. A failure
    // leaves created_ false, so the destructor skips destroy.
    cinfo.err = jpegd::jpeg_std_error(&err_.pub);
    err_.pub.error_exit = jump_exit;
    err_.pub.emit_message = record_warning;
    err_.warnings = &warnings_;
    created_ = guarded(err_, [&] { jpegd::jpeg_CreateDecompress(&cinfo, 62, sizeof(cinfo)); }) == 0;
}

sw_session::~sw_session() {
    if (created_) {
        guarded(err_, [&] { jpegd::jpeg_destroy_decompress(&cinfo); });
    }
}

int sw_session::open_memory(const uint8_t* data, unsigned long len) {
    return guarded(err_, [&] { jpegd::jpeg_mem_src(&cinfo, data, len); });
}

int sw_session::open_file(FILE* f) {
    return guarded(err_, [&] { jpegd::jpeg_stdio_src(&cinfo, f); });
}

int sw_session::read_header() {
    return guarded(err_, [&] { jpegd::jpeg_read_header(&cinfo, TRUE); });
}

int sw_session::calc_output(int space) {
    return guarded(err_, [&] {
        cinfo.out_color_space = static_cast<J_COLOR_SPACE>(space);
        jpegd::jpeg_calc_output_dimensions(&cinfo);
    });
}

int sw_session::decode(const output& out) {
    JPEG_HDEC_CTX_S* c = ctx();
    if (c != nullptr) {
        c->bOut420 = out.out420 ? VX_TRUE : VX_FALSE;
        c->bLumaSum = out.luma_sum ? VX_TRUE : VX_FALSE;
        c->stOut.apu8Virt[0] = out.luma;
        c->stOut.apu8Virt[1] = out.chroma;
        c->stOut.au32Stride[0] = out.luma_stride;
        c->stOut.au32Stride[1] = out.chroma_stride;
        c->stOut.bCallerMem = VX_TRUE;
        c->stOut.au32PhyAddr[0] = out.luma_phys;
        c->stOut.au32PhyAddr[1] = out.chroma_phys;
        c->bHardAllowed = out.engine ? VX_TRUE : VX_FALSE;
    }
    return guarded(err_, [&] {
        cinfo.out_color_space = static_cast<J_COLOR_SPACE>(out.space);
        jpegd::jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
            // Rows go to the buffers set in the context, so no row array is passed. A call that
            // yields no row ends the loop, and finish still runs.
            if (jpegd::jpeg_read_scanlines(&cinfo, nullptr, 1) != 1) {
                break;
            }
        }
        jpegd::jpeg_finish_decompress(&cinfo);
    });
}

int sw_session::abort() {
    return guarded(err_, [&] { jpegd::jpeg_abort_decompress(&cinfo); });
}

std::string sw_session::last_message() {
    char msg[JMSG_LENGTH_MAX];
    (*err_.pub.format_message)(reinterpret_cast<j_common_ptr>(&cinfo), msg);
    return msg;
}

}  // namespace jpeg_fixture
