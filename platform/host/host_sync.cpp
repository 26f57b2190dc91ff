/*
 * Wraps the Linux sync calls on an open descriptor, trying again when a signal interrupts them and
 * answering failures as DOS errors.
 */
#include "platform/host/host_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/host_errors.h"

namespace frx::platform {

DosError SyncData(int fd) {
  while (::fdatasync(fd) != 0) {
    if (errno == EINTR) continue;
    // These mean that the descriptor cannot be synced, so they count as success.
    if (errno == EINVAL || errno == EROFS) break;
    return DosErrorFromErrno(errno);
  }
  return dos_error::kNone;
}

DosError SyncAndDropCache(int fd) {
  const DosError err = SyncData(fd);
  // The advice does not drop unwritten pages, so the sync has to come first.
  if (err == dos_error::kNone) DropCache(fd);
  return err;
}

DosError SyncFileSystem(int fd) {
  while (::syncfs(fd) != 0) {
    if (errno == EINTR) continue;
    return DosErrorFromErrno(errno);
  }
  return dos_error::kNone;
}

void DropCache(int fd) { ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED); }

}  // namespace frx::platform
