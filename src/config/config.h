// The configuration store: reading the configuration files into the settings
// record, validating it, and writing it back.
//
// Files: "/tarka//tarka_persistent.ini" (read only) and "/tarka//tarka.ini" (read,
// rewritten with a final "mac:" line at every save); every save also writes the
// text without "mac:" to "/tmp/web/tarka_persistent.ini" and "/tmp/web/tarka.ini".
// Lines are a key with its colon followed directly by the value.
//
// All entry points that touch g_settings hold settings_lock() for their whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/settings.h"

// "/tarka/": the install directory of the configuration files and logo pictures.
const char* install_dir_path();

// Start-up: defaults, persistent file, main file, validation, save. Returns 0.
int config_load();
// Brings the record into a consistent state (fall-backs, derived fields). Returns 0.
int config_validate();
// Writes the two copies under "/tmp/web/" and the main file. The main file is
// replaced atomically; on failure "save config failed" is printed, the old file
// stays and -1 is returned, else 0.
int config_save();

// Assigns every known key found in the file at `path` (first line wins).
void config_parse_file(const std::string& path);
void config_parse_file(const std::string& path, device_settings& d);
// The same on a file's bytes held in memory.
void config_parse_bytes(const char* data, size_t len, device_settings& d);

// Appends the file's lines to `lines`; CR before LF (and at the very end) is
// dropped. Returns 1, or 0 (nothing appended) when the file cannot be opened or
// is empty.
int read_text_lines(const std::string& path, std::vector<std::string>& lines);
void split_text_lines(const char* data, size_t len, std::vector<std::string>& lines);

// Number rules of the files: optional sign, then decimal digits only. An unsigned
// value must fit in 32 bits and "-n" gives its two's complement; a signed value
// must fit in int32.
bool config_parse_uint(const std::string& text, uint32_t& out);
bool config_parse_int(const std::string& text, int32_t& out);

// Line writers: key, value, "\n". A text value is cut at its first CR or LF, so a
// value can never start a line of its own.
void config_put_string(std::string& out, const std::string& key, const std::string& value);
void config_put_uint(std::string& out, const std::string& key, uint32_t value);
void config_put_int(std::string& out, const std::string& key, int32_t value);

// True when a text value can be stored: it holds no CR and no LF. Every setter of
// a text setting (web handlers, LAN discovery) refuses a value that fails this.
bool config_text_ok(const std::string& value);

// The whole settings text as saved, with or without the final "mac:" line.
std::string config_text(const device_settings& d, bool with_mac);
