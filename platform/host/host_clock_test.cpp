/*
 * Checks the conversions between host time and the packed DOS date-time, first in UTC with fields
 * out of range, then in a zone with summer time against mktime. Both tests set the process-wide TZ
 * variable, which the C library takes up at tzset, and unset it at their end.
 */
#include "platform/host/host_clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace frx::platform {
namespace {

// No range check, so impossible dates can be packed too; seconds are halved, 44 becoming 22.
uint32_t Packed(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                uint32_t second) {
  return (year - 1980) << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 | second / 2;
}

TEST(DosDateTime, RoundTripsAndBringsBadFieldsIntoRange) {
  setenv("TZ", "UTC", 1);
  tzset();
  const struct {
    uint32_t stored;
    uint32_t back;
  } cases[] = {
      {Packed(1980, 1, 1, 0, 0, 0), Packed(1980, 1, 1, 0, 0, 0)},
      {Packed(2107, 12, 31, 23, 59, 58), Packed(2107, 12, 31, 23, 59, 58)},
      {Packed(2024, 2, 29, 12, 30, 44), Packed(2024, 2, 29, 12, 30, 44)},
      {Packed(2023, 2, 31, 0, 0, 0), Packed(2023, 2, 28, 0, 0, 0)},
      {Packed(1999, 0, 0, 31, 63, 62), Packed(1999, 1, 1, 23, 59, 58)},
  };
  // In the last case month and day 0 become 1, and 31:63:62 becomes 23:59:58.
  for (const auto& c : cases) EXPECT_EQ(DosDateTimeFromHost(HostTimeFromDos(c.stored)), c.back);
  unsetenv("TZ");
  tzset();
}

// Conversions in a zone with summer time agree with the C library's own.
TEST(DosDateTime, LocalTimeWithSummerTimeAsTheCLibraryReadsIt) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  // The hour skipped in March and the one repeated in October are left out, since local time there
  // has no single answer.
  const uint32_t cases[] = {
      Packed(2023, 1, 15, 12, 0, 0),  Packed(2023, 7, 15, 12, 0, 0),
      Packed(2023, 3, 26, 1, 59, 58), Packed(2023, 3, 26, 3, 0, 0),    // into summer time
      Packed(2023, 10, 29, 1, 0, 0),  Packed(2023, 10, 29, 3, 30, 0),  // back out of it
      Packed(1980, 1, 1, 0, 0, 0),    Packed(2107, 12, 31, 23, 59, 58),
  };
  for (uint32_t stored : cases) {
    struct tm local {};
    // DOS counts years from 1980 and tm_year from 1900: 2023 is stored as 43 and becomes 123.
    local.tm_year = static_cast<int>((stored >> 25) + 80);
    local.tm_mon = static_cast<int>((stored >> 21) & 0x0F) - 1;
    local.tm_mday = static_cast<int>((stored >> 16) & 0x1F);
    local.tm_hour = static_cast<int>((stored >> 11) & 0x1F);
    local.tm_min = static_cast<int>((stored >> 5) & 0x3F);
    local.tm_sec = static_cast<int>(stored & 0x1F) * 2;
    // A negative value leaves it to mktime to find whether summer time is in force; 0 would put
    // the July case an hour off.
    local.tm_isdst = -1;
    EXPECT_EQ(HostTimeFromDos(stored), mktime(&local)) << std::hex << stored;
    EXPECT_EQ(DosDateTimeFromHost(HostTimeFromDos(stored)), stored) << std::hex << stored;
  }
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace frx::platform
