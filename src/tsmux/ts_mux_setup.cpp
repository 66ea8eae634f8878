// Opening and closing the TS multiplexer, adding and removing its inputs.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <dvbpsi/dvbpsi.h>
#include <dvbpsi/descriptor.h>
#include <dvbpsi/pmt.h>

#include "tsmux/iso639.h"
#include "tsmux/ts_mux.h"

namespace tsmux {

namespace {

void dvbpsi_message(dvbpsi_t*, const dvbpsi_msg_level_t, const char* msg) { std::printf("%s", msg); }

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        out.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

// The 3GPP timed-text sample description of "subt" inputs.
std::vector<uint8_t> timed_text_description() {
    std::vector<uint8_t> d = {
        0x10, 0, 0, 52,               // text format, flags, remaining size
        0, 0, 0, 0,                   // display flags
        0, 1,                         // justification
        0x00, 0x00, 0x00, 0xff,       // background colour
        0, 0, 0, 0, 0, 0, 0, 0,       // text rectangle
        0, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0,  // style record
        0, 0, 0, 22, 'f', 't', 'a', 'b', 0, 1, 0, 0, 9,
        'H', 'e', 'l', 'v', 'e', 't', 'i', 'c', 'a'};
    return d;
}

}  // namespace

int ts_mux::open(const ts_mux_config& c) {
    // Reopening first tears down any earlier state and its inputs; state_ is only set again at the
    // end, so each failure below leaves the mux closed.
    close();
    ts_mux_state* st = new (std::nothrow) ts_mux_state();
    // -2 signals an allocation failure, both here and for the dvbpsi handle.
    if (!st) return -2;
    st->dvbpsi = dvbpsi_new(&dvbpsi_message, DVBPSI_MSG_DEBUG);
    if (!st->dvbpsi) {
        delete st;
        return -2;
    }
    st->pmt_count = 1;
    st->es_id_pid = c.es_id_pid;

    if (!c.muxpmt.empty()) {
        // Each entry that parses to 0 (including text that is not a number) starts a new PMT, and
        // other values map a PID to the current PMT. For example, "0x100,0,0x200" gives pmt_count
        // 2 with (256,0) and (512,1).
        for (const std::string& entry : split(c.muxpmt)) {
            unsigned long v = std::strtoul(entry.c_str(), nullptr, 0) & 0xffff;
            if (v == 0) {
                if (st->pmt_count >= ts_max_pmt)
                    std::printf("Number of PMTs > %d\n", ts_max_pmt);
                else
                    st->pmt_count++;
            } else if (static_cast<int>(st->pmt_map.size()) >= ts_max_pmt_map) {
                std::printf("Number of pids in PMT > %d\n", ts_max_pmt);
            } else {
                st->pmt_map.emplace_back(static_cast<int>(v), st->pmt_count - 1);
            }
        }
        // The sort is stable, so a PID listed twice keeps its PMT entries in input order.
        std::stable_sort(st->pmt_map.begin(), st->pmt_map.end(),
                         [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first < b.first; });
    }

    // The seed is fixed, so each open draws the same sequence of values.
    unsigned short seed[3] = {1, 2, 3};
    st->pat_version = static_cast<int>(nrand48(seed) & 0x1f);
    // A configured tsid skips its draw, which shifts every later draw, while netid always consumes
    // one draw.
    st->tsid = c.tsid ? static_cast<int>(c.tsid & 0xffff) : static_cast<int>(nrand48(seed) & 0xffff);
    st->netid = static_cast<int>(nrand48(seed) & 0xffff);
    if (c.netid) st->netid = static_cast<int>(c.netid & 0xffff);
    st->pmt_version = static_cast<int>(nrand48(seed) & 0x1f);
    st->sdt.pid = 0x11;

    if (!c.sdtdesc.empty()) {
        st->sdt_wanted = true;
        for (const std::string& s : split(c.sdtdesc)) {
            if (static_cast<int>(st->sdt_strings.size()) >= ts_max_sdt_strings) break;
            st->sdt_strings.push_back(s);
        }
    }
    st->alignment = c.alignment;
    st->use_key_frames = c.use_key_frames;

    if (!c.program_pmt.empty()) {
        for (const std::string& entry : split(c.program_pmt)) {
            unsigned long v = std::strtoul(entry.c_str(), nullptr, 0);
            // Zero or non-numeric entries are skipped rather than stored.
            if (v == 0) continue;
            if (static_cast<int>(st->program_numbers.size()) >= ts_max_pmt) {
                std::printf("Number of PMTs > maximum (%d)\n", ts_max_pmt);
                break;
            }
            st->program_numbers.push_back(static_cast<int>(v & 0xffff));
        }
    }
    // PMTs without a configured number get their 1-based index, so "5" with three PMTs gives 5, 2,
    // 3.
    for (int i = static_cast<int>(st->program_numbers.size()); i < st->pmt_count; ++i)
        st->program_numbers.push_back(i + 1);
    const int pid_pmt = c.pid_pmt ? static_cast<int>(c.pid_pmt & 0x1fff) : 0x42;
    st->pmt.resize(static_cast<size_t>(st->pmt_count));
    // PMTs take consecutive PIDs starting at pid_pmt, 0x42 by default.
    for (int i = 0; i < st->pmt_count; ++i) st->pmt[static_cast<size_t>(i)].pid = pid_pmt + i;
    st->pid_video = static_cast<int>(c.pid_video & 0x1fff);
    st->pid_audio = static_cast<int>(c.pid_audio & 0x1fff);
    st->pid_spu = static_cast<int>(c.pid_spu & 0x1fff);
    // next_pid starts just past the last PMT PID and is raised past any configured ES PID above
    // it; for example, PMTs at 0x42 and 0x43 with video at 0x100 give 0x101.
    st->next_pid = pid_pmt + st->pmt_count - 1 + 1;
    for (int pid : {st->pid_video, st->pid_audio, st->pid_spu})
        if (pid > st->next_pid) st->next_pid = pid + 1;
    st->pcr_pid = 0x1fff;

    st->shaping = c.shaping_ms * 1000;
    st->pcr = c.pcr_ms * 1000;
    st->dts_delay = c.dts_delay_ms * 1000;
    // Shaping is checked first, so pcr is compared against the final shaping value, possibly the
    // 200000 default.
    if (st->shaping <= 0) {
        std::printf("invalid shaping (%lldms) resetting to 200ms\n", static_cast<long long>(c.shaping_ms));
        st->shaping = 200000;
    }
    if (st->pcr <= 0 || st->pcr >= st->shaping) {
        std::printf("invalid pcr delay (%lldms) resetting to 70ms\n", static_cast<long long>(c.pcr_ms));
        st->pcr = 70000;
    }
    std::printf("shaping=%lld pcr=%lld dts_delay=%lld\n", static_cast<long long>(st->shaping),
                static_cast<long long>(st->pcr), static_cast<long long>(st->dts_delay));
    state_ = st;
    return 0;
}

void ts_mux::close() {
    ts_mux_state* st = state_;
    if (!st) return;
    while (!inputs_.empty()) remove_input(inputs_.back());
    dvbpsi_delete(st->dvbpsi);
    // pmt_tables is typed only by this cast and is freed as an array of dvbpsi PMT tables.
    delete[] static_cast<dvbpsi_pmt_t*>(st->pmt_tables);
    delete st;
    state_ = nullptr;
}

int ts_mux::add_input(ts_input* in) {
    ts_mux_state* st = state_;
    // -1 means the mux is not open or the codec is unknown, and -2 means allocation failed.
    if (!st) return -1;
    ts_stream* s = new (std::nothrow) ts_stream();
    if (!s) return -2;
    const es_format* f = in->fmt;
    if (st->es_id_pid) {
        // With es_id_pid set, the PID comes from the format's id, cut to 13 bits.
        s->pid = f->id & 0x1fff;
    } else {
        int* configured = f->category == es_video ? &st->pid_video
                          : f->category == es_audio ? &st->pid_audio
                          : f->category == es_subtitle ? &st->pid_spu : nullptr;
        // A configured PID is used by only the first input of its category and then zeroed; later
        // inputs get automatic PIDs.
        if (configured && *configured) {
            s->pid = *configured;
            *configured = 0;
        } else {
            // Because of the pre-increment, the first automatic PID is one above next_pid.
            s->pid = ++st->next_pid;
        }
    }
    s->codec = f->codec;
    struct codec_row { const char* code; int type; int id; int mpeg4; };
    static const codec_row table[] = {
        {"mpgv", 0x02, 0xe0, 0}, {"mp4v", 0x10, 0xe0, 0}, {"hevc", 0x24, 0xe0, 0}, {"h264", 0x1b, 0xe0, 0},
        {"h263", 0xa0, 0xa0, 0}, {"I263", 0xa0, 0xa0, 0}, {"WMV1", 0xa0, 0xa0, 0}, {"WMV2", 0xa0, 0xa0, 0},
        {"WMV3", 0xa0, 0xa0, 0}, {"DIV1", 0xa0, 0xa0, 0}, {"DIV2", 0xa0, 0xa0, 0}, {"DIV3", 0xa0, 0xa0, 0},
        {"MJPG", 0xa0, 0xa0, 0}, {"drac", 0xd1, 0xfd60, 0}, {"mpga", 0x03, 0xc0, 0}, {"a52 ", 0x81, 0xbd, 0},
        {"eac3", 0x06, 0xbd, 0}, {"dts ", 0x06, 0xbd, 0}, {"lpcm", 0x83, 0xbd, 0}, {"mp4a", 0x0f, 0xc0, 1},
        {"spu ", 0x82, 0xbd, 0}, {"subt", 0x12, 0xfa, 1}, {"telx", 0x06, 0xbd, 0},
    };
    const codec_row* row = nullptr;
    // The scan continues to the end, so a later row with the same code would win. With no match,
    // the stream is freed and the input is rejected.
    for (const codec_row& r : table)
        if (fourcc_of(r.code) == f->codec) row = &r;
    if (!row) {
        delete s;
        return -1;
    }
    s->stream_type = row->type;
    s->stream_id = row->id;
    // mpga below a 32000 Hz sample rate overrides the table's stream type.
    if (f->codec == fourcc("mpga") && f->sample_rate < 32000) s->stream_type = 0x04;
    if (f->codec == fourcc("mp4v")) s->es_id = s->pid;
    // The mpeg4 flag both counts the stream and sets its es_id to its PID.
    if (row->mpeg4) {
        st->mpeg4_streams++;
        s->es_id = s->pid;
    }
    // Type 0xa0 rows keep the codec and picture size in the stream.
    if (row->type == 0xa0) {
        s->private_codec = f->codec;
        s->private_width = f->width;
        s->private_height = f->height;
    }
    std::printf("adding input codec=%4.4s pid=%d\n", reinterpret_cast<const char*>(&f->codec), s->pid);

    // Slot 0 holds the main language and later slots hold the extra languages; empty entries stay
    // all zero.
    s->languages.assign(1 + f->extra_languages.size(), std::array<uint8_t, 4>{0, 0, 0, 0});
    for (size_t i = 0; i < s->languages.size(); ++i) {
        const std::string& text = i == 0 ? f->language : f->extra_languages[i - 1];
        if (text.empty()) continue;
        // Two-letter codes are looked up as ISO 639-1 and others as 639-2/B, and the 639-2/T form
        // is stored either way.
        const iso639_lang* l = text.size() == 2 ? iso639_by_1(text.c_str()) : iso639_by_2b(text.c_str());
        std::memcpy(s->languages[i].data(), l->iso2t, 3);
        std::printf("    - lang=%3.3s\n", l->iso2t);
    }
    // subt streams always get the fixed timed-text description instead of the format's own extra
    // data.
    s->extra = f->codec == fourcc("subt") ? timed_text_description() : f->extra;

    // The PMT version is kept to 5 bits, so 31 wraps to 0; each add or remove bumps it.
    st->pmt_version = (st->pmt_version + 1) % 32;
    in->stream = s;
    inputs_.push_back(in);
    // A video input always takes over the PCR, other non-subtitle inputs take it only while none
    // is set (0x1fff), and subtitle inputs never take it.
    if (f->category != es_subtitle && (f->category == es_video || st->pcr_pid == 0x1fff)) {
        st->pcr_input = in;
        st->pcr_pid = s->pid;
        std::printf("new PCR PID is %d\n", st->pcr_pid);
    }
    return 0;
}

// The first remaining video input is preferred, then the first non-subtitle one; with neither,
// pcr_input is null and the PCR PID is 0x1fff.
void ts_mux::choose_pcr_after_removal(ts_input* removed) {
    ts_mux_state* st = state_;
    st->pcr_input = nullptr;
    st->pcr_pid = 0x1fff;
    for (ts_input* in : inputs_)
        if (in != removed && in->fmt->category == es_video) {
            st->pcr_input = in;
            break;
        }
    if (!st->pcr_input)
        for (ts_input* in : inputs_)
            if (in != removed && in->fmt->category != es_subtitle) {
                st->pcr_input = in;
                break;
            }
    if (st->pcr_input) st->pcr_pid = st->pcr_input->stream->pid;
    std::printf("new PCR PID is %d\n", st->pcr_pid);
}

int ts_mux::remove_input(ts_input* in) {
    ts_mux_state* st = state_;
    auto it = std::find(inputs_.begin(), inputs_.end(), in);
    // An unknown input, or a closed mux, returns 0 with nothing changed.
    if (!st || it == inputs_.end()) return 0;
    ts_stream* s = in->stream;
    std::printf("removing input pid=%d\n", s->pid);
    // The PCR is re-chosen while the input is still in inputs_, which is why the removed input is
    // skipped explicitly.
    if (st->pcr_input == in) choose_pcr_after_removal(in);
    s->pes.release();
    // The MPEG-4 count goes down only for these three stream ids.
    if (s->stream_id == 0xfa || s->stream_id == 0xfb || s->stream_id == 0xfe) st->mpeg4_streams--;
    st->pmt_version = (st->pmt_version + 1) % 32;
    inputs_.erase(it);
    delete s;
    // Clearing the pointer leaves the input holding no stream after it is removed.
    in->stream = nullptr;
    return 0;
}

}  // namespace tsmux
