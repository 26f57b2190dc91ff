/*
 * Converts between host time and the packed DOS date-time, both ways in local time. Values that
 * the other form cannot hold are moved to the nearest one it can, so neither direction reports a
 * range error.
 */
#include "platform/dos_time.h"

#include <algorithm>

namespace frx::platform {
namespace {

// The packed DOS date-time: date in the high word, time in the low word.
constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2107;
constexpr int kYearShift = 25;
constexpr int kMonthShift = 21;
constexpr int kDayShift = 16;
constexpr int kHourShift = 11;
constexpr int kMinuteShift = 5;
constexpr uint32_t kYearMask = 0x7F;
constexpr uint32_t kMonthMask = 0x0F;
constexpr uint32_t kDayMask = 0x1F;
constexpr uint32_t kHourMask = 0x1F;
constexpr uint32_t kMinuteMask = 0x3F;
constexpr uint32_t kTwoSecondsMask = 0x1F;

// Fields are not masked, so each must already be in range or it would spill into its neighbour.
// 1980-01-01 00:00:00 packs to 00210000h.
uint32_t Pack(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<uint32_t>(year - kFirstYear) << kYearShift |
         static_cast<uint32_t>(month) << kMonthShift | static_cast<uint32_t>(day) << kDayShift |
         static_cast<uint32_t>(hour) << kHourShift | static_cast<uint32_t>(minute) << kMinuteShift |
         static_cast<uint32_t>(second / 2);
}

}  // namespace

uint32_t PackDosDateTime(time_t host_time) {
  struct tm local {};
  localtime_r(&host_time, &local);
  const int year = local.tm_year + 1900;
  if (year < kFirstYear) return Pack(kFirstYear, 1, 1, 0, 0, 0);
  if (year > kLastYear) return Pack(kLastYear, 12, 31, 23, 59, 58);
  // A leap second of 60 counts as 59, which is stored as 29 and reads back as 58.
  return Pack(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
              std::min(local.tm_sec, 59));
}

time_t UnpackDosDateTime(uint32_t date_time) {
  static constexpr int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const auto field = [date_time](int shift, uint32_t mask) {
    return static_cast<int>(date_time >> shift & mask);
  };
  struct tm local {};
  const int year = kFirstYear + field(kYearShift, kYearMask);
  const int month = std::clamp(field(kMonthShift, kMonthMask), 1, 12);
  // The century rule matters within the range: 2000 is a leap year, 2100 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days = month == 2 && !leap ? 28 : kDaysInMonth[month - 1];
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  // Without the clamp mktime would roll the date over: 31 February 1981 becomes the 28th here, not
  // 3 March. An all-zero value gives 1980-01-01.
  local.tm_mday = std::clamp(field(kDayShift, kDayMask), 1, days);
  local.tm_hour = std::min(field(kHourShift, kHourMask), 23);
  local.tm_min = std::min(field(kMinuteShift, kMinuteMask), 59);
  local.tm_sec = std::min(field(0, kTwoSecondsMask), 29) * 2;
  // A negative value lets mktime decide whether daylight saving time applies.
  local.tm_isdst = -1;
  return mktime(&local);
}

}  // namespace frx::platform
