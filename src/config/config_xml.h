// The settings as the web API's XML documents (/get_sys, /get_adv, /get_input,
// /get_output, /get_osd). Each function appends the inner elements of its
// document; the handler writes the declaration and the root element around them.
// An index outside 0..3 is taken as 0.
#pragma once

#include <cstdint>
#include <ostream>

void config_sys_xml(std::ostream& out);
void config_adv_xml(std::ostream& out);
void config_input_xml(std::ostream& out, int32_t g);
void config_output_xml(std::ostream& out, int32_t g, int32_t s);
void config_osd_xml(std::ostream& out, int32_t g, int32_t s, int32_t k);
