#include "platform/host/host_clock.h"

#include <algorithm>

#include "platform/dos_date_time.h"

namespace frx::platform {
namespace {

namespace p = packed_date_time;

constexpr DosDateTimeFields kEarliest{p::kFirstYear, 1, 1, 0, 0, 0};
constexpr DosDateTimeFields kLatest{p::kLastYear, 12, 31, 23, 59, 58};
constexpr int64_t kSecondsPerDay = 86400;

// Days from 1970-01-01 to a date of the Gregorian calendar.
int64_t DaysFromCivil(int year, int month, int day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// The offset of local time from UTC at a moment. The time zone is read
// once, at the first conversion (or again when a caller asks with tzset).
long UtcOffsetAt(time_t moment) {
  struct tm local {};
  localtime_r(&moment, &local);
  return local.tm_gmtoff;
}

}  // namespace

uint32_t DosDateTimeFromHost(time_t host_time) {
  struct tm local {};
  localtime_r(&host_time, &local);
  const int year = local.tm_year + 1900;
  if (year < p::kFirstYear) return PackDosDateTime(kEarliest);
  if (year > p::kLastYear) return PackDosDateTime(kLatest);
  return PackDosDateTime({year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          std::min(local.tm_sec, 59)});
}

time_t HostTimeFromDos(uint32_t date_time) {
  static constexpr int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const DosDateTimeFields f = UnpackDosDateTime(date_time);
  const int month = std::clamp(f.month, 1, 12);
  const bool leap = (f.year % 4 == 0 && f.year % 100 != 0) || f.year % 400 == 0;
  const int days = month == 2 && !leap ? 28 : kDaysInMonth[month - 1];
  const int64_t local_seconds =
      DaysFromCivil(f.year, month, std::clamp(f.day, 1, days)) * kSecondsPerDay +
      std::min(f.hour, 23) * 3600 + std::min(f.minute, 59) * 60 + std::min(f.second, 58);
  // The local time read as UTC, less the offset in force then; the offset
  // is taken at the first guess, so that a change of it in between counts.
  const time_t as_utc = static_cast<time_t>(local_seconds);
  return as_utc - UtcOffsetAt(as_utc - UtcOffsetAt(as_utc));
}

uint32_t DosDateTimeNow() { return DosDateTimeFromHost(std::time(nullptr)); }

DosDate DosToday() {
  const time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  DosDate date;
  date.year = static_cast<uint16_t>(local.tm_year + 1900);
  date.month = static_cast<uint8_t>(local.tm_mon + 1);
  date.day = static_cast<uint8_t>(local.tm_mday);
  date.dayOfWeek = static_cast<uint8_t>(local.tm_wday);
  return date;
}

}  // namespace frx::platform
