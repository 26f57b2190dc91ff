// The packed DOS date-time of directory entries and of the file date-time
// calls: the date in the high word (day, month, years since 1980), the time
// in the low word (two-second units, minute, hour). FAT directory entries
// keep the two words apart, the DOS calls pass them as one value.
#pragma once

#include <cstdint>

namespace frx::platform {

namespace packed_date_time {
constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2107;
// In the date word.
constexpr unsigned kDayShift = 0;
constexpr unsigned kMonthShift = 5;
constexpr unsigned kYearShift = 9;
constexpr uint16_t kDayMask = 0x1F;
constexpr uint16_t kMonthMask = 0x0F;
constexpr uint16_t kYearMask = 0x7F;
// In the time word.
constexpr unsigned kTwoSecondsShift = 0;
constexpr unsigned kMinuteShift = 5;
constexpr unsigned kHourShift = 11;
constexpr uint16_t kTwoSecondsMask = 0x1F;
constexpr uint16_t kMinuteMask = 0x3F;
constexpr uint16_t kHourMask = 0x1F;
// The date word's place in the joined value.
constexpr unsigned kDateWordShift = 16;
}  // namespace packed_date_time

// The fields of a packed date-time as calendar values (the year in full,
// the second even).
struct DosDateTimeFields {
  int year = packed_date_time::kFirstYear;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The date word of a year (1980-2107), month and day.
constexpr uint16_t PackDosDate(int year, int month, int day) {
  namespace p = packed_date_time;
  return static_cast<uint16_t>((static_cast<unsigned>(year - p::kFirstYear) & p::kYearMask)
                                   << p::kYearShift |
                               (static_cast<unsigned>(month) & p::kMonthMask) << p::kMonthShift |
                               (static_cast<unsigned>(day) & p::kDayMask) << p::kDayShift);
}

// The time word of an hour, minute and second (kept to two seconds).
constexpr uint16_t PackDosTime(int hour, int minute, int second) {
  namespace p = packed_date_time;
  return static_cast<uint16_t>((static_cast<unsigned>(hour) & p::kHourMask) << p::kHourShift |
                               (static_cast<unsigned>(minute) & p::kMinuteMask) << p::kMinuteShift |
                               (static_cast<unsigned>(second / 2) & p::kTwoSecondsMask)
                                   << p::kTwoSecondsShift);
}

// The joined value of a date word and a time word, and its two halves.
constexpr uint32_t JoinDosDateTime(uint16_t date, uint16_t time) {
  return static_cast<uint32_t>(date) << packed_date_time::kDateWordShift | time;
}
constexpr uint16_t DosDateOf(uint32_t date_time) {
  return static_cast<uint16_t>(date_time >> packed_date_time::kDateWordShift);
}
constexpr uint16_t DosTimeOf(uint32_t date_time) { return static_cast<uint16_t>(date_time); }

constexpr uint32_t PackDosDateTime(const DosDateTimeFields& f) {
  return JoinDosDateTime(PackDosDate(f.year, f.month, f.day),
                         PackDosTime(f.hour, f.minute, f.second));
}

// The fields as stored; nothing is brought into range.
constexpr DosDateTimeFields UnpackDosDateTime(uint32_t date_time) {
  namespace p = packed_date_time;
  const uint16_t date = DosDateOf(date_time);
  const uint16_t time = DosTimeOf(date_time);
  DosDateTimeFields f;
  f.year = p::kFirstYear + (date >> p::kYearShift & p::kYearMask);
  f.month = date >> p::kMonthShift & p::kMonthMask;
  f.day = date >> p::kDayShift & p::kDayMask;
  f.hour = time >> p::kHourShift & p::kHourMask;
  f.minute = time >> p::kMinuteShift & p::kMinuteMask;
  f.second = (time >> p::kTwoSecondsShift & p::kTwoSecondsMask) * 2;
  return f;
}

}  // namespace frx::platform
