// Fuzz target: the serial option parser on arbitrary text. Besides memory
// safety: raw or not, the control flags change only in their own table bits,
// and "raw" never leaves input, output or local flags set behind it.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "network/tty_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();  // the parser takes a C text
    struct termios t;
    memset(&t, 0, sizeof t);
    t.c_cflag = CS8 | CREAD;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    tty_config_apply(t, text.c_str());
    const tcflag_t control_bits = CSIZE | CSTOPB | CREAD | PARENB | PARODD | HUPCL | CLOCAL | CBAUD | CBAUDEX;
    if (t.c_cflag & ~control_bits) abort();
    // The last word "raw" or "-raw": nothing may follow to set flags again.
    auto sep = [&](size_t i) { return text[i] == ' ' || text[i] == '\t' || text[i] == '\n'; };
    const size_t raw = text.rfind("raw");
    const bool last_is_raw = raw != std::string::npos && raw + 3 == text.size() &&
                             (raw == 0 || sep(raw - 1) || (text[raw - 1] == '-' && (raw == 1 || sep(raw - 2))));
    if (last_is_raw && (t.c_iflag | t.c_oflag | t.c_lflag) != 0) abort();
    return 0;
}
