// Fuzz target: the BMP logo check and reader on arbitrary file bytes. Besides
// memory safety it checks that the two agree: the reader takes exactly what the
// check accepts, with the same size, and fills width x height x 3 bytes.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "osd/osd_bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int32_t cw = 0, ch = 0;
    // Silence the check's messages.
    static FILE* null_out = freopen("/dev/null", "w", stdout);
    (void)null_out;
    const int ok = bmp_check_logo(data, size, &cw, &ch);
    if (size == 0) return 0;
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 0;
    dizu::buffer px;
    int32_t rw = 0, rh = 0;
    const int r = bmp_read_stream(f, &px, &rw, &rh);
    fclose(f);
    if ((r == 0) != (ok == 1)) abort();
    if (r == 0 && (rw != cw || rh != ch || px.size != static_cast<uint32_t>(rw) * static_cast<uint32_t>(rh) * 3))
        abort();
    return 0;
}
