#include "platform/host/host_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/host_errors.h"

namespace frx::platform {

DosError SyncAndDropCache(int fd) {
  while (::fdatasync(fd) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == EROFS) break;
    return DosErrorFromErrno(errno);
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  return dos_error::kNone;
}

}  // namespace frx::platform
