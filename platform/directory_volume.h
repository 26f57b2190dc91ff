// The drive over a host directory (see MakeDirectoryVolume in volume.h),
// and the DOS date-time conversions it uses.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace frx::platform {

// The extended attribute that keeps hidden, system and archive ("0x22").
constexpr const char kDosAttributeXattr[] = "user.DOSATTRIB";

// Local time to the packed DOS form (2-second resolution), clamped to
// 1980-01-01 00:00:00 .. 2107-12-31 23:59:58.
uint32_t PackDosDateTime(time_t host_time);
// The packed DOS form to host time, read as local time; out-of-range
// fields are brought into range first.
time_t UnpackDosDateTime(uint32_t date_time);

// The short alias of a host name that is not a valid 8.3 name, with the
// given number ("long name.txt", 1 gives "LONGNA~1.TXT").
std::string ShortAlias(const std::string& host_name, unsigned number);

}  // namespace frx::platform
