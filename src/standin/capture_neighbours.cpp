// Recording stand-ins of the audio path, OSD regions and no-signal picture.
#include "standin/call_record.h"
#include "standin/capture_services.h"

void g711_tables_init() {}
void audio_encoders_open_all() { standin_record("audio_encoders_open_all"); }
void audio_encoders_close_all() { standin_record("audio_encoders_close_all"); }
void audio_encoders_open_group(int g) { standin_record("audio_encoders_open_group", g); }
void audio_encoders_close_group(int g) { standin_record("audio_encoders_close_group", g); }
void audio_set_group_rates(int g, uint32_t capture, uint32_t encoder) {
    standin_record("audio_set_group_rates", g, capture, encoder);
}
void audio_frame_counters_reset() { standin_record("audio_frame_counters_reset"); }
void audio_frame_counter_inc(int g) { standin_record("audio_frame_counter_inc", g); }
void audio_gain_apply(int g, uint8_t*, uint32_t size, int32_t volume) { standin_record("audio_gain_apply", g, size, volume); }
void audio_g711_path(int g, const uint8_t*, uint32_t size, int64_t) { standin_record("audio_g711_path", g, size); }
void audio_pair_cache_push(const dizu::shared_buffer& f) { standin_record("audio_pair_cache_push", f.index); }

void osd_destroy_all() { standin_record("osd_destroy_all"); }
void osd_render_all() { standin_record("osd_render_all"); }
void osd_create_region(int g, int s) { standin_record("osd_create_region", g, s); }
void osd_destroy_region(int g, int s) { standin_record("osd_destroy_region", g, s); }
void osd_upload_canvases() { standin_record("osd_upload_canvases"); }
void osd_refresh() { standin_record("osd_refresh"); }

void nosig_picture_load() { standin_record("nosig_picture_load"); }
void nosig_picture_release() { standin_record("nosig_picture_release"); }
void nosig_set_user_pic(int g) { standin_record("nosig_set_user_pic", g); }
void nosig_enable_user_pic(int g) { standin_record("nosig_enable_user_pic", g); }
void nosig_disable_user_pic(int g) { standin_record("nosig_disable_user_pic", g); }
