// Host time against the packed DOS date-time (see platform/dos_date_time.h),
// read as local time.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/dos.h"

namespace frx::platform {

// Local time to the packed DOS form (2-second resolution), clamped to
// 1980-01-01 00:00:00 .. 2107-12-31 23:59:58.
uint32_t DosDateTimeFromHost(time_t host_time);
// The packed DOS form to host time, read as local time; out-of-range
// fields are brought into range first. No time zone file is read again.
time_t HostTimeFromDos(uint32_t date_time);
// The current local time, packed.
uint32_t DosDateTimeNow();
// Today's local date as DOS function 2Ah gives it.
DosDate DosToday();

}  // namespace frx::platform
