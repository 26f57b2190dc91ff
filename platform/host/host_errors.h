// The one place where host errors (errno values) become DOS error numbers.
#pragma once

#include "platform/dos_error.h"

namespace frx::platform {

// Maps a host errno value to the DOS error number a DOS program would see.
DosError DosErrorFromErrno(int host_errno);

}  // namespace frx::platform
