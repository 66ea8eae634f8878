/*
 * Looks up a language entry by its two-letter or bibliographic code, ignoring case, through a
 * pointer to the member to compare; every entry but the last is scanned, and the last entry is
 * returned when none matches.
 */
#include "tsmux/iso639.h"

#include <strings.h>

namespace tsmux {

namespace {
const iso639_lang* find(const char* code, const char* iso639_lang::*field) {
    for (size_t i = 0; i + 1 < iso639_table_size; ++i)
        if (!strcasecmp(iso639_table[i].*field, code)) return &iso639_table[i];
    return &iso639_table[iso639_table_size - 1];
}
}  // namespace

const iso639_lang* iso639_by_1(const char* code) { return find(code, &iso639_lang::iso1); }
const iso639_lang* iso639_by_2b(const char* code) { return find(code, &iso639_lang::iso2b); }

}  // namespace tsmux
