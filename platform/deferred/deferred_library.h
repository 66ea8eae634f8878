// A shared library opened on its first use rather than by the dynamic loader at
// start: the host build binds FFmpeg and libsrt this way, because they bring more
// than a hundred shared objects (codecs, TLS, graphics stacks) whose loading
// dominated the time before main(), while nothing calls them before the first
// pipeline build. Each of the library's functions the system calls gets a
// definition of the same name that forwards to the library's own.
#pragma once

#include <mutex>

namespace deferred {

class library {
public:
    // Constant-initialised, so a forwarder may run before any constructor.
    explicit constexpr library(const char* soname) : soname_(soname) {}
    library(const library&) = delete;
    library& operator=(const library&) = delete;

    // The address of the library's `name`, opening the library on the first call.
    // A library or symbol that is missing ends the process with status 127 and the
    // loader's message, as the loader at start would have.
    void* symbol(const char* name);

private:
    const char* soname_;
    std::once_flag opened_;
    void* handle_ = nullptr;
};

// The library's function `name` as a pointer of the caller's type F.
template <typename F>
F function(library& lib, const char* name) {
    return reinterpret_cast<F>(lib.symbol(name));
}

}  // namespace deferred

// In a forwarder of `name`: the library's own function, looked up once.
#define DEFERRED_REAL(lib, name)                                                    \
    ([] {                                                                           \
        static const auto real = deferred::function<decltype(&::name)>(lib, #name); \
        return real;                                                                \
    }())
