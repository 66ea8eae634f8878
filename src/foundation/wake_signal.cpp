/*
 * Wraps a non-blocking eventfd whose counter notify() raises and consume() reads back to zero.
 * raise() notifies at once, or, while a wake_batch exists on the calling thread, defers the notify
 * to that batch's destructor.
 */
#include "foundation/wake_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {
thread_local wake_batch* t_batch = nullptr;
}

// When eventfd fails, fd_ stays negative and notify and consume do nothing.
wake_signal::wake_signal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

wake_signal::~wake_signal() {
    if (fd_ >= 0) ::close(fd_);
}

void wake_signal::notify() {
    if (fd_ < 0) return;
    uint64_t one = 1;
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void wake_signal::consume() {
    if (fd_ < 0) return;
    uint64_t count;
    while (::read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

void wake_signal::raise(std::shared_ptr<wake_signal> signal) {
    if (!signal) return;
    if (t_batch)
        t_batch->pending_.push_back(std::move(signal));
    else
        signal->notify();
}

wake_batch::wake_batch() : outer_(t_batch) { t_batch = this; }

wake_batch::~wake_batch() {
    t_batch = outer_;
    // A queue signals only when it stops being empty, so each consumer is
    // here at most once.
    for (const auto& s : pending_) s->notify();
}
