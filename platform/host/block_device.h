// Block devices as the medium of an image drive (a USB stick or floppy
// drive, /dev/fd0, a loop device, one partition of any of them): what the
// kernel tells of them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace frx::platform {

// The size in bytes of the block device open as fd (its st_size says
// nothing); nullopt when the kernel does not answer (no block device, or
// one that went away).
std::optional<uint64_t> BlockDeviceBytes(int fd);

// Whether the kernel keeps the device open as fd from writes (a card's or
// stick's write-protect switch, a read-only loop device).
bool BlockDeviceReadOnly(int fd);

// Whether the kernel reports removable media for the device, or for the
// disk a partition lies on (its removable attribute in /sys).
bool KernelSaysRemovable(dev_t device);

// The disk a partition lies on; the device itself when it is a whole disk
// (or the kernel does not say).
dev_t WholeDiskOf(dev_t device);

// Where the device, the disk it lies on or a partition on it is mounted
// (the first mount point found); empty when nowhere this process can see.
std::string MountPointOf(dev_t device);

// Why the device at path could not be opened exclusively, for the user:
// where it, or a partition on it, is mounted, or else that another program
// holds it.
std::string WhyDeviceIsBusy(const std::string& path);

}  // namespace frx::platform
