// The board's USB disk and SD card (disks.cpp), as the file seams see them.
#pragma once

#include <sys/stat.h>
#include <sys/statfs.h>

#include <map>
#include <string>

#include "vboard/board.h"

namespace vboard {

constexpr int kUeventProtocol = 15;

// Listens to the board file for plugs and pulls; idempotent.
void disks_install();
// A plugged disk's "/dev" node.
bool disk_node_exists(const std::string& dev_path);
// A normalised path under the mounted "/tmp/disk" -> its host path in the disk.
bool disk_map(const std::string& norm, std::string& host);
// For plat_open under the mount: the disk (>= 0), -1 when not on a disk, -2
// (errno EROFS) for a write to a read-only mount.
int disk_open_check(const std::string& norm, int flags);
void disk_note_open(int fd, int disk);
void disk_note_close(int fd);
// Knobs of the disk a descriptor writes to: delay, EIO once pulled, EFBIG past
// the file limit, the write error; cuts len to what may be written.
bool disk_write_fault(int fd, size_t& len);
// stat inside the mount reports the disk's own device number.
bool disk_stat_fix(const std::string& norm, struct stat* st);
// statfs answered from the board's disks (or its fixed root file system).
bool disk_statfs(const std::string& norm, struct statfs* st);
int disk_mount(const std::string& source, const std::string& target, const std::string& fstype);
int disk_umount(const std::string& target, int flags);
// "mount -o remount,..." and "/tmp/ntfs-3g".
void add_disk_commands(std::map<std::string, command_handler>& handlers);

}  // namespace vboard
