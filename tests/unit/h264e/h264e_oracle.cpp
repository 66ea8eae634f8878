/*
 * Runs ffmpeg and ffprobe through the shell and turns their text output into values that tests can
 * compare against the encoder's intent. write_stream stores an Annex B byte vector in a per-run
 * folder and returns its path, which every other helper takes as input. All commands go through
 * run, which collects the merged stdout and stderr along with the exit status. probe_stream reads
 * key=value lines from two ffprobe passes, and trace_headers splits the trace_headers filter log
 * into one traced_nal per NAL unit, which traced_slices then narrows to slices.
 */
#include "h264e_oracle.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace h264e_test {

namespace {

// Inside the test's own board root (the build folder's), never elsewhere.
std::string folder() {
    // Cached for the process: the environment variable is read and the folder created only on the
    // first call. An unset or empty root falls back to the current directory.
    static std::string dir;
    if (dir.empty()) {
        const char* root = getenv("TARKA_BOARD_ROOT");
        dir = std::string(root && *root ? root : ".") + "/h264e-oracle";
        std::filesystem::create_directories(dir);
    }
    return dir;
}

std::string run(const std::string& cmd, int* code) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        if (code) *code = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = pclose(p);
    // A child ended by a signal reports -1, the same as a failed popen, so callers cannot tell the
    // two apart.
    if (code) *code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

}  // namespace

std::string write_stream(const std::vector<uint8_t>& annexb, const std::string& name) {
    std::string path = folder() + "/" + name + ".h264";
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(annexb.data()), static_cast<std::streamsize>(annexb.size()));
    return path;
}

std::string decode_errors(const std::string& file, int* code) {
    // The path is pasted in unquoted, so it must be a single shell word. -err_detect explode stops
    // at the first decode error, and -f null discards the pictures, so only messages remain in the
    // output.
    return run("ffmpeg -nostdin -v error -err_detect explode -f h264 -i " + file + " -f null - 2>&1", code);
}

std::vector<uint8_t> decode_yuv(const std::string& file) {
    std::string out = file + ".yuv";
    int code = 0;
    // The exit code is not checked. If decoding fails, the .yuv file may be absent and the stream
    // read below yields an empty vector.
    run("ffmpeg -nostdin -v error -y -f h264 -i " + file + " -f rawvideo " + out + " 2>&1", &code);
    std::ifstream f(out, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Deleted after reading, so only the .h264 file stays in the folder.
    unlink(out.c_str());
    return b;
}

probe probe_stream(const std::string& file) {
    probe p;
    // -count_frames decodes the whole stream so that nb_read_frames is filled in. nw=1 drops the
    // section wrappers, leaving one key=value per line.
    std::istringstream s(run("ffprobe -v error -f h264 -count_frames -select_streams v:0 -show_entries "
                             "stream=profile,level,width,height,nb_read_frames -of default=nw=1 " +
                                 file + " 2>&1",
                             nullptr));
    std::string line;
    while (std::getline(s, line)) {
        auto eq = line.find('=');
        // Lines without '=' (such as error text) are skipped. atoi turns a non-numeric value like
        // N/A into 0.
        if (eq == std::string::npos) continue;
        std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        if (k == "profile") p.profile = v;
        if (k == "level") p.level = atoi(v.c_str());
        if (k == "width") p.width = atoi(v.c_str());
        if (k == "height") p.height = atoi(v.c_str());
        if (k == "nb_read_frames") p.frames = atoi(v.c_str());
    }
    std::istringstream k(run("ffprobe -v error -f h264 -select_streams v:0 -show_entries frame=key_frame -of csv=p=0 " +
                                 file + " 2>&1",
                             nullptr));
    // csv=p=0 prints only each frame's key_frame value, one per line. rfind(..., 0) == 0 is a
    // prefix test, so every line starting with "1" counts as one key frame.
    while (std::getline(k, line))
        if (line.rfind("1", 0) == 0) ++p.key_frames;
    return p;
}

// A field whose real value is -1 reads the same as a missing one.
long traced_nal::get(const std::string& name) const {
    for (const auto& f : fields)
        if (f.first == name) return f.second;
    return -1;
}

std::vector<long> traced_nal::all(const std::string& prefix) const {
    std::vector<long> v;
    for (const auto& f : fields)
        if (f.first.compare(0, prefix.size(), prefix) == 0) v.push_back(f.second);
    return v;
}

std::vector<traced_nal> trace_headers(const std::string& file) {
    std::istringstream s(
        run("ffmpeg -nostdin -v info -f h264 -i " + file + " -c copy -bsf:v trace_headers -f null - 2>&1", nullptr));
    std::vector<traced_nal> out;
    std::string line;
    while (std::getline(s, line)) {
        // Only the filter's own lines count. After the first ']' comes "<bit position> <name>
        // <bits> = <value>".
        if (line.rfind("[trace_headers", 0) != 0) continue;
        std::istringstream l(line.substr(line.find(']') + 1));
        std::string pos, name, bits, eq;
        long value = 0;
        // Title lines such as a parameter set's heading fail this extraction or lack the "="
        // token, so they are skipped.
        if (!(l >> pos >> name >> bits >> eq >> value) || eq != "=") continue;
        // forbidden_zero_bit is the first element of every NAL header, so each one opens a new
        // entry. Elements before the first one are dropped.
        if (name == "forbidden_zero_bit") out.emplace_back();
        if (!out.empty()) out.back().fields.emplace_back(name, value);
    }
    return out;
}

std::vector<traced_nal> traced_slices(const std::string& file) {
    std::vector<traced_nal> v;
    for (auto& n : trace_headers(file)) {
        long t = n.get("nal_unit_type");
        // Types 1 and 5 are the non-IDR and IDR slice NAL types. A unit with no nal_unit_type gets
        // -1 from get and is left out.
        if (t == 1 || t == 5) v.push_back(n);
    }
    return v;
}

}  // namespace h264e_test
