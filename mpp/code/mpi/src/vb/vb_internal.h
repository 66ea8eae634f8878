// Pool module state shared by its files: the "/dev/vb" descriptor and the two
// pool-map tables (public and private family).
#pragma once

#include <atomic>
#include <mutex>

#include "mkp_vb.h"

namespace mpi {
namespace vb {

struct map_entry {
    bool mapped = false;
    std::mutex lock;
    VB_POOL_INFO_S info{};
};

struct map_table {
    map_entry entries[VB_MAX_POOLS];
};

enum family { kPublic = 0, kPrivate = 1 };

extern map_table g_tables[2];
extern std::mutex g_table_lock;  // both tables as a whole; taken before an entry lock

// "/dev/vb", opened on first use. The descriptor, or -1 after "open err".
int open_vb();

}  // namespace vb
}  // namespace mpi
