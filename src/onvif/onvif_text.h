// Text helpers of the ONVIF responder: it answers with template texts and reads
// requests by plain searching, never as parsed XML.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The SOAP-ENV:Envelope start tag with every prefix the replies may use, and its end.
extern const char k_onvif_envelope_open[];
extern const char k_onvif_envelope_close[];

// Appends envelope opening, body and closing.
void onvif_append_envelope(std::string& reply, const std::string& body);

// Every "%%name%%" in text becomes value.
void onvif_fill(std::string& text, const char* name, const std::string& value);
void onvif_fill_int(std::string& text, const char* name, int64_t value);

// One element found by its local name, any prefix or none.
struct onvif_element {
    size_t start = std::string::npos; // the '<' of its start tag
    size_t content = 0;               // first byte after the start tag
    size_t end = 0;                   // the '<' of the next "</" (content's end); content for <x/>
    std::string attributes;           // the text of the start tag after the name
};
// The first element at or after from whose local name is exactly local (start tags only).
bool onvif_find_element(const std::string& text, size_t from, const char* local, onvif_element& found);
// Its content, "" when self-closing.
std::string onvif_element_text(const std::string& text, const onvif_element& e);

// The integer after the element of local name tag found at or after start, read up
// to the next "</" with atol; 0 when either is missing or the text is empty.
int32_t onvif_tag_int(const std::string& request, size_t start, const char* tag);

// The stream number after the first prefix ("XProfile"): one or two characters,
// a closing quote dropped, read with atoi; -1 when the prefix is missing or the
// number is outside 0..15.
int32_t onvif_read_token(const std::string& request, const char* prefix);

// The five predefined entities decoded; anything else copied.
std::string onvif_xml_unescape(const std::string& text);
