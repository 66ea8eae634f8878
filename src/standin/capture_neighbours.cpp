// Recording stand-ins of the no-signal picture.
#include "standin/call_record.h"
#include "standin/capture_services.h"

void nosig_picture_load() { standin_record("nosig_picture_load"); }
void nosig_picture_release() { standin_record("nosig_picture_release"); }
// The group number is the only argument recorded by the user-picture calls; load and release
// record just their names.
void nosig_set_user_pic(int g) { standin_record("nosig_set_user_pic", g); }
void nosig_enable_user_pic(int g) { standin_record("nosig_enable_user_pic", g); }
void nosig_disable_user_pic(int g) { standin_record("nosig_disable_user_pic", g); }
