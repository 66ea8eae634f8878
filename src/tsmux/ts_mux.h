// The alternative TS multiplexer: PAT/PMT/SDT, PES packets cut into TS
// packets, PCR insertion, and output paced in cycles of PCR-stream time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tsmux/block.h"
#include "tsmux/pes.h"

struct dvbpsi_s;
struct dvbpsi_psi_section_s;

namespace tsmux {

struct ts_mux_config {
    int64_t shaping_ms = 0;
    int64_t pcr_ms = 0;
    int64_t dts_delay_ms = 0;
    int64_t tsid = 0;
    int64_t netid = 0;
    int64_t pid_pmt = 0;
    int64_t pid_video = 0, pid_audio = 0, pid_spu = 0;
    bool es_id_pid = false;
    bool alignment = false;
    bool use_key_frames = false;
    std::string muxpmt;
    std::string sdtdesc;
    std::string program_pmt;
};

struct ts_stream {
    int pid = 0;
    uint32_t codec = 0;
    int stream_type = -1;
    int stream_id = 0;
    int cc = 0;
    bool discontinuity = false;
    uint32_t private_codec = 0;  // for the private video descriptor
    int private_width = 0, private_height = 0;
    int es_id = 0;
    std::vector<uint8_t> extra;
    std::vector<std::array<uint8_t, 4>> languages;
    block_chain pes;
    int64_t pes_dts = 0;     // µs, 0: nothing queued
    int64_t pes_length = 0;  // µs of media queued
    size_t pes_used = 0;     // bytes of the first PES already sent
    bool key = false;
};

struct ts_input {
    es_format* fmt = nullptr;
    block_queue* queue = nullptr;
    ts_stream* stream = nullptr;
};

struct psi_stream {
    int pid = 0;
    int cc = 0;
    bool discontinuity = false;
};

const int ts_max_pmt = 64;
const int ts_max_pmt_map = 63;
const int ts_max_sdt_strings = 128;

struct ts_mux_state {
    int pcr_pid = 0x1fff;
    ts_input* pcr_input = nullptr;
    dvbpsi_s* dvbpsi = nullptr;
    bool es_id_pid = false, sdt_wanted = false, alignment = false, use_key_frames = false;
    int pid_video = 0, pid_audio = 0, pid_spu = 0, next_pid = 0;
    int tsid = 0, netid = 0;
    int pmt_count = 1;
    std::vector<std::pair<int, int>> pmt_map;  // input id, PMT index; sorted by id
    int pat_version = 0, pmt_version = 0;
    psi_stream pat, sdt;
    std::vector<psi_stream> pmt;
    std::vector<int> program_numbers;
    std::vector<std::string> sdt_strings;
    int mpeg4_streams = 0;
    int64_t shaping = 0, pcr = 0, dts_delay = 0;  // µs
    int64_t last_pcr = 0;
    void* pmt_tables = nullptr;  // libdvbpsi PMT records, made on first use
};

class ts_mux {
public:
    // Receives the TS packets of each finished cycle, in order; owns them.
    using output_fn = std::function<void(block_t* packets)>;

    explicit ts_mux(output_fn out) : out_(std::move(out)) {}
    ~ts_mux() { close(); }
    ts_mux(const ts_mux&) = delete;
    ts_mux& operator=(const ts_mux&) = delete;

    int open(const ts_mux_config& config);  // 0, -2 out of memory
    void close();
    int add_input(ts_input* input);     // 0, -1 codec not carried, -2 out of memory
    int remove_input(ts_input* input);  // 0
    int run(bool flush);                // 0

    // PSI of one cycle, appended to chain.
    void pat_packets(block_chain& chain);
    void pmt_packets(block_chain& chain);

    // Dates the packets of one cycle over L µs from D and hands them on.
    void schedule(block_t* chain, int64_t L, int64_t D);
    void date(block_t* chain, int64_t L, int64_t D);

    ts_mux_state* state() { return state_; }
    const std::vector<ts_input*>& inputs() const { return inputs_; }

private:
    bool needs_data(const ts_stream* s, const ts_stream* pcr, int64_t cycle) const;
    void reset_stream(ts_stream* s);
    void choose_pcr_after_removal(ts_input* removed);
    // 1 taken, 0 served without a block, -1 ends the run.
    int take_block(ts_input* in, int64_t& cycle, bool flush, bool& cycle_ends);
    void adts_header(ts_input* in, block_t*& b);
    block_t* es_packet(ts_stream* s, bool with_pcr);
    int64_t estimate_packets(int64_t D, int64_t L) const;

    output_fn out_;
    ts_mux_state* state_ = nullptr;
    std::vector<ts_input*> inputs_;
};

// One block per section: pointer_field 0, then the section with its CRC.
// Null when a block cannot be made (none is left over).
block_t* psi_sections_to_blocks(const ::dvbpsi_psi_section_s* sections);
// Cuts every block into TS packets on the stream's PID and releases it.
void psi_to_ts(block_chain& chain, block_t* blocks, psi_stream& stream);

}  // namespace tsmux
