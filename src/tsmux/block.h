// Media blocks of the alternative TS muxer: a payload with room in front and
// behind, timing metadata, and the FIFO and chain that pass blocks between
// the muxer's stages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tsmux {

enum block_flag : uint32_t {
    block_flag_discontinuity = 0x0001,
    block_flag_type_i = 0x0002,     // key frame
    block_flag_header = 0x0020,     // PAT/PMT in front of a key frame
    block_flag_no_keyframe = 0x0080, // a piece cut from a larger frame
    block_flag_clock = 0x0200,      // TS packet carrying a PCR
};

struct block_t {
    block_t* next;
    uint8_t* p_buffer;
    uint32_t i_buffer;
    uint8_t* p_start;
    uint32_t i_size;
    uint32_t flags;
    int64_t pts;  // µs, 0 or less: none
    int64_t dts;
    int64_t length;
    void (*pf_release)(block_t*);
};

// One allocation through dizu::buffer_alloc: 32 to 63 bytes of room in front
// of the payload (32-byte aligned), 33 to 64 behind. Null when the size is too
// large or the allocation fails.
block_t* block_create(size_t size);
void block_generic_Release(block_t* block);
// Over foreign storage; releasing such a block aborts.
void block_init(block_t* block, uint8_t* storage, size_t size);
void block_no_release(block_t* block);
void block_check(const block_t* block);
inline void block_release(block_t* block) { block->pf_release(block); }
// Releases the block and every block chained after it.
void block_chain_release(block_t* block);

// Consumes block; returns the block to use from now on, whose payload is
// prebody new bytes in front of the first body bytes of the old payload (a
// negative prebody drops that many leading bytes). Null when allocation
// fails: the input block has then been released.
block_t* block_realloc(block_t* block, int32_t prebody, int32_t body);

struct block_queue {
    block_t* first = nullptr;
    block_t** last = &first;
    size_t depth = 0;
    size_t bytes = 0;

    static block_queue* create();
    static void destroy(block_queue* q);
    static void clear(block_queue* q);
    // Appends block and everything chained after it; returns the bytes added.
    static size_t push(block_queue* q, block_t* chain);
    static block_t* pop(block_queue* q);
    static block_t* peek(block_queue* q) { return q->first; }
    static size_t count(const block_queue* q) { return q->depth; }
    static size_t size_bytes(const block_queue* q) { return q->bytes; }
};

struct block_chain {
    size_t depth = 0;
    block_t* first = nullptr;
    block_t** last = &first;

    void append(block_t* b);  // b and the blocks chained after it
    block_t* take_all();      // the chain, now empty
    void release();
};

}  // namespace tsmux
