// Writing the configuration files.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <mutex>

#include "config/config.h"
#include "config/settings_keys.h"
#include "platform/platform.h"

bool config_text_ok(const std::string& value) { return value.find_first_of("\r\n") == std::string::npos; }

void config_put_string(std::string& out, const std::string& key, const std::string& value) {
    out += key;
    // A line break inside a value would let it write a key line of its own.
    out.append(value, 0, value.find_first_of("\r\n"));
    out += '\n';
}

void config_put_uint(std::string& out, const std::string& key, uint32_t value) {
    out += key;
    out += std::to_string(value);
    out += '\n';
}

void config_put_int(std::string& out, const std::string& key, int32_t value) {
    out += key;
    out += std::to_string(value);
    out += '\n';
}

namespace {

void put(std::string& out, const std::string& key, const field_ref& f) {
    switch (f.kind) {
    case key_kind::u32: config_put_uint(out, key, f.u32()); break;
    case key_kind::i32: config_put_int(out, key, f.i32()); break;
    case key_kind::text: config_put_string(out, key, f.text()); break;
    }
}

void put_block(std::string& out, device_settings& d, key_block block) {
    for (size_t i = 0; i < kGlobalKeyCount; ++i)
        if (kGlobalKeys[i].block == block) put(out, kGlobalKeys[i].pattern, kGlobalKeys[i].field(d));
}

// A copy under "/tmp/web/": written in place, failures skipped silently (the
// web pages read it; the next save writes it again).
void write_copy(const char* path, const std::string& text) {
    FILE* f = plat_fopen(path, "wb");
    if (!f) return;
    size_t n = fwrite(text.data(), 1, text.size(), f);
    (void)n;
    fclose(f);
}

bool write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = plat_write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// True when `path` holds exactly `text`.
bool file_holds(const std::string& path, const std::string& text) {
    int fd = plat_open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    std::string have;
    char buf[16384];
    ssize_t n;
    do {
        n = plat_read(fd, buf, sizeof buf);
        if (n > 0) have.append(buf, static_cast<size_t>(n));
    } while ((n > 0 && have.size() <= text.size()) || (n < 0 && errno == EINTR));
    plat_close(fd);
    return n == 0 && have == text;
}

// Replaces `path` so that a power cut or a failed write leaves either the old
// file or the new one, never a truncated mix: temporary file, fsync, rename,
// fsync of the directory. A file that already holds the text is left alone:
// every start saves, and two fsyncs on the medium hold up the start for nothing.
bool replace_file(const std::string& dir, const std::string& path, const std::string& text) {
    if (file_holds(path, text)) return true;
    const std::string tmp = path + ".tmp";
    int fd = plat_open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = write_all(fd, text) && ::fsync(fd) == 0;
    if (plat_close(fd) != 0) ok = false;
    if (ok && plat_rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        plat_unlink(tmp.c_str());
        return false;
    }
    int dfd = plat_open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);  // the rename itself reaches the medium
        plat_close(dfd);
    }
    return true;
}

}  // namespace

std::string config_text(const device_settings& cd, bool with_mac) {
    std::lock_guard<std::recursive_mutex> lk(settings_lock());
    // The key tables hand out writable references; nothing here writes.
    device_settings& d = const_cast<device_settings&>(cd);
    std::string out;
    out.reserve(64 * 1024);
    put_block(out, d, key_block::network);
    if (d.g4_dev_exist) put_block(out, d, key_block::g4);
    if (d.wifi_dev_exist) {
        put_block(out, d, key_block::wifi);
        for (int p = 0; p < 3; ++p)
            for (size_t i = 0; i < kProfileKeyCount; ++i)
                put(out, config_key(kProfileKeys[i].pattern, p), kProfileKeys[i].field(d.wifi_profiles[p]));
    }
    put_block(out, d, key_block::globals);
    for (int g = 0; g < 4; ++g) {
        group_settings& gr = d.groups[g];
        for (size_t i = 0; i < kGroupKeyCount; ++i)
            put(out, config_key(kGroupKeys[i].pattern, g), kGroupKeys[i].field(gr));
        for (int s = 0; s < 4; ++s) {
            stream_settings& st = gr.streams[s];
            for (size_t i = 0; i < kStreamKeyCount; ++i)
                put(out, config_key(kStreamKeys[i].pattern, g, s), kStreamKeys[i].field(st));
            for (int k = 0; k < 4; ++k)
                for (size_t i = 0; i < kOsdKeyCount; ++i)
                    put(out, config_key(kOsdKeys[i].pattern, g, s, k), kOsdKeys[i].field(st.osd[k]));
        }
    }
    if (with_mac) put_block(out, d, key_block::identity);
    return out;
}

int config_save() {
    // Held across the file writes too, so two saves never share the temporary file
    // and a save never writes a record that is half changed.
    std::lock_guard<std::recursive_mutex> lk(settings_lock());
    std::string text = config_text(g_settings, false);
    write_copy("/tmp/web/tarka_persistent.ini", text);
    write_copy("/tmp/web/tarka.ini", text);
    config_put_string(text, "mac:", g_settings.mac);
    const std::string dir = install_dir_path();
    if (!replace_file(dir, dir + "/tarka.ini", text)) {
        printf("save config failed\n");
        return -1;
    }
    return 0;
}
