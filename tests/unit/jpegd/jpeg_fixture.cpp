/*
 * Builds JPEG test inputs and the pictures they are checked against. make drives the libjpeg
 * compressor from a spec and fills every scanline from sample; without_dht strips the Huffman
 * table segments from such a stream; the ffmpeg helpers run the ffmpeg command through run_output
 * to encode or decode. reference decodes with the stock library into a packed picture. Library
 * errors in make and reference go through throw_error, so they surface as C++ exceptions instead
 * of the library's default exit. temp_path and write_file stage bytes on disk, under names that
 * carry the process id.
 */
#include "jpeg_fixture.h"

#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

extern "C" {
#include <jpeglib.h>
}

namespace jpeg_fixture {
namespace {

// Smooth gradients with a little deterministic noise: every sampling and
// table gets exercised, and neighbouring pixels still differ.
uint8_t sample(int x, int y, int c, uint32_t& seed) {
    // Advances the shared seed by one linear congruential step, so the noise depends on call
    // order. make restarts it at 12345 each time, so one spec always gives the same pixels.
    seed = seed * 1664525u + 1013904223u;
    // Gradient per component; e.g. x=10, y=2, c=0 gives (30+10+0)&0xFF = 40.
    const int base = (x * (3 + c) + y * (5 - c) + c * 60) & 0xFF;
    // Adds the seed's top four bits (0..15) as noise and wraps to a byte; e.g. 250+10 becomes 4.
    return static_cast<uint8_t>((base + static_cast<int>((seed >> 24) & 15)) & 0xFF);
}

// Replaces the default error exit: formats the library's message into a stack buffer and throws it
// as std::runtime_error.
void throw_error(j_common_ptr cinfo) {
    char msg[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, msg);
    throw std::runtime_error(msg);
}

}  // namespace

// Sets only size, luma sampling and kind; every other field keeps its spec default (h1=v1=1,
// baseline, no restarts, quality 85).
spec picture_spec(int w, int h, int h0, int v0, kind k) {
    spec s;
    s.width = w;
    s.height = h;
    s.h0 = h0;
    s.v0 = v0;
    s.type = k;
    return s;
}

std::vector<uint8_t> make(const spec& s) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    // Set after jpeg_std_error, which installs its own handler, and before create, so failures
    // inside create throw too.
    err.error_exit = throw_error;
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long out_len = 0;
    // The library allocates and grows out; the final length reaches out_len when compression
    // finishes.
    jpeg_mem_dest(&c, &out, &out_len);
    c.image_width = static_cast<JDIMENSION>(s.width);
    c.image_height = static_cast<JDIMENSION>(s.height);
    // YCCK input is fed as CMYK and converted by the colour-space call below; ycc and any other
    // kind feed RGB.
    switch (s.type) {
        case kind::grey:
            c.input_components = 1;
            c.in_color_space = JCS_GRAYSCALE;
            break;
        case kind::cmyk:
        case kind::ycck:
            c.input_components = 4;
            c.in_color_space = JCS_CMYK;
            break;
        default:
            c.input_components = 3;
            c.in_color_space = JCS_RGB;
    }
    // Defaults depend on in_color_space, so they follow the switch; quality, sampling and
    // progression follow the defaults, which would overwrite them.
    jpeg_set_defaults(&c);
    if (s.type == kind::ycck) {
        jpeg_set_colorspace(&c, JCS_YCCK);
    }
    // TRUE clamps quantisers to baseline's 255.
    jpeg_set_quality(&c, s.quality, TRUE);
    // After defaults with RGB input, components 0..2 are Y, Cb and Cr; only ycc pictures get
    // custom sampling.
    if (s.type == kind::ycc) {
        c.comp_info[0].h_samp_factor = s.h0;
        c.comp_info[0].v_samp_factor = s.v0;
        c.comp_info[1].h_samp_factor = s.h1;
        c.comp_info[1].v_samp_factor = s.v1;
        c.comp_info[2].h_samp_factor = 1;
        c.comp_info[2].v_samp_factor = 1;
    }
    if (s.progressive) {
        jpeg_simple_progression(&c);
    }
    // Zero writes no restart markers; 1 puts one after every MCU row.
    c.restart_in_rows = s.restart_rows;
    c.optimize_coding = s.optimize ? TRUE : FALSE;
    jpeg_start_compress(&c, TRUE);
    // One interleaved row, width * components bytes, reused for every scanline.
    std::vector<uint8_t> row(static_cast<size_t>(s.width) * c.input_components);
    uint32_t seed = 12345;
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < s.width; ++x) {
            for (int k = 0; k < c.input_components; ++k) {
                row[static_cast<size_t>(x) * c.input_components + k] =
                    sample(x, static_cast<int>(c.next_scanline), k, seed);
            }
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    // Copies the encoded bytes out before the buffer is freed below.
    std::vector<uint8_t> bytes(out, out + out_len);
    jpeg_destroy_compress(&c);
    free(out);
    return bytes;
}

// Copies SOI, then each marker segment except DHT (0xC4); from SOS (0xDA) on, everything is copied
// unchanged, since entropy data has no length field.
std::vector<uint8_t> without_dht(const std::vector<uint8_t>& jpeg) {
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    size_t i = 2;
    // Needs marker and length bytes; a stream without SOS returns just the segments copied so far.
    while (i + 4 <= jpeg.size()) {
        const uint8_t marker = jpeg[i + 1];
        const size_t len = (static_cast<size_t>(jpeg[i + 2]) << 8) | jpeg[i + 3];
        if (marker == 0xDA) {
            out.insert(out.end(), jpeg.begin() + static_cast<long>(i), jpeg.end());
            return out;
        }
        if (marker != 0xC4) {
            out.insert(out.end(), jpeg.begin() + static_cast<long>(i),
                       jpeg.begin() + static_cast<long>(i + 2 + len));
        }
        // Two marker bytes plus len, which counts its own two bytes; e.g. length 0x0011 advances i
        // by 19.
        i += 2 + len;
    }
    return out;
}

namespace {
// Collects a command's whole standard output. An unstartable command gives an empty vector, and
// callers see a failed command only as empty or short output.
std::vector<uint8_t> run_output(const std::string& cmd) {
    std::vector<uint8_t> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        out.insert(out.end(), buf, buf + n);
    }
    pclose(p);
    return out;
}
}  // namespace

// ffmpeg reads the staged file and writes raw frames to stdout; the file is removed whatever the
// result.
std::vector<uint8_t> ffmpeg_raw(const std::vector<uint8_t>& jpeg, const char* pix_fmt) {
    const std::string path = temp_path("raw.jpg");
    write_file(path, jpeg);
    std::vector<uint8_t> out = run_output("ffmpeg -nostdin -v error -i " + path + " -f rawvideo -pix_fmt " +
                                          pix_fmt + " - 2>/dev/null");
    unlink(path.c_str());
    return out;
}

// Encodes one frame of the lavfi testsrc2 pattern straight to stdout, so no temp file is needed.
std::vector<uint8_t> ffmpeg_mjpeg(int width, int height, const char* pix_fmt) {
    const std::string cmd = "ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=" + std::to_string(width) + "x" +
                            std::to_string(height) + " -frames:v 1 -c:v mjpeg -pix_fmt " + pix_fmt +
                            " -f mjpeg - 2>/dev/null";
    return run_output(cmd);
}

// Decodes with library defaults except the output space: grey stays one channel and colour comes
// out as YCbCr rather than RGB.
picture reference(const std::vector<uint8_t>& jpeg, bool grey) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    err.error_exit = throw_error;
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), jpeg.size());
    jpeg_read_header(&d, TRUE);
    // Must fall between read_header and start_decompress, which fixes output_components from it.
    d.out_color_space = grey ? JCS_GRAYSCALE : JCS_YCbCr;
    jpeg_start_decompress(&d);
    picture p;
    p.width = static_cast<int>(d.output_width);
    p.height = static_cast<int>(d.output_height);
    p.components = d.output_components;
    p.rows.resize(static_cast<size_t>(p.width) * p.height * p.components);
    while (d.output_scanline < d.output_height) {
        // Row y starts at y * width * components, so rows are packed with no padding.
        JSAMPROW r = &p.rows[static_cast<size_t>(d.output_scanline) * p.width * p.components];
        jpeg_read_scanlines(&d, &r, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return p;
}

std::string temp_path(const std::string& name) {
    const char* dir = getenv("TMPDIR");
    // E.g. TMPDIR unset, pid 4321, name raw.jpg gives /tmp/tarka_jpegd_4321_raw.jpg.
    return std::string(dir ? dir : "/tmp") + "/tarka_jpegd_" + std::to_string(getpid()) + "_" + name;
}

// Returns quietly if the file cannot be opened; an empty vector leaves a zero-byte file.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return;
    }
    if (!bytes.empty()) {
        fwrite(bytes.data(), 1, bytes.size(), f);
    }
    fclose(f);
}

}  // namespace jpeg_fixture
