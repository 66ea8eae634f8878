#include "standin/web_services.h"

#include <cstdio>

std::string wifi_scan_xml() { return "<wifi>\r\n</wifi>\r\n"; }
