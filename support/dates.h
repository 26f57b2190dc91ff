// A small calendar library: date values with serial day numbers (the Julian
// day number), date patterns after the country settings, and the parsing of
// date texts.
//
// Pattern notation (letters in any case), as the parser reads it:
//   d1 d2 d3, m1 m2 m3  day / month: a number
//   d4 d5 d6, m4 m5 m6  day / month: a name (see ParseDate)
//   y1     a number, the year less 1900
//   y2     a year with an optional sign
//   y3     a year with an optional era
//   #      "-", ".", "/" or the date separator
//   &      "," or the list separator
//   \x     any one character (x literally)
//   other  any one character
#pragma once

#include <cstdint>
#include <memory>

#include "support/locale.h"
#include "support/text.h"

namespace frx {

constexpr int32_t kInvalidSerial = -1;
constexpr int32_t kFirstValidSerial = 1721120;  // 1 March of year 0
constexpr int32_t kLastValidSerial = 10852487;  // 31 December 25000
constexpr int32_t kMaxDateYear = 25000;
constexpr uint8_t kNumericDateStyle = 6;  // the pattern the D and B options use

// A date: a serial day number with its day, month and year. Setting day,
// month or year recomputes the serial.
class DateValue {
 public:
  // An empty date (all fields 0, serial -1).
  DateValue();

  void SetDay(int32_t day);
  void SetMonth(int32_t month);
  void SetYear(int32_t year);

  int32_t serial() const { return serial_; }
  int32_t day() const { return day_; }
  int32_t month() const { return month_; }
  int32_t year() const { return year_; }

 private:
  void Recompute();

  int32_t serial_ = kInvalidSerial;
  int32_t day_ = 0;
  int32_t month_ = 0;
  int32_t year_ = 0;
};

// The pattern of a style 0-7 for the country's date order; empty for another
// style or an unknown order.
Text DatePattern(const LocaleInfo& locale, uint8_t style);

// The text read against the pattern; nullptr when it does not fit. An
// impossible date (31 February) still parses, with serial -1. Numbers take
// one leading blank and the thousands separator between digits, and must fit
// 16 bits. A day name is skipped. A month name is the run of letters found
// in month names; it names the month whose full name it begins, and must be
// at least as long as that month's shortest form ("Mar", "Sept"; not "Ma").
// "y2" takes an optional "+" or "-" before the digits; "y3" an optional blank
// and "AD" or "BC" (any case) after them, "BC" making the year negative.
std::unique_ptr<DateValue> ParseDate(const Text& text, const Text& pattern,
                                     const LocaleInfo& locale);

// The field, or -1 when the serial is -1 or outside the valid range.
int32_t DateDay(const DateValue& date);
int32_t DateMonth(const DateValue& date);
int32_t DateYear(const DateValue& date);
int32_t DateSerial(const DateValue& date);

// --- calendar ---
bool IsLeapYear(int32_t year);
int DaysInMonth(int32_t month, int32_t year);  // 0 for a month outside 1-12
bool IsValidDate(int32_t day, int32_t month, int32_t year);
// The serial (Julian day number), or -1 when the date is not valid.
int32_t DateToSerial(int32_t day, int32_t month, int32_t year);

}  // namespace frx
