// Packed DOS date-times (date in the high word, time in the low word) and
// host time.
#pragma once

#include <cstdint>
#include <ctime>

namespace frx::platform {

// Local time to the packed DOS form (2-second resolution), clamped to
// 1980-01-01 00:00:00 .. 2107-12-31 23:59:58.
uint32_t PackDosDateTime(time_t host_time);
// The packed DOS form to host time, read as local time; out-of-range
// fields are brought into range first.
time_t UnpackDosDateTime(uint32_t date_time);

}  // namespace frx::platform
