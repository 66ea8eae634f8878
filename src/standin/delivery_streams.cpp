// Stand-in muxer manager: no streams to open, package or announce yet.
#include "standin/delivery_services.h"

void flv_tag_splitter::reset_all() {}
void hls_segment_buffer::clear_all() {}
void open_all_streams() {}
void close_all_streams() {}
void sap_announcer::start() {}
