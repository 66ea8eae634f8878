/*
 * Finds and mounts the recording disk at kDiskDir, keeps the disk flags of g_settings in step with
 * it, and measures its space. storage_mount() starts from pessimistic flags (absent, unformatted,
 * full) and clears them only as each step succeeds, preferring a USB disk over an SD card.
 * storage_refresh_space() then decides disk_full. After a mount the disk is left read-only, and
 * disk_remount_rw() is the only call here that makes it writable.
 */
#include "storage/storage.h"

#include <errno.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "storage/disk_writer.h"
#include "platform/platform.h"

const char kDiskDir[] = "/tmp/disk/";

namespace {

uint32_t g_total = 0;
uint32_t g_free = 0;

// The partition node is tried before the whole-disk node.
const char* const kUsbNodes[] = {"/dev/sda1", "/dev/sda"};
const char* const kSdNodes[] = {"/dev/mmcblk0p1", "/dev/mmcblk0"};

bool node_exists(const char* node) {
    struct stat st;
    return plat_stat(node, &st) == 0;
}

// vfat, exfat, then the NTFS helper (exit status 0 means mounted).
bool mount_node(const char* node) {
    // Each filesystem type is tried in turn; the NTFS helper runs last, as an external program
    // from /tmp.
    if (!node_exists(node)) return false;
    for (const char* fs : {"vfat", "exfat"})
        if (plat_mount(node, kDiskDir, fs, 0, nullptr) == 0) return true;
    const char* const argv[] = {"/tmp/ntfs-3g", node, kDiskDir, nullptr};
    return plat_run(argv, 1, nullptr, 0) == 0;
}

bool mount_kind(const char* const (&nodes)[2]) {
    for (const char* n : nodes)
        if (mount_node(n)) return true;
    return false;
}

uint32_t statfs_mb(const char* path, bool total) {
    struct statfs st;
    if (plat_statfs(path, &st) != 0) {
        std::printf("statfs fail 0x%x %s\n", unsigned(errno), path);
        return 0;
    }
    // f_bavail rather than f_bfree: free space counts only blocks open to unprivileged writers.
    // Example: 262144 blocks of 4096 bytes are 1073741824 bytes, which >> 20 gives 1024 MiB.
    uint64_t blocks = total ? uint64_t(st.f_blocks) : uint64_t(st.f_bavail);
    return static_cast<uint32_t>((blocks * uint64_t(st.f_bsize)) >> 20);
}

}  // namespace

void storage_init() {
    storage_mount_if_needed();
    // The first push creates the writer and its thread; the null piece is the end-of-file marker.
    disk_writer::push(0, nullptr, 0);
}

void storage_mount_if_needed() {
    // An existing mount only refreshes disk_exist, disk_mount and the space; disk_unformat and
    // disk_is_usb are left as they are.
    if (is_mount_point(kDiskDir)) {
        disk_flag_set(g_settings.disk_exist, 1);
        disk_flag_set(g_settings.disk_mount, 1);
        storage_refresh_space();
    } else {
        storage_mount();
    }
}

void storage_mount() {
    device_settings& d = g_settings;
    // Pessimistic start: if nothing mounts, the disk reads as absent, unformatted and full.
    disk_flag_set(d.disk_exist, 0);
    disk_flag_set(d.disk_unformat, 1);
    disk_flag_set(d.disk_full, 1);
    const bool usb = node_exists(kUsbNodes[0]) || node_exists(kUsbNodes[1]);
    const bool sd = node_exists(kSdNodes[0]) || node_exists(kSdNodes[1]);
    if (!usb && !sd) return;
    bool mounted = false;
    if (usb) {
        // A USB disk counts as present even when no file system mounts.
        disk_flag_set(d.disk_exist, 1);
        if (mount_kind(kUsbNodes)) {
            mounted = true;
            disk_flag_set(d.disk_is_usb, 1);
        }
    }
    // SD is tried only when USB gave no mount, and SD sets disk_exist only once it has mounted.
    if (!mounted && sd && mount_kind(kSdNodes)) {
        mounted = true;
        disk_flag_set(d.disk_is_usb, 0);
        disk_flag_set(d.disk_exist, 1);
    }
    if (!mounted) return;
    disk_flag_set(d.disk_unformat, 0);
    disk_flag_set(d.disk_mount, 1);
    // The mount calls above mount read-write; the disk turns read-only here until a recording
    // starts.
    disk_remount_ro();
    storage_refresh_space();
}

int storage_umount() {
    int r = plat_umount2(kDiskDir, 0);
    if (r == 0) {
        disk_flag_set(g_settings.disk_mount, 0);
        disk_flag_set(g_settings.disk_exist, 0);
    }
    return r;
}

void storage_unmount_if_gone() {
    if (!is_mount_point(kDiskDir)) return;
    // The whole-disk node, not the partition, shows whether the device is still there.
    const char* whole = disk_flag(g_settings.disk_is_usb) ? "/dev/sda" : "/dev/mmcblk0";
    // The disk's remove event may still be on its way and will find nothing
    // mounted: take the other disk now, as that event would have.
    if (!node_exists(whole) && storage_umount() == 0) storage_mount_if_needed();
}

void storage_refresh_space() {
    uint32_t total = storage_total_mb(kDiskDir);
    uint32_t free_mb = storage_free_mb(kDiskDir);
    __atomic_store_n(&g_total, total, __ATOMIC_RELAXED);
    __atomic_store_n(&g_free, free_mb, __ATOMIC_RELAXED);
    // Example: a disk of 8000 MiB with 250 MiB free is full, and so is any disk under 900 MiB. A
    // failed statfs reads as 0 and so always sets full.
    disk_flag_set(g_settings.disk_full, (total < 900 || free_mb < 300) ? 1 : 0);
}

// Only ever sets disk_full; clearing it is left to storage_refresh_space.
int storage_check_free() {
    uint32_t free_mb = storage_free_mb(kDiskDir);
    __atomic_store_n(&g_free, free_mb, __ATOMIC_RELAXED);
    if (free_mb >= 300) return 0;
    disk_flag_set(g_settings.disk_full, 1);
    return -1;
}

uint32_t storage_total_mb(const char* path) { return statfs_mb(path, true); }
uint32_t storage_free_mb(const char* path) { return statfs_mb(path, false); }
uint32_t storage_total() { return __atomic_load_n(&g_total, __ATOMIC_RELAXED); }
uint32_t storage_free() { return __atomic_load_n(&g_free, __ATOMIC_RELAXED); }

void disk_remount_ro() {
    // Flushes pending writes before the filesystem turns read-only.
    plat_system("sync");
    plat_system("mount -o remount,ro /tmp/disk/");
}

void disk_remount_rw() { plat_system("mount -o remount,rw /tmp/disk/"); }

bool is_mount_point(const char* path) {
    struct stat self, parent;
    if (plat_lstat(path, &self) != 0 || !S_ISDIR(self.st_mode)) return false;
    std::string up = std::string(path) + "/..";
    if (plat_stat(up.c_str(), &parent) != 0) return false;
    // A mount point sits on another device than its parent, and the same inode as the parent means
    // the path is the root. Because lstat is used, a symlink never counts.
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

void storage_unmount_plain() { plat_umount2(kDiskDir, 0); }
