// Reading the configuration files.
#include <stdio.h>

#include <mutex>
#include <string_view>
#include <unordered_map>

#include "config/config.h"
#include "config/settings_keys.h"
#include "platform/platform.h"

const char* install_dir_path() { return "/tarka/"; }

void split_text_lines(const char* data, size_t len, std::vector<std::string>& lines) {
    size_t start = 0;
    for (size_t i = 0; i < len; ++i) {
        if (data[i] != '\n') continue;
        size_t end = i;
        if (end > start && data[end - 1] == '\r') --end;
        lines.emplace_back(data + start, end - start);
        start = i + 1;
    }
    if (start < len) {
        size_t end = len;
        if (data[end - 1] == '\r') --end;
        lines.emplace_back(data + start, end - start);
    }
}

int read_text_lines(const std::string& path, std::vector<std::string>& lines) {
    FILE* f = plat_fopen(path.c_str(), "rb");
    if (!f) return 0;
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    if (size <= 0 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return 0;
    }
    // Read what is there rather than trusting the size: a file that shrinks (or
    // cannot be read to its end) yields the lines of the bytes actually read.
    std::string data;
    char chunk[16384];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
    fclose(f);
    split_text_lines(data.data(), data.size(), lines);
    return 1;
}

bool config_parse_uint(const std::string& text, uint32_t& out) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    uint64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + static_cast<uint64_t>(text[i] - '0');
        if (v > 0xFFFFFFFFull) return false;
    }
    uint32_t u = static_cast<uint32_t>(v);
    out = negative ? 0u - u : u;
    return true;
}

bool config_parse_int(const std::string& text, int32_t& out) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    uint64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + static_cast<uint64_t>(text[i] - '0');
        if (v > limit) return false;
    }
    out = negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
    return true;
}

namespace {

bool is_comment(const std::string& line) {
    return !line.empty() && (line[0] == ';' || line[0] == '#' || line[0] == '!');
}

// The lines of one file by key. Every key ends in its only colon, so a line
// belongs to key K exactly when its text up to and including its first colon is
// K; indexing lines that way finds each key's first line without scanning the
// whole file once per key.
class line_index {
public:
    explicit line_index(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            if (is_comment(line)) continue;
            size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            first_.emplace(std::string_view(line.data(), colon + 1), &line);  // first line wins
        }
    }
    // The value of the line that belongs to `key`; nullptr when none does.
    const char* value(const std::string& key, size_t& len) const {
        auto it = first_.find(key);
        if (it == first_.end()) return nullptr;
        len = it->second->size() - key.size();
        return it->second->data() + key.size();
    }

private:
    std::unordered_map<std::string_view, const std::string*> first_;
};

// An empty value, or one that does not convert, leaves the field as it was.
void assign(const line_index& index, const std::string& key, const field_ref& f) {
    size_t len = 0;
    const char* v = index.value(key, len);
    if (!v || len == 0) return;
    std::string value(v, len);
    switch (f.kind) {
    case key_kind::u32: config_parse_uint(value, f.u32()); break;
    case key_kind::i32: config_parse_int(value, f.i32()); break;
    case key_kind::text: f.text() = value; break;
    }
}

void parse_lines(const std::vector<std::string>& lines, device_settings& d) {
    if (lines.empty()) return;
    const line_index index(lines);
    std::lock_guard<std::recursive_mutex> lk(settings_lock());
    for (size_t i = 0; i < kGlobalKeyCount; ++i) assign(index, kGlobalKeys[i].pattern, kGlobalKeys[i].field(d));
    for (int p = 0; p < 3; ++p)
        for (size_t i = 0; i < kProfileKeyCount; ++i)
            assign(index, config_key(kProfileKeys[i].pattern, p), kProfileKeys[i].field(d.wifi_profiles[p]));
    for (int g = 0; g < 4; ++g) {
        group_settings& gr = d.groups[g];
        for (size_t i = 0; i < kGroupKeyCount; ++i)
            assign(index, config_key(kGroupKeys[i].pattern, g), kGroupKeys[i].field(gr));
        for (int s = 0; s < 4; ++s) {
            stream_settings& st = gr.streams[s];
            for (size_t i = 0; i < kStreamKeyCount; ++i)
                assign(index, config_key(kStreamKeys[i].pattern, g, s), kStreamKeys[i].field(st));
            for (int k = 0; k < 4; ++k)
                for (size_t i = 0; i < kOsdKeyCount; ++i)
                    assign(index, config_key(kOsdKeys[i].pattern, g, s, k), kOsdKeys[i].field(st.osd[k]));
        }
    }
}

}  // namespace

void config_parse_bytes(const char* data, size_t len, device_settings& d) {
    std::vector<std::string> lines;
    split_text_lines(data, len, lines);
    parse_lines(lines, d);
}

void config_parse_file(const std::string& path, device_settings& d) {
    std::vector<std::string> lines;
    read_text_lines(path, lines);
    parse_lines(lines, d);
}

void config_parse_file(const std::string& path) { config_parse_file(path, g_settings); }

int config_load() {
    config_set_defaults();
    // Both paths carry a doubled slash after the directory; the file system reads
    // it as one.
    config_parse_file(std::string(install_dir_path()) + "/tarka_persistent.ini");
    config_parse_file(std::string(install_dir_path()) + "/tarka.ini");
    config_validate();
    config_save();
    return 0;
}
