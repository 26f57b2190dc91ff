// The drive over a host directory (see MakeDirectoryVolume in volume.h),
// and the DOS date-time conversions it uses.
#pragma once

#include <cstdint>
#include <string>

namespace frx::platform {

// The extended attribute that keeps hidden, system and archive ("0x22").
constexpr const char kDosAttributeXattr[] = "user.DOSATTRIB";

// The short alias of a host name that is not a valid 8.3 name, with the
// given number ("long name.txt", 1 gives "LONGNA~1.TXT").
std::string ShortAlias(const std::string& host_name, unsigned number);

}  // namespace frx::platform
