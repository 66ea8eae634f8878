#include "network/net_lock.h"

std::recursive_mutex& net_mutex() {
    static std::recursive_mutex* m = new std::recursive_mutex;  // never destroyed: threads outlive main
    return *m;
}
