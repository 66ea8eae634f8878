// Wake-up of a consumer thread that waits in poll(): an eventfd, shared by
// whoever may still signal it, closed with the last reference.
//
// A producer that queues a burst for many consumers (a frame's pieces for
// every client) opens a wake_batch on its thread: the signals raised while it
// is open are given once each when it closes, so a consumer wakes once per
// burst and writes it in one go, not once per piece.
#ifndef BUFFERS_WAKE_SIGNAL_H
#define BUFFERS_WAKE_SIGNAL_H

#include <memory>
#include <vector>

class wake_signal {
public:
    wake_signal();
    ~wake_signal();
    wake_signal(const wake_signal&) = delete;
    wake_signal& operator=(const wake_signal&) = delete;

    // -1 when no eventfd could be made.
    int fd() const { return fd_; }
    void notify();
    // Clears a raised signal (after poll reported it).
    void consume();
    // Signals now, or when the calling thread's open wake_batch closes.
    static void raise(std::shared_ptr<wake_signal> signal);

private:
    int fd_;
};

class wake_batch {
public:
    wake_batch();
    ~wake_batch();
    wake_batch(const wake_batch&) = delete;
    wake_batch& operator=(const wake_batch&) = delete;

private:
    friend class wake_signal;
    std::vector<std::shared_ptr<wake_signal>> pending_;
    wake_batch* outer_;
};

#endif
