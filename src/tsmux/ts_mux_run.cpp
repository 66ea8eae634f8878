// The TS multiplexer's cycles: gathering PES, cutting TS packets, PCRs, and
// dating the packets of a cycle.
#include <cstdio>
#include <cstring>

#include "tsmux/ts_mux.h"

namespace tsmux {

namespace {
// Both are in µs, like every block time here.
const int64_t ten_seconds = 10000000;
const int64_t hundred_seconds = 100000000;

bool is_subtitle(const ts_input* in) { return in->fmt->category == es_subtitle; }
}  // namespace

// Drops the queued PES and their timing but keeps the continuity counter, so packets that follow
// keep counting on.
void ts_mux::reset_stream(ts_stream* s) {
    s->pes.release();
    s->pes_dts = 0;
    s->pes_length = 0;
    s->pes_used = 0;
}

// A stream has enough once its queued time ends no earlier than the PCR stream's; the PCR stream
// must also hold at least cycle µs. E.g. PCR data at 1,000,000 for 500,000 ends at 1,500,000, so
// audio ending at 1,400,000 still needs data.
bool ts_mux::needs_data(const ts_stream* s, const ts_stream* pcr, int64_t cycle) const {
    const bool enough = (s != pcr || s->pes_length >= cycle) && s->pes_dts + s->pes_length >= pcr->pes_dts + pcr->pes_length;
    return !enough;
}

// Prepends a 7-byte ADTS header built from the AudioSpecificConfig in the format's extra bytes;
// configs under 2 bytes leave the frame as it is.
void ts_mux::adts_header(ts_input* in, block_t*& b) {
    const std::vector<uint8_t>& asc = in->fmt->extra;
    if (asc.size() < 2) return;
    // Object type 5 bits, frequency index 4 bits; index 15 means an explicit 24-bit rate, moving
    // the channel bits to asc[4]. For 0x12 0x10: index 4, channels 2, profile 1.
    const int index = ((asc[0] << 1) | (asc[1] >> 7)) & 0x0f;
    if (index == 15 && asc.size() <= 4) return;
    const int channels = ((index == 15 ? asc[4] : asc[1]) >> 3) & 0x0f;
    const int profile = (asc[0] >> 3) - 1;
    const size_t frame_length = b->i_buffer + 7;
    block_t* grown = block_realloc(b, 7, static_cast<int32_t>(b->i_buffer));
    b = grown;  // null: the frame is gone with the failed allocation
    if (!grown) return;
    uint8_t* p = grown->p_buffer;
    p[0] = 0xff;
    p[1] = 0xf1;
    p[2] = static_cast<uint8_t>((profile & 3) << 6 | index << 2 | ((channels >> 2) & 1));
    p[3] = static_cast<uint8_t>((channels & 3) << 6 | ((frame_length >> 11) & 3));
    p[4] = static_cast<uint8_t>(frame_length >> 3);
    p[5] = static_cast<uint8_t>((frame_length & 7) << 5 | 0x1f);
    p[6] = 0xfc;
}

int ts_mux::take_block(ts_input* in, int64_t& cycle, bool flush, bool& cycle_ends) {
    ts_mux_state* st = state_;
    ts_stream* s = in->stream;
    ts_stream* pcr = st->pcr_input->stream;
    const bool subtitle = is_subtitle(in);
    // A subtitle with one queued block waits while it lies more than a cycle (and under 100 s)
    // ahead of the PCR stream; 100 s or more, or under 10 ms, clears the stream's queued PES;
    // otherwise the block is taken.
    if (block_queue::count(in->queue) <= 1) {
        if (!subtitle) return -1;  // the last block's length comes from the next one
        block_t* first = block_queue::peek(in->queue);
        if (!first) return 0;
        const int64_t ahead = first->dts - pcr->pes_dts;
        if (ahead > cycle && ahead < hundred_seconds) return 0;
        if (ahead >= hundred_seconds || ahead < 10000) {
            reset_stream(s);
            return 0;
        }
    }
    block_t* b = block_queue::pop(in->queue);
    // A block without PTS takes its DTS.
    if (b->pts <= 0) b->pts = b->dts;
    if (s->codec == fourcc("mp4a")) {
        adts_header(in, b);
        if (!b) return 1;
    }
    // Duration comes from the next block: dts 40,000 followed by 80,000 gives 40,000. Subtitles
    // use their own length (subt) or 1000 µs.
    block_t* next = block_queue::peek(in->queue);
    int64_t length;
    if (next && !subtitle)
        length = next->dts - b->dts;
    else if (s->codec == fourcc("subt"))
        length = b->length;
    else
        length = 1000;

    // Rejected: more than 10 s past the PCR stream's queued end, earlier than the stream's current
    // time, or (not subtitles) 10 s past its own queued end.
    const bool implausible =
        (pcr->pes_dts > 0 && b->dts > pcr->pes_dts + pcr->pes_length + ten_seconds) ||
        b->dts < s->pes_dts ||
        (!subtitle && s->pes_dts > 0 && b->dts > s->pes_dts + s->pes_length + ten_seconds);
    if (implausible) {
        block_release(b);
        reset_stream(s);
        // Clearing the PCR stream makes run return after gathering, since D or L becomes 0.
        if (!subtitle) reset_stream(pcr);
        return 1;
    }

    int header_size = 0;
    bool alignment = st->alignment;
    int max_size = 0;
    // Teletext gets a fixed 0x24-byte optional header and alignment; other non-subtitle durations
    // outside 0 to 2 s become 1000 µs.
    if (s->codec == fourcc("telx")) {
        header_size = 0x24;
        alignment = true;
    } else if (!subtitle && (length < 0 || length > 2000000)) {
        length = 1000;
    }
    // Dirac sets no size limit, so each frame becomes a single PES.
    if (s->codec == fourcc("drac")) {
        alignment = true;
        max_size = 0x7fffffff;
    }
    b->length = length;
    const int64_t dts = b->dts;
    // Read before es_to_pes, which consumes the block.
    const bool key = (b->flags & block_flag_type_i) && !(b->flags & block_flag_no_keyframe);
    block_t* pes = nullptr;
    es_to_pes(&pes, b, in->fmt, s->stream_id, 1, alignment, header_size, max_size);
    if (!pes) return 1;  // dropped for lack of memory
    if (!s->pes_dts) s->pes_dts = dts;
    s->pes_length += length;
    s->pes.append(pes);

    // With key frames, a key frame arriving after more than 400 ms of PCR data ends the cycle at
    // the queued length; flushing also sets cycle to the queued length, so the PCR stream counts
    // as satisfied.
    if (s == pcr) {
        if (st->use_key_frames && key && pcr->pes_length > 400000) {
            cycle = pcr->pes_length;
            pcr->key = true;
            cycle_ends = true;
        }
        if (flush) cycle = pcr->pes_length;
    }
    return 1;
}

// Counts packets for PES starting by D + L, scaling a PES that runs past the end by its share of
// time: 10,000 bytes over 40,000 µs with 10,000 µs inside count 2,500 bytes, 14 packets. The last
// term adds L / pcr PCRs at 8 bytes each, rounded up to 176-byte packets.
int64_t ts_mux::estimate_packets(int64_t D, int64_t L) const {
    int64_t n = 0;
    for (const ts_input* in : inputs_) {
        for (const block_t* p = in->stream->pes.first; p; p = p->next) {
            if (p->dts > D + L) break;
            int64_t size = p->i_buffer;
            if (p->length > 0 && p->dts + p->length > D + L) size = size * (D + L - p->dts) / p->length;
            n += (size + 183) / 184;
        }
    }
    return n + (8 * L / state_->pcr + 175) / 176;
}

// Cuts the next TS packet from the stream's first PES and advances the stream's time by the share
// of the PES just sent.
block_t* ts_mux::es_packet(ts_stream* s, bool with_pcr) {
    block_t* pes = s->pes.first;
    block_t* ts = block_create(188);
    if (!ts) return nullptr;
    // A PCR takes 8 bytes: the adaptation length byte, the flags byte and 6 PCR bytes.
    const size_t maximum = with_pcr ? 176 : 184;
    const size_t left = pes->i_buffer - s->pes_used;
    const size_t payload = left < maximum ? left : maximum;
    const bool start = s->pes_used == 0;
    uint8_t* p = ts->p_buffer;
    // Stamped with the stream's time before it advances; the first packet of a key-frame PES is
    // flagged so run can repeat the tables before it.
    ts->dts = s->pes_dts;
    if (start && (pes->flags & block_flag_type_i) && !(pes->flags & block_flag_no_keyframe))
        ts->flags |= block_flag_type_i;
    const bool adaptation = with_pcr || payload < maximum;
    p[0] = 0x47;
    p[1] = static_cast<uint8_t>((start ? 0x40 : 0) | ((s->pid >> 8) & 0x1f));
    p[2] = static_cast<uint8_t>(s->pid);
    p[3] = static_cast<uint8_t>((adaptation ? 0x30 : 0x10) | s->cc);
    s->cc = (s->cc + 1) & 0x0f;
    s->discontinuity = pes->flags & block_flag_discontinuity;
    const size_t stuffing = maximum - payload;
    if (with_pcr) {
        // The field counts the flags byte, the 6 PCR bytes and the stuffing; the PCR bytes get
        // their value later in date, tracked by block_flag_clock.
        p[4] = static_cast<uint8_t>(7 + stuffing);
        p[5] = static_cast<uint8_t>(0x10 | (s->discontinuity ? 0x80 : 0));
        s->discontinuity = false;
        const uint8_t clock[6] = {0, 0, 0, 0, 0x7e, 0};
        std::memcpy(p + 6, clock, 6);
        std::memset(p + 12, 0xff, stuffing);
        ts->flags |= block_flag_clock;
    } else if (adaptation) {
        p[4] = static_cast<uint8_t>(stuffing - 1);
        if (stuffing > 1) {
            p[5] = 0;
            std::memset(p + 6, 0xff, stuffing - 2);
        }
    }
    std::memcpy(p + 188 - payload, pes->p_buffer + s->pes_used, payload);
    s->pes_used += payload;
    // A PES of 1840 bytes lasting 40,000 µs: after 184 bytes the stream's time is dts + 4,000 and
    // 4,000 leaves the queued length.
    s->pes_dts = pes->dts + pes->length * static_cast<int64_t>(s->pes_used) / pes->i_buffer;
    s->pes_length -= pes->length * static_cast<int64_t>(payload) / pes->i_buffer;
    // When the PES is finished, it is unlinked and released, and time and queued length are
    // recomputed from the PES left.
    if (s->pes_used >= pes->i_buffer) {
        s->pes.first = pes->next;
        if (!s->pes.first) s->pes.last = &s->pes.first;
        s->pes.depth--;
        pes->next = nullptr;
        block_release(pes);
        s->pes_used = 0;
        s->pes_dts = s->pes.first ? s->pes.first->dts : 0;
        s->pes_length = 0;
        for (block_t* q = s->pes.first; q; q = q->next) s->pes_length += q->length;
    }
    return ts;
}

// Returns -1 before open. Each loop iteration gathers one cycle of PES, cuts it into TS packets
// and schedules it; the loop ends only when an input runs short or timestamps are reset.
int ts_mux::run(bool flush) {
    ts_mux_state* st = state_;
    if (!st) return -1;
    // Without a PCR stream, queued blocks are dropped rather than kept.
    if (!st->pcr_input) {
        for (ts_input* in : inputs_) block_queue::clear(in->queue);
        std::puts("waiting for PCR streams");
        return 0;
    }
    for (;;) {
        ts_input* pcr_in = st->pcr_input;
        ts_stream* pcr = pcr_in->stream;
        int64_t cycle = pcr->key ? pcr->pes_length : st->shaping;

        bool cycle_ends = false;
        // Passes repeat until one takes nothing or the cycle ends; the PCR input goes first so
        // that cycle is settled before the others are judged.
        for (bool more = true; more && !cycle_ends;) {
            more = false;
            for (size_t k = 0; k <= inputs_.size() && !cycle_ends; ++k) {
                // The PCR input first, then the others in list order.
                ts_input* in = k == 0 ? pcr_in : inputs_[k - 1];
                if (k > 0 && in == pcr_in) continue;
                if (!needs_data(in->stream, pcr, cycle)) continue;
                int r = take_block(in, cycle, flush, cycle_ends);
                if (r < 0) return 0;
                if (r > 0) more = true;
            }
        }

        // The cycle spans the PCR stream's queued data: from D for L µs.
        const int64_t D = pcr->pes_dts;
        const int64_t L = pcr->pes_length;
        pcr->key = false;
        if (D <= 0 || L <= 0) return 0;  // reset by an implausible timestamp
        // N estimates the cycle's packet count, including PSI, to spread times evenly.
        int64_t N = estimate_packets(D, L);

        block_chain chain;
        pat_packets(chain);
        pmt_packets(chain);
        N += static_cast<int64_t>(chain.depth);
        const size_t psi_packets = chain.depth;
        int64_t position = 0;
        // Packets come from the stream whose time is earliest, 0 meaning empty, until the earliest
        // lies beyond D + L.
        for (;;) {
            ts_input* pick = nullptr;
            for (ts_input* in : inputs_)
                if (in->stream->pes_dts > 0 && (!pick || in->stream->pes_dts < pick->stream->pes_dts)) pick = in;
            if (!pick || pick->stream->pes_dts > D + L) break;
            bool with_pcr = false;
            if (pick == pcr_in) {
                // Estimated send time of this packet: D 1,000,000, L 500,000, N 1000 put packet
                // 200 at 1,100,000; a PCR goes in once pcr µs have passed since the last one.
                const int64_t at = D + position * L / (N > 0 ? N : 1);
                if (at >= st->last_pcr + st->pcr) {
                    with_pcr = true;
                    st->last_pcr = at;
                }
            }
            block_t* ts = es_packet(pick->stream, with_pcr);
            if (!ts) break;
            // Tables are repeated before each key-frame packet, except when it directly follows
            // the cycle's opening tables.
            if (st->use_key_frames && (ts->flags & block_flag_type_i) &&
                !(position == 0 && chain.depth == psi_packets)) {
                block_chain tables;
                pat_packets(tables);
                pmt_packets(tables);
                if (tables.first) tables.first->flags |= block_flag_header;
                chain.append(tables.take_all());
            }
            chain.append(ts);
            ++position;
        }
        schedule(chain.take_all(), L, D);
    }
}

// A loop, not recursion: each late packet would be one more level.
void ts_mux::schedule(block_t* chain, int64_t L, int64_t D) {
    // Spreads packets evenly over L from D; a packet whose dts plus two thirds of dts_delay is
    // before its slot is late.
    const int64_t late_margin = 2 * state_->dts_delay / 3;
    int64_t N = 0;
    for (block_t* b = chain; b; b = b->next) ++N;
    while (chain) {
        // A span spent by earlier cuts falls back to 1 µs per packet.
        if (L <= 0) L = N;
        block_chain taken;
        int64_t i = 0;
        bool cut = false;
        int64_t cut_time = 0;
        while (chain) {
            block_t* b = chain;
            // With D 0, L 1000, N 10 and no margin, a packet of dts 150 at index 3 (slot 300) is
            // late by 150; a next of dts 200 (slot 400, late 200) joins and one of dts 400 (slot
            // 500, late 100) does not, so cut_time is 200.
            const int64_t slot = D + L * i / N;
            const bool late = b->dts > 0 && b->dts + late_margin < slot;
            chain = b->next;
            b->next = nullptr;
            taken.append(b);
            ++i;
            if (!late) continue;
            // Following packets join while their lateness does not shrink; a packet with dts 0 is
            // never late and stops the run.
            int64_t largest = slot - b->dts;
            cut_time = b->dts;
            // Packets without a time of their own (tables) end the run.
            while (chain && chain->dts > 0) {
                const int64_t next_slot = D + L * i / N;
                if (next_slot - chain->dts < largest) break;
                largest = next_slot - chain->dts;
                cut_time = chain->dts;
                block_t* n = chain;
                chain = n->next;
                n->next = nullptr;
                taken.append(n);
                ++i;
            }
            cut = true;
            break;
        }
        if (!cut) {
            date(taken.take_all(), L, D);
            return;
        }
        // Packets up to the cut are dated over D to cut_time, and the rest is scheduled again from
        // cut_time with what is left of N and L.
        date(taken.take_all(), cut_time - D, D);
        N -= i;
        L -= cut_time - D;
        D = cut_time;
    }
}

// Gives each packet an even share of L from D, fills PCR values and passes the chain to the
// output, which takes ownership.
void ts_mux::date(block_t* chain, int64_t L, int64_t D) {
    int64_t N = 0;
    for (block_t* b = chain; b; b = b->next) ++N;
    if (N == 0) return;
    // Spans under 1 ms fall back to 1 µs per packet.
    if (L < 1000) L = N;
    int64_t i = 0;
    for (block_t* b = chain; b; b = b->next, ++i) {
        const int64_t send = D + L * i / N;
        b->length = L / N;
        if (b->flags & block_flag_clock) {
            // The PCR trails send time by dts_delay, in 90 kHz: send 2,000,000 with delay 500,000
            // gives base 135,000; the extension stays 0.
            const uint64_t base = static_cast<uint64_t>((send - state_->dts_delay) * 9 / 100);
            uint8_t* p = b->p_buffer;
            p[6] = static_cast<uint8_t>(base >> 25);
            p[7] = static_cast<uint8_t>(base >> 17);
            p[8] = static_cast<uint8_t>(base >> 9);
            p[9] = static_cast<uint8_t>(base >> 1);
            p[10] = static_cast<uint8_t>((base & 1) << 7 | 0x7e);
            p[11] = 0;
        }
    }
    out_(chain);
}

}  // namespace tsmux
