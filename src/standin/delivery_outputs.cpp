#include "standin/delivery_outputs.h"

#include "standin/call_record.h"

void pte_write_video(int stream, int, const uint8_t* data, uint32_t size, int frame_type, int64_t pts) {
    standin_record("pte_write_video", stream, frame_type, pts, data, size);
}
void pte_write_audio(int group, const uint8_t*, uint32_t size, int64_t, int id, uint32_t) {
    standin_record("pte_write_audio", group, id, size);
}
void disk_writer::push(int stream, const uint8_t*, uint32_t size) { standin_record("disk_writer::push", stream, size); }
