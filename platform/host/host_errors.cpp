/*
 * Turns an errno value into a DOS error number through one switch that keeps no state; host errors
 * with no number of their own share the nearest one.
 */
#include "platform/host/host_errors.h"

#include <cerrno>

namespace frx::platform {

DosError DosErrorFromErrno(int host_errno) {
  switch (host_errno) {
    case 0:
      return dos_error::kNone;
    // The host also reports ENOENT for a missing directory within a path, so that case comes out
    // as file not found.
    case ENOENT:
      return dos_error::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
      return dos_error::kAccessDenied;
    case EBADF:
      return dos_error::kInvalidHandle;
    case ENOMEM:
      return dos_error::kInsufficientMemory;
    case EINVAL:
      return dos_error::kInvalidData;
    case ENODEV:
    case ENXIO:
      return dos_error::kInvalidDrive;
    case EXDEV:
      return dos_error::kNotSameDevice;
    case EROFS:
      return dos_error::kWriteProtected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos_error::kHandleDiskFull;
    case EEXIST:
      return dos_error::kFileExists;
    case EIO:
      return dos_error::kReadFault;
    // A failure not listed above still gives a nonzero number, so it cannot pass for success.
    default:
      return dos_error::kGeneralFailure;
  }
}

}  // namespace frx::platform
