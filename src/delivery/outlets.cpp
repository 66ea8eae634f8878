/*
 * One process-wide delivery_outlets, built on first call with its default entries.
 */
#include "delivery/outlets.h"

delivery_outlets& outlets() {
    static delivery_outlets o;
    return o;
}
