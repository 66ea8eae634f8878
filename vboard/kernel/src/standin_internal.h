// Shared state of the kernel stand-in's pieces.
#pragma once

#include <cstdarg>
#include <mutex>
#include <string>

namespace vxk {

// Aborts the process when the calling thread may not sleep (spin lock held or
// interrupt context): `what` names the sleeping call.
void might_sleep(const char* what);

// Failure injection: true when this call of the service is to fail. Counts the call.
bool should_fail(const char* service);

// Log capture.
void log_line(int level, int module, const std::string& text);
std::string vformat(const char* fmt, va_list ap);

// Media memory; `sleeps` = false for the peers' own internal use under their locks.
int mmz_alloc(const char* zone, const char* name, uint32_t len, bool cached, uint32_t* phys, void** virt);
void mmz_free(uint32_t phys, void* virt);
void mmz_check_range(const char* op, const void* virt, uint32_t phys, uint32_t len);

void reset_osal();
void reset_base();
void reset_peers();
void reset_platform();
void reset_vgs_peers();
// The 2-D engine: register windows handed out by the platform services (those of
// osal_ioaddress live for the process); its reset runs without the platform's
// lock (it joins the engine thread).
void vgs_window_attach(const volatile void* base);
void vgs_window_detach(const volatile void* base);
void reset_vgs_engine();

// Per-user VB use counts: false (reported) when a user gives back what it does not hold.
bool vb_user_count(uint32_t pool, uint32_t user, int delta);
void vb_pool_gone(uint32_t pool);

// Runs the test's hook for a node that has just entered the device table.
void node_registered(const std::string& path);

}  // namespace vxk
