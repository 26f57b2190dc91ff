#include "platform/host/host_clock.h"

#include <algorithm>

#include "platform/dos_date_time.h"

namespace frx::platform {
namespace {

namespace p = packed_date_time;

constexpr DosDateTimeFields kEarliest{p::kFirstYear, 1, 1, 0, 0, 0};
constexpr DosDateTimeFields kLatest{p::kLastYear, 12, 31, 23, 59, 58};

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
  struct tm local {};
  local.tm_year = f.year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = std::clamp(f.day, 1, days);
  local.tm_hour = std::min(f.hour, 23);
  local.tm_min = std::min(f.minute, 59);
  local.tm_sec = std::min(f.second, 58);
  local.tm_isdst = -1;
  return mktime(&local);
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
