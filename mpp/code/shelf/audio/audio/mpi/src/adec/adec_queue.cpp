// The frame queue's two lists and the time-stamp table of stream mode.
#include <algorithm>

#include "adec_internal.h"

namespace adec {

// Takes the oldest free node from the front (an erase that shifts the rest) and marks it kFilling.
// Returns null when none is free.
frame_node* frame_queue::take_free() {
    if (free_list.empty()) return nullptr;
    frame_node* n = &nodes[free_list.front()];
    free_list.erase(free_list.begin());
    n->state = kFilling;
    return n;
}

void frame_queue::put_free(frame_node* n) {
    n->state = kFree;
    free_list.push_back(n->id);
}

void frame_queue::put_busy(frame_node* n) {
    n->state = kBusy;
    busy_list.push_back(n->id);
}

// Hands out the oldest busy node and marks it kTaken; null when none is busy.
frame_node* frame_queue::take_busy() {
    if (busy_list.empty()) return nullptr;
    frame_node* n = &nodes[busy_list.front()];
    busy_list.erase(busy_list.begin());
    n->state = kTaken;
    return n;
}

// Writes at ring position busy after head; with head 298 and busy 5 that is node 3. Returns null
// when all kTstNodes are busy.
tst_node* tst_buf::get_free(VX_U64 stamp, VX_U8* addr, VX_S32 count) {
    if (busy == kTstNodes) return nullptr;
    tst_node& n = at(busy);
    n = tst_node{stamp, addr, count};
    ++busy;
    return &n;
}

// Example: a node at offset 100 with 50 bytes and rd at 120 becomes offset 120 with 30 bytes, and
// its stamp is returned. With rd at 160 the node is dropped and the next one examined.
bool tst_buf::consume(const VX_U8* rd, VX_U64* stamp) {
    bool took = false;
    while (busy > 0) {
        tst_node& n = at(0);
        if (n.addr >= rd) break;
        *stamp = n.stamp;
        took = true;
        if (n.addr + n.count >= rd) {
            n.count -= static_cast<VX_S32>(rd - n.addr);
            n.addr = const_cast<VX_U8*>(rd);
            break;
        }
        drop_oldest();
    }
    return took;
}

// A node at start + 100 with dist 60 moves to start + 40, and one at start + 30 clamps to start.
void tst_buf::shift(VX_U8* start, ptrdiff_t dist) {
    for (int i = 0; i < busy; ++i) {
        tst_node& n = at(i);
        const ptrdiff_t off = std::max<ptrdiff_t>(n.addr - start - dist, 0);
        n.addr = start + off;
    }
}

}  // namespace adec
