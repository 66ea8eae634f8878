// Stand-ins for the settings pages (/set_sys, /set_adv, /set_time and
// /set_misc, /set_input, /set_output, /set_osd) until their handlers land: they
// change nothing and answer nothing, so the request falls through to the web
// folder (404). The route table and its credential rule are already in force.
#include "control/http_service.h"

#define SETTINGS_PAGE_STANDIN(name)                                                                                  \
    bool http_service::name(const std::string&, http_param_list, http_reply&, const std::string&, const std::string&, \
                            uint64_t, int32_t)                                                                        \
    {                                                                                                                 \
        return false;                                                                                                 \
    }

SETTINGS_PAGE_STANDIN(set_sys)
SETTINGS_PAGE_STANDIN(set_adv)
SETTINGS_PAGE_STANDIN(set_input)
SETTINGS_PAGE_STANDIN(set_output)
SETTINGS_PAGE_STANDIN(set_osd)
SETTINGS_PAGE_STANDIN(set_time)
