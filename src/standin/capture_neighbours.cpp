// Recording stand-ins of the OSD regions and no-signal picture.
#include "standin/call_record.h"
#include "standin/capture_services.h"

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
