#include "delivery/outlets.h"

delivery_outlets& outlets() {
    static delivery_outlets o;
    return o;
}

audio_group_output audio_output_of_group(int group) {
    if (outlets().audio_output) return outlets().audio_output(group);
    const audio_group_output::stream none{-1, 0, 2};
    return audio_group_output{none, none, false};
}

bool modem_link_online() { return outlets().modem_online && outlets().modem_online(); }

bool record_stop_pending() { return outlets().record_stop_take && outlets().record_stop_take(); }
