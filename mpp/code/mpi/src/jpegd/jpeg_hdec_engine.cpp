// The engine side of the hardware layer.
#include "jpeg_hdec.h"

VX_S32 JPEG_HDEC_Start(j_decompress_ptr)
{
    // No engine path yet: every picture decodes in software.
    return -1;
}

JDIMENSION JPEG_HDEC_ReadRows(j_decompress_ptr cinfo, JSAMPARRAY, JDIMENSION max_lines)
{
    const JDIMENSION left = cinfo->output_height - cinfo->output_scanline;
    const JDIMENSION rows = max_lines < left ? max_lines : left;
    cinfo->output_scanline += rows;
    return rows;
}

VX_S32 JPEG_HDEC_CloseDev(j_decompress_ptr) { return 0; }

void JPEG_HDEC_CloseAll(j_decompress_ptr) {}

void JPEG_HDEC_LookupStreamPhy(j_decompress_ptr) {}
