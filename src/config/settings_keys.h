// The configuration keys of the settings record: one entry per key pattern, with
// the field it names. The reader, the writer and the tests share these tables, so
// a key can never be read into one field and written from another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/settings.h"

enum class key_kind : uint8_t { u32, i32, text };

// Where a global key sits in the file: the 4G and WiFi blocks are written only
// while their hardware is present; "mac:" only into the main file.
enum class key_block : uint8_t { network, g4, wifi, globals, identity };

struct field_ref {
    key_kind kind;
    void* p;
    uint32_t& u32() const { return *static_cast<uint32_t*>(p); }
    int32_t& i32() const { return *static_cast<int32_t*>(p); }
    std::string& text() const { return *static_cast<std::string*>(p); }
};

inline field_ref field_of(uint32_t& v) { return {key_kind::u32, &v}; }
inline field_ref field_of(int32_t& v) { return {key_kind::i32, &v}; }
inline field_ref field_of(std::string& v) { return {key_kind::text, &v}; }

// Key patterns carry one "%d" per index, in the order group, stream, OSD item
// (or WiFi profile). `field` takes the same indexes.
struct global_key {
    const char* pattern;
    key_block block;
    field_ref (*field)(device_settings&);
};
struct profile_key {
    const char* pattern;
    field_ref (*field)(wifi_profile&);
};
struct group_key {
    const char* pattern;
    field_ref (*field)(group_settings&);
};
struct stream_key {
    const char* pattern;
    field_ref (*field)(stream_settings&);
};
struct osd_key {
    const char* pattern;
    field_ref (*field)(osd_settings&);
};

// Each table in the order the configuration file is written.
extern const global_key kGlobalKeys[];
extern const size_t kGlobalKeyCount;
extern const profile_key kProfileKeys[];
extern const size_t kProfileKeyCount;
extern const group_key kGroupKeys[];
extern const size_t kGroupKeyCount;
extern const stream_key kStreamKeys[];
extern const size_t kStreamKeyCount;
extern const osd_key kOsdKeys[];
extern const size_t kOsdKeyCount;

// A pattern with its "%d" replaced by the indexes in turn (plain decimal).
std::string config_key(const char* pattern, int a = 0, int b = 0, int c = 0);
