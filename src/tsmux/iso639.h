// ISO 639 language codes for the TS muxer's language descriptors.
#pragma once

#include <cstddef>

namespace tsmux {

struct iso639_lang {
    const char* name;
    const char* iso1;   // two letters
    const char* iso2t;  // terminology code, written into the stream
    const char* iso2b;  // bibliographic code
};

// Ends with the Unknown entry ("???").
extern const iso639_lang iso639_table[];
extern const size_t iso639_table_size;

// The Unknown entry when the code is not known.
const iso639_lang* iso639_by_1(const char* code);
const iso639_lang* iso639_by_2b(const char* code);

}  // namespace tsmux
