// XML text escaping and the one-line element writers of the web API's documents.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

// "&" "<" ">" "'" "\"" become entities, each input byte once; every other byte
// is copied (multi-byte UTF-8 passes unchanged).
std::string xml_escape(const std::string& text);

// "<name>value</name>\r\n"; the value escaped, the name written as it stands.
void xml_element(std::ostream& out, const std::string& name, const std::string& value);
void xml_element_int(std::ostream& out, const std::string& name, int32_t value);
void xml_element_uint(std::ostream& out, const std::string& name, uint32_t value);
// The value in the default stream format: six significant digits, no trailing
// zeros ("1.49"), whatever the flags of `out`.
void xml_element_double(std::ostream& out, const std::string& name, double value);
