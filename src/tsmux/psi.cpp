// Program tables of the TS multiplexer through libdvbpsi, cut into packets.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <dvbpsi/dvbpsi.h>
#include <dvbpsi/psi.h>
#include <dvbpsi/descriptor.h>
#include <dvbpsi/pat.h>
#include <dvbpsi/pmt.h>
#include <dvbpsi/sdt.h>

#include "tsmux/ts_mux.h"

namespace tsmux {

namespace {

// Writes bit fields most significant bit first; used == 8 means the next bit opens a new byte.
// Example: put(3, 5) then put(5, 1) yields the single byte 0xa1.
struct bits_writer {
    std::vector<uint8_t> bytes;
    int used = 8;  // bits used in the last byte
    void put(int count, uint32_t value) {
        for (int i = count - 1; i >= 0; --i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> used);
            ++used;
        }
    }
    // Forces the next bit into a new byte; the unused low bits of the current byte stay zero.
    void align() { used = 8; }
    // A descriptor header with a three-byte expandable size.
    void descriptor(int tag, size_t size) {
        put(8, static_cast<uint32_t>(tag));
        // The size goes out as three 7-bit groups, the first two flagged 0x80, so sizes below 2^21
        // fit; 300 gives 0x80 0x82 0x2c.
        put(8, 0x80 | ((size >> 14) & 0x7f));
        put(8, 0x80 | ((size >> 7) & 0x7f));
        put(8, size & 0x7f);
    }
    // Copies b byte for byte after aligning, so b must already be whole bytes.
    void append(const std::vector<uint8_t>& b) {
        align();
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
};

// Maps the TS stream_type (and, for 0x12, the subt codec) to the object type and stream type codes
// that open the config; any other type prints a warning and leaves both codes 0.
std::vector<uint8_t> decoder_config(const ts_stream* s) {
    int object_type = 0, stream_type = 0;
    switch (s->stream_type) {
    case 0x10: object_type = 0x20; stream_type = 4; break;
    case 0x1b: object_type = 0x21; stream_type = 4; break;
    case 0x0f: case 0x11: object_type = 0x40; stream_type = 5; break;
    case 0x12:
        if (s->codec == fourcc("subt")) {
            object_type = 0x0b;
            stream_type = 4;
            break;
        }
        // fall through
    default:
        std::printf("Unsupported stream_type => broken IOD\n");
        break;
    }
    bits_writer w;
    w.put(8, static_cast<uint32_t>(object_type));
    w.put(6, static_cast<uint32_t>(stream_type));
    w.put(1, 0);  // upStream
    w.put(1, 1);  // reserved
    w.put(24, 1048576);
    w.put(32, 0x7fffffff);
    w.put(32, 0);
    // The stream's extra bytes, when there are any, follow inside a descriptor tagged 0x05.
    if (!s->extra.empty()) {
        w.descriptor(0x05, s->extra.size());
        w.append(s->extra);
    }
    return w.bytes;
}

// Builds the body of one tag-0x03 descriptor: the stream's 16-bit es_id, three clear flags and a
// 5-bit 0x1f, then the decoder config under tag 0x04 and a fixed descriptor under tag 0x06.
std::vector<uint8_t> es_descriptor(const ts_stream* s) {
    bits_writer w;
    w.put(16, static_cast<uint32_t>(s->es_id));
    w.put(1, 0);
    w.put(1, 0);
    w.put(1, 0);
    w.put(5, 0x1f);
    std::vector<uint8_t> dc = decoder_config(s);
    w.descriptor(0x04, dc.size());
    w.append(dc);
    // The fields that follow add up to 8 + 1 + 32 + 8 + 8 + 7 = 64 bits, the 8 bytes declared
    // here.
    w.descriptor(0x06, 8);
    w.put(8, 1);   // predefined
    w.put(1, 0);   // durationFlag
    w.put(32, 0);  // OCRResolution
    w.put(8, 0);   // OCRLength
    w.put(8, 0);   // InstantBitrateLength
    w.put(7, 0);   // pad the last byte
    return w.bytes;
}

// Only inputs whose stream has one of these ids get an entry in the IOD.
bool is_mpeg4_id(int stream_id) { return stream_id == 0xfa || stream_id == 0xfb || stream_id == 0xfe; }

// Builds the IOD in two passes: first the body (object descriptor id 1, flags, five profile bytes
// and one tag-0x03 entry per matching input), then the outer layer that needs the body's finished
// size.
std::vector<uint8_t> iod_descriptor(const std::vector<ts_input*>& inputs) {
    std::vector<uint8_t> body;
    {
        bits_writer w;
        w.put(10, 1);   // ObjectDescriptorID
        w.put(1, 0);    // URL_Flag
        w.put(1, 0);    // includeInlineProfileLevelFlag
        w.put(4, 0xf);  // reserved
        for (uint32_t v : {0xffu, 0xffu, 0xfeu, 0xfeu, 0xffu}) w.put(8, v);
        for (const ts_input* in : inputs) {
            if (!is_mpeg4_id(in->stream->stream_id)) continue;
            std::vector<uint8_t> es = es_descriptor(in->stream);
            w.descriptor(0x03, es.size());
            w.append(es);
        }
        body = w.bytes;
    }
    // The outer layer: scope and label bytes, then tag 0x02 wrapping the body built above.
    bits_writer w;
    w.put(8, 0x11);  // IOD_label_scope
    w.put(8, 0x01);  // IOD_label
    w.descriptor(0x02, body.size());
    w.append(body);
    return w.bytes;
}

// Adds the descriptors of one PMT entry. 0xfa and 0xfb streams get tag 0x1f holding their es_id,
// while 0xfe streams appear only in the IOD.
void add_es_descriptors(dvbpsi_pmt_es_t* es, const ts_stream* s) {
    if (s->stream_id == 0xfa || s->stream_id == 0xfb) {
        uint8_t d[2] = {static_cast<uint8_t>(s->es_id >> 8), static_cast<uint8_t>(s->es_id)};
        dvbpsi_pmt_es_descriptor_add(es, 0x1f, 2, d);
    }
    if (s->stream_type == 0xa0) {
        // Private video layout: the codec's four bytes, width and height as 16-bit big-endian
        // values, a 16-bit count of extra bytes, then at most 502 of those bytes.
        size_t n = s->extra.size() < 502 ? s->extra.size() : 502;
        std::vector<uint8_t> d(10 + n);
        std::memcpy(d.data(), &s->private_codec, 4);
        d[4] = static_cast<uint8_t>(s->private_width >> 8);
        d[5] = static_cast<uint8_t>(s->private_width);
        d[6] = static_cast<uint8_t>(s->private_height >> 8);
        d[7] = static_cast<uint8_t>(s->private_height);
        d[8] = static_cast<uint8_t>(n >> 8);
        d[9] = static_cast<uint8_t>(n);
        std::memcpy(d.data() + 10, s->extra.data(), n);
        // A descriptor holds at most 255 bytes.
        dvbpsi_pmt_es_descriptor_add(es, 0xa0, static_cast<uint8_t>(d.size() < 255 ? d.size() : 255), d.data());
    } else if (s->stream_type == 0x81) {
        // Tag 0x05 carries four ASCII bytes chosen by stream_type or codec; only the first
        // matching branch of this chain applies.
        uint8_t d[] = {'A', 'C', '-', '3'};
        dvbpsi_pmt_es_descriptor_add(es, 0x05, 4, d);
    } else if (s->codec == fourcc("drac")) {
        uint8_t d[] = {'d', 'r', 'a', 'c'};
        dvbpsi_pmt_es_descriptor_add(es, 0x05, 4, d);
    } else if (s->codec == fourcc("dts ")) {
        uint8_t d[] = {'D', 'T', 'S', '2'};
        dvbpsi_pmt_es_descriptor_add(es, 0x05, 4, d);
    } else if (s->codec == fourcc("eac3")) {
        uint8_t d[] = {0};
        dvbpsi_pmt_es_descriptor_add(es, 0x7a, 1, d);
    } else if (s->codec == fourcc("telx")) {
        // Teletext uses its extra bytes as the descriptor body and returns early, so it gets no
        // language descriptor.
        if (!s->extra.empty()) {
            std::vector<uint8_t> d(s->extra);
            dvbpsi_pmt_es_descriptor_add(es, 0x56, static_cast<uint8_t>(d.size() < 255 ? d.size() : 255), d.data());
        }
        return;
    }
    if (!s->languages.empty()) {
        std::vector<uint8_t> d;
        for (const auto& l : s->languages) {
            // Each language entry is four bytes, and the loop stops before passing 252 bytes, so
            // at most 63 entries fit.
            if (d.size() + 4 > 252) break;
            d.insert(d.end(), l.begin(), l.end());
        }
        dvbpsi_pmt_es_descriptor_add(es, 0x0a, static_cast<uint8_t>(d.size()), d.data());
    }
}

// The sections are deleted in every case; when no block can be made, nothing is emitted and the
// stream's counter is left as it was.
void sections_to_ts(block_chain& chain, dvbpsi_psi_section_t* sections, psi_stream& stream) {
    if (!sections) return;
    block_t* blocks = psi_sections_to_blocks(sections);
    dvbpsi_DeletePSISections(sections);
    if (blocks) psi_to_ts(chain, blocks, stream);
}

}  // namespace

block_t* psi_sections_to_blocks(const dvbpsi_psi_section_t* section) {
    block_chain out;
    for (; section; section = section->p_next) {
        // The payload runs from p_data to p_payload_end; the 4 CRC bytes follow it when the
        // section uses the long syntax.
        size_t size = static_cast<size_t>(section->p_payload_end - section->p_data) +
                      (section->b_syntax_indicator ? 4 : 0);
        block_t* b = block_create(1 + size);
        if (!b) {
            out.release();
            return nullptr;
        }
        b->p_buffer[0] = 0;
        std::memcpy(b->p_buffer + 1, section->p_data, size);
        out.append(b);
    }
    return out.take_all();
}

// The PSI stream's continuity counter lives in stream, so it carries on across cycles; only the
// first packet of each block sets payload_unit_start.
void psi_to_ts(block_chain& chain, block_t* blocks, psi_stream& stream) {
    while (blocks) {
        block_t* b = blocks;
        blocks = b->next;
        b->next = nullptr;
        const uint8_t* data = b->p_buffer;
        size_t left = b->i_buffer;
        bool first = true;
        while (left > 0) {
            block_t* ts = block_create(188);
            if (!ts) break;  // the table is incomplete this cycle; counters stay sound
            uint8_t* p = ts->p_buffer;
            p[0] = 0x47;
            p[1] = static_cast<uint8_t>((first ? 0x40 : 0) | ((stream.pid >> 8) & 0x1f));
            p[2] = static_cast<uint8_t>(stream.pid);
            // A packet fully filled by 184 bytes has payload only (0x10); a shorter final piece
            // also gets an adaptation field (0x30) used as stuffing.
            p[3] = static_cast<uint8_t>((left >= 184 ? 0x10 : 0x30) | stream.cc);
            stream.cc = (stream.cc + 1) & 0x0f;
            size_t take = left >= 184 ? 184 : left;
            // With 20 bytes left: stuffing is 164, p[4] = 163, p[5] holds the flags, p[6..167] are
            // 0xff, and the payload fills p[168..187]. With stuffing 1, only the length byte 0 is
            // written, so a pending discontinuity waits for a later packet.
            if (take < 184) {
                size_t stuffing = 184 - take;
                p[4] = static_cast<uint8_t>(stuffing - 1);
                if (stuffing > 1) {
                    p[5] = stream.discontinuity ? 0x80 : 0;
                    stream.discontinuity = false;
                    std::memset(p + 6, 0xff, stuffing - 2);
                }
            }
            std::memcpy(p + 188 - take, data, take);
            data += take;
            left -= take;
            first = false;
            chain.append(ts);
        }
        block_release(b);
    }
}

// Builds a PAT with one program per PMT index, pairing program_numbers[i] with that PMT's PID,
// sends it on the PAT stream and empties the libdvbpsi record.
void ts_mux::pat_packets(block_chain& chain) {
    ts_mux_state* st = state_;
    dvbpsi_pat_t pat;
    dvbpsi_pat_init(&pat, static_cast<uint16_t>(st->tsid), static_cast<uint8_t>(st->pat_version), true);
    for (int i = 0; i < st->pmt_count; ++i)
        dvbpsi_pat_program_add(&pat, static_cast<uint16_t>(st->program_numbers[static_cast<size_t>(i)]),
                               static_cast<uint16_t>(st->pmt[static_cast<size_t>(i)].pid));
    sections_to_ts(chain, dvbpsi_pat_sections_generate(st->dvbpsi, &pat, 255), st->pat);
    dvbpsi_pat_empty(&pat);
}

// The PMT records are allocated once for pmt_count programs and reused: each call initialises,
// fills, generates and empties them. If the allocation fails, no PMT or SDT is sent that cycle.
void ts_mux::pmt_packets(block_chain& chain) {
    ts_mux_state* st = state_;
    if (!st->pmt_tables) {
        st->pmt_tables = new (std::nothrow) dvbpsi_pmt_t[static_cast<size_t>(st->pmt_count)];
        if (!st->pmt_tables) return;
    }
    dvbpsi_pmt_t* pmts = static_cast<dvbpsi_pmt_t*>(st->pmt_tables);
    dvbpsi_sdt_t sdt;
    // The SDT is initialised and used only when sdt_wanted, and it gets one service per program.
    if (st->sdt_wanted)
        dvbpsi_sdt_init(&sdt, 0x42, static_cast<uint16_t>(st->tsid), 1, true, static_cast<uint16_t>(st->netid));
    for (int i = 0; i < st->pmt_count; ++i) {
        const size_t k = static_cast<size_t>(i);
        const int program = st->program_numbers[k];
        dvbpsi_pmt_init(&pmts[k], static_cast<uint16_t>(program), static_cast<uint8_t>(st->pmt_version), true,
                        static_cast<uint16_t>(st->pcr_pid));
        if (!st->sdt_wanted) continue;
        dvbpsi_sdt_service_t* service = dvbpsi_sdt_service_add(&sdt, static_cast<uint16_t>(program), false, false, 4, false);
        // sdt_strings holds pairs, provider at 2k and name at 2k + 1; a program lacking either
        // gets a service without a descriptor.
        const size_t p = 2 * k, n = 2 * k + 1;
        if (!service || n >= st->sdt_strings.size() || st->sdt_strings[p].empty() || st->sdt_strings[n].empty())
            continue;
        std::string provider = st->sdt_strings[p].substr(0, 255), name = st->sdt_strings[n].substr(0, 255);
        std::vector<uint8_t> d;
        // Service descriptor body: type byte 1, then the provider and the name, each preceded by
        // its length and cut to 255 bytes.
        d.push_back(1);
        d.push_back(static_cast<uint8_t>(provider.size()));
        d.insert(d.end(), provider.begin(), provider.end());
        d.push_back(static_cast<uint8_t>(name.size()));
        d.insert(d.end(), name.begin(), name.end());
        // Both names together may exceed one descriptor.
        dvbpsi_sdt_service_descriptor_add(service, 0x48, static_cast<uint8_t>(d.size() < 255 ? d.size() : 255), d.data());
    }
    // The IOD goes only into the first PMT, and only when some stream is MPEG-4.
    if (st->mpeg4_streams > 0) {
        std::vector<uint8_t> iod = iod_descriptor(inputs_);
        dvbpsi_pmt_descriptor_add(&pmts[0], 0x1d, static_cast<uint8_t>(iod.size()), iod.data());
    }
    for (ts_input* in : inputs_) {
        ts_stream* s = in->stream;
        size_t k = 0;
        // Inputs whose id is not in pmt_map go into PMT 0; if the id appears several times, the
        // last match wins.
        for (const auto& m : st->pmt_map)
            if (m.first == in->fmt->id) k = static_cast<size_t>(m.second);
        dvbpsi_pmt_es_t* es = dvbpsi_pmt_es_add(&pmts[k], static_cast<uint8_t>(s->stream_type), static_cast<uint16_t>(s->pid));
        if (es) add_es_descriptors(es, s);
    }
    // Each PMT goes out on its own PSI stream, after the PAT the caller has already appended, and
    // the SDT comes last.
    for (int i = 0; i < st->pmt_count; ++i) {
        const size_t k = static_cast<size_t>(i);
        sections_to_ts(chain, dvbpsi_pmt_sections_generate(st->dvbpsi, &pmts[k]), st->pmt[k]);
        dvbpsi_pmt_empty(&pmts[k]);
    }
    if (st->sdt_wanted) {
        sections_to_ts(chain, dvbpsi_sdt_sections_generate(st->dvbpsi, &sdt), st->sdt);
        dvbpsi_sdt_empty(&sdt);
    }
}

}  // namespace tsmux
