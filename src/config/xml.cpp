/*
 * Writes single-line XML elements, each ending in CRLF, onto a stream. Only text values are
 * escaped; integers go through out's own formatting, and doubles through a fresh stream.
 */
#include "config/xml.h"

#include <sstream>

std::string xml_escape(const std::string& text) {
    std::string out;
    // Sized for the input: a text with nothing to escape never regrows, and each entity only adds
    // to the length.
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\'': out += "&apos;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
    return out;
}

void xml_element(std::ostream& out, const std::string& name, const std::string& value) {
    out << '<' << name << '>' << xml_escape(value) << "</" << name << ">\r\n";
}

// Uses out's current flags, so a hex or showpos flag set on out changes the digits written. The
// same holds for the unsigned writer.
void xml_element_int(std::ostream& out, const std::string& name, int32_t value) {
    out << '<' << name << '>' << value << "</" << name << ">\r\n";
}

void xml_element_uint(std::ostream& out, const std::string& name, uint32_t value) {
    out << '<' << name << '>' << value << "</" << name << ">\r\n";
}

void xml_element_double(std::ostream& out, const std::string& name, double value) {
    std::ostringstream text;
    text << value;
    out << '<' << name << '>' << text.str() << "</" << name << ">\r\n";
}
