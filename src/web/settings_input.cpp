// /set_input (capture settings of one input group: the whole pipeline is built
// again) and /set_osd (one overlay item: the overlays are drawn again).
#include <cstdio>

#include "osd/osd_regions.h"
#include "capture/pipeline.h"
#include "web/http_service.h"
#include "web/setting_params.h"
#include "config/config.h"
#include "config/settings.h"

using namespace setting_params;

namespace {

void succeed(http_reply& reply)
{
    reply.content_type = "text/html";
    reply.body = "succeed";
}

} // namespace

bool http_service::set_input(const std::string&, http_param_list p, http_reply& reply, const std::string&,
                             const std::string&, uint64_t, int32_t)
{
    // selector clamps to 0..3, so a missing or bad input parameter edits group 0.
    group_settings& g = g_settings.groups[selector(p, "input")];
    // Each range check stands alone: an out-of-range value keeps its old setting, while the other
    // parameters in the same request are still stored.
    int_in(p, "ai_samplerate", g.ai_samplerate, 8000, 48000);
    int_in(p, "vi_cap_width", g.vi_cap_width, 320, 1920);
    int_in(p, "vi_cap_height", g.vi_cap_height, 240, 1200);
    int_in(p, "vi_cap_framerate", g.vi_cap_framerate, 1, 60);
    int_in(p, "vi_cap_interlaced", g.vi_cap_interlaced, 0, 1);
    uint_in(p, "rotate", g.vi_rotate, 0, 3);
    uint_in(p, "flip_mirror", g.vi_flip_mirror, 0, 3);
    uint_in(p, "crop_enable", g.vi_crop_enable, 0, 1);
    uint_in(p, "crop_x", g.vi_crop_x, 0, 4096);
    uint_in(p, "crop_y", g.vi_crop_y, 0, 4096);
    uint_in(p, "crop_width", g.vi_crop_width, 0, 4096);
    uint_in(p, "crop_height", g.vi_crop_height, 0, 4096);
    // config_validate runs before config_save, so any values it adjusts are the ones written out.
    // stop_stream_loop comes only after the save.
    config_validate();
    config_save();
    stop_stream_loop();
    succeed(reply);
    return true;
}

bool http_service::set_osd(const std::string&, http_param_list p, http_reply& reply, const std::string&,
                           const std::string&, uint64_t, int32_t)
{
    int32_t g = selector(p, "input");
    int32_t s = selector(p, "enc_chn");
    // All three selectors default to 0, so a request without them edits overlay 0 of stream 0 of
    // group 0.
    osd_settings& o = g_settings.groups[g].streams[s].osd[selector(p, "osd_chn")];
    int32_t v = 0;
    if (http_get_param_int(p, "enable", v))
        o.enable = v != 0 ? 1 : 0;
    int_in(p, "type", o.type, INT32_MIN, INT32_MAX);
    if (http_get_param_int(p, "x", v))
        o.x = v < 0 ? 0 : v;
    if (http_get_param_int(p, "y", v))
        o.y = v < 0 ? 0 : v;
    if (http_get_param_int(p, "alpha", v))
        o.alpha = v >= 0 && v <= 128 ? v : 100;
    if (http_get_param_int(p, "font_size", v))
        o.font_size = v < 8 ? 8 : v > 72 ? 72 : v;
    uint32_t colour = 0;
    // 0xF1F1F1 marks transparency: a text colour of that value would vanish.
    if (http_get_param_uint(p, "color", colour))
        o.color = colour == 0xF1F1F1 ? 0xF2F2F2 : colour;
    uint_any(p, "bcolor", o.bcolor);
    std::string t;
    if (text(p, "txt", t)) {
        // The overlay text goes through text() and store_text, so it is one line and is written
        // under the settings lock.
        store_text(o.txt, t);
        printf("txt:%s\n", t.c_str());
    }
    text_if(p, "bmp", o.bmp, [](std::string&) { return true; });
    config_validate();
    config_save();
    // Runs only after the settings have been validated and saved.
    osd_destroy_all();
    succeed(reply);
    return true;
}
