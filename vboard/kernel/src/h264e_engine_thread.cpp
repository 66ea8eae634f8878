// Threaded mode of the engine model: runs handed to one model thread, as pictures
// are handed to the engine, and waited for by ticket.
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "vxk_h264e_engine.h"

namespace {

// A queued run: the ticket its result is filed under, plus pointers passed unchanged to
// vxk_h264e_engine_run.
struct job {
    unsigned long ticket;
    const void* regs;
    void* readback;
};

std::mutex g_m;
std::condition_variable g_cv;
std::deque<job> g_jobs;
// Results by ticket until collected; tickets start at 1.
std::map<unsigned long, int> g_done;
unsigned long g_next = 1;
bool g_stop = false;
std::thread g_worker;

void worker() {
    std::unique_lock<std::mutex> l(g_m);
    for (;;) {
        // One condition variable serves the worker and all waiters, hence notify_all everywhere. A
        // stop ends the worker only once the queue is empty.
        g_cv.wait(l, [] { return g_stop || !g_jobs.empty(); });
        if (g_jobs.empty()) return;
        job j = g_jobs.front();
        g_jobs.pop_front();
        // Runs unlocked so submit and wait are not blocked meanwhile.
        l.unlock();
        int r = vxk_h264e_engine_run(j.regs, j.readback);
        l.lock();
        g_done[j.ticket] = r;
        g_cv.notify_all();
    }
}

}  // namespace

extern "C" unsigned long vxk_h264e_engine_submit(const void* regs, void* readback) {
    std::lock_guard<std::mutex> l(g_m);
    // Starts the worker on first use and again after a stop.
    if (!g_worker.joinable()) {
        g_stop = false;
        g_worker = std::thread(worker);
    }
    unsigned long t = g_next++;
    g_jobs.push_back(job{t, regs, readback});
    g_cv.notify_all();
    return t;
}

extern "C" int vxk_h264e_engine_wait(unsigned long ticket) {
    std::unique_lock<std::mutex> l(g_m);
    g_cv.wait(l, [ticket] { return g_done.count(ticket) != 0; });
    int r = g_done[ticket];
    // Erased, so each result can be collected once.
    g_done.erase(ticket);
    return r;
}

extern "C" void vxk_h264e_engine_stop_thread(void) {
    std::unique_lock<std::mutex> l(g_m);
    if (!g_worker.joinable()) return;
    g_stop = true;
    g_cv.notify_all();
    // Released before joining since the worker needs the lock to finish; results not yet collected
    // are then discarded.
    l.unlock();
    g_worker.join();  // after the jobs still queued
    l.lock();
    g_done.clear();
}
