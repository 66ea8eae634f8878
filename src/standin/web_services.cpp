#include "standin/web_services.h"

#include <cstdio>


int32_t onvif_device_dispatch(std::string&, const std::string&, bool)
{
    std::puts("onvif_device_service");
    return 200;
}

int32_t onvif_media_dispatch(std::string&, const std::string&, bool)
{
    std::puts("onvif_media");
    return 200;
}

int32_t onvif_other_dispatch(std::string&, const std::string&, bool)
{
    std::puts("onvif_other");
    return 200;
}
