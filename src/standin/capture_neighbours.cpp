// Recording stand-ins of the audio path, OSD regions and no-signal picture.
#include "standin/call_record.h"
#include "standin/capture_services.h"
#include "capture/audio_encoders.h"

void audio_encoders_open_all() { standin_record("audio_encoders_open_all"); }
void audio_encoders_close_all() { standin_record("audio_encoders_close_all"); }
void audio_encoders_open_group(int g) { standin_record("audio_encoders_open_group", g); }
void audio_encoders_close_group(int g) { standin_record("audio_encoders_close_group", g); }
void audio_encoders_encode(int g, const dizu::shared_buffer& l, const dizu::shared_buffer& r) {
    standin_record("audio_encoders_encode", g, l.pts, r.pts);
}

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
