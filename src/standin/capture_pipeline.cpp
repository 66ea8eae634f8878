// Stand-in pipeline of the capture and encode control subsystem: there is no
// media system yet, so every start reports that nothing was started (-1) and
// every stop has nothing to stop.
#include "standin/capture_services.h"

void g711_tables_init() {}
void audio_encoders_open_all() {}
void audio_encoders_close_all() {}
void osd_destroy_all() {}
void osd_render_all() {}
void osd_create_region(int, int) {}
void osd_destroy_region(int, int) {}
int StartSys() { return -1; }
void StopSys() {}
void nosig_picture_load() {}
void nosig_picture_release() {}
void nosig_set_user_pic(int) {}
void nosig_enable_user_pic(int) {}
void audio_set_group_rates(int, uint32_t, uint32_t) {}
int StartVi(int) { return -1; }
void StopVi(int) {}
int StartVenc(int, int) { return -1; }
void StopVenc(int, int) {}
int StartAi(int, uint32_t, uint32_t) { return -1; }
void StopAi(int) {}
int StartAenc(int) { return -1; }
void StopAenc(int) {}
