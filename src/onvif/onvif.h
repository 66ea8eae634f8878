// The ONVIF responder: device, media and imaging/events/PTZ services. Each
// dispatcher picks the action by plain substring search of the request, in table
// order, appends the reply envelope after the declaration line the caller wrote
// and returns the HTTP status (401: the caller sends its Digest challenge).
#pragma once

#include <cstdint>
#include <string>

int32_t onvif_device_dispatch(std::string& reply, const std::string& request, bool credentials_ok);
int32_t onvif_media_dispatch(std::string& reply, const std::string& request, bool credentials_ok);
int32_t onvif_other_dispatch(std::string& reply, const std::string& request, bool credentials_ok);

// Device service.
void onvif_get_capabilities(std::string& reply);
void onvif_get_device_information(std::string& reply);
void onvif_get_network_protocols(std::string& reply);
void onvif_get_hostname(std::string& reply);
void onvif_get_network_interfaces(std::string& reply);
void onvif_get_system_date_and_time(std::string& reply);
void onvif_get_services(std::string& reply);
void onvif_get_scopes(std::string& reply);
void onvif_get_dns(std::string& reply);
// These change the device: they run only with valid HTTP credentials or a
// verified UsernameToken, and return the HTTP status.
int32_t onvif_set_system_date_and_time(std::string& reply, const std::string& request, bool credentials_ok);
int32_t onvif_system_reboot(std::string& reply, const std::string& request, bool credentials_ok);
// Imaging.
void onvif_get_move_options(std::string& reply);

// Media service.
void onvif_get_profiles(std::string& reply);
void onvif_get_profile(std::string& reply, const std::string& request);
void onvif_get_stream_uri(std::string& reply, const std::string& request);
void onvif_get_audio_encoder_configuration_options(std::string& reply);
void onvif_get_video_encoder_configuration_options(std::string& reply);
void onvif_get_audio_encoder_configurations(std::string& reply);
void onvif_get_video_encoder_configurations(std::string& reply);
void onvif_get_audio_encoder_configuration(std::string& reply);
void onvif_get_video_encoder_configuration(std::string& reply, const std::string& request);
void onvif_get_audio_source_configurations(std::string& reply);
void onvif_get_video_source_configurations(std::string& reply);
void onvif_get_video_source_configuration(std::string& reply);
void onvif_get_video_sources(std::string& reply);
void onvif_get_osd_options(std::string& reply);
