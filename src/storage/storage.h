// The recording disk: a USB disk or an SD card mounted at "/tmp/disk/",
// read-only except while recording. Mounting and unmounting run in the
// recording controller's thread (record_control.h) and at start-up.
#pragma once

#include <cstdint>

#include "config/settings.h"

// The run-time disk flags of g_settings are plain words read by the status
// document and the muxer without a lock: every access is a single atomic load or
// store (a 64-bit word would tear on the 32-bit target).
inline uint32_t disk_flag(const uint32_t& f) { return __atomic_load_n(&f, __ATOMIC_RELAXED); }
inline void disk_flag_set(uint32_t& f, uint32_t v) { __atomic_store_n(&f, v, __ATOMIC_RELAXED); }

extern const char kDiskDir[];  // "/tmp/disk/"

// Start-up: mounts the disk when needed and creates the disk writer.
void storage_init();
// Already mounted: refresh the flags and the space; otherwise storage_mount.
void storage_mount_if_needed();
// Tries sda1, sda, mmcblk0p1, mmcblk0 with vfat, exfat and the NTFS helper.
void storage_mount();
// Unmounts "/tmp/disk/"; clears disk_mount and disk_exist on success.
int storage_umount();
// Unmounts when the mounted kind's whole-disk node is gone, then mounts the
// disk that remains, if any.
void storage_unmount_if_gone();
void storage_refresh_space();
// 0, or -1 (disk_full set) below 300 MiB free.
int storage_check_free();
uint32_t storage_total_mb(const char* path);
uint32_t storage_free_mb(const char* path);
// Last measured size and free space, MiB.
uint32_t storage_total();
uint32_t storage_free();
void disk_remount_ro();
void disk_remount_rw();
bool is_mount_point(const char* path);
void storage_unmount_plain();
