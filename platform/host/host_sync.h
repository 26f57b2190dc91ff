// Writing a host file's data through to its device.
#pragma once

#include "platform/dos_error.h"

namespace frx::platform {

// Writes the file's data to the device (and the device's cache to its
// medium). A file system that cannot sync is taken as it is.
DosError SyncData(int fd);

// Writes the file's data to the device and drops the host's cached pages
// of it, so that the next read of the file comes from the device. A file
// system that cannot sync (a pipe, some special ones) is taken as it is.
DosError SyncAndDropCache(int fd);

// Writes the data of every file on the host file system that holds the
// file through to its device, in one go for them all.
DosError SyncFileSystem(int fd);

// Drops the host's cached pages of a file whose data is on its device.
void DropCache(int fd);

}  // namespace frx::platform
