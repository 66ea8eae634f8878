/*
 * Looks up a deferred library's symbols: the first lookup opens the library once across threads,
 * and any failure ends the process with the loader's message.
 */
#include "deferred_library.h"

#include <dlfcn.h>
#include <stdio.h>
#include <unistd.h>

namespace deferred {

namespace {

[[noreturn]] void missing(const char* what) {
    // dlerror can return null, which prints the generic text.
    fprintf(stderr, "tarkad: %s\n", what ? what : "shared library missing");
    fflush(stderr);
    _exit(127);
}

}  // namespace

void* library::symbol(const char* name) {
    std::call_once(opened_, [this] {
        handle_ = dlopen(soname_, RTLD_LAZY | RTLD_LOCAL);
        if (!handle_) missing(dlerror());
    });
    void* address = dlsym(handle_, name);
    if (!address) missing(dlerror());
    return address;
}

}  // namespace deferred
