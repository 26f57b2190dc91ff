// A small calendar library: date values with serial day numbers (the Julian
// day number), date patterns after the country settings, parsing and output
// of date texts, and the seconds counts used to compare file times.
//
// Pattern notation (letters in any case):
//   d1 m1  day / month in decimal             (parse: a number)
//   d2 m2  two digits, leading zero           (parse: a number)
//   d3 m3  two characters, leading blank      (parse: a number)
//   d4 m4  name, shortest form                (parse: a name, see ParseDate)
//   d5 m5  name, three letters                (parse: a name)
//   d6 m6  name, full                         (parse: a name)
//   y1     last two digits of the year        (parse: a number + 1900)
//   y2     the year, digits grouped           (parse: a year with an optional sign)
//   y3     the year's magnitude and its era   (parse: a year with an optional era)
//   #      the date separator                 (parse: "-", ".", "/" or the separator)
//   &      the list separator                 (parse: "," or the separator)
//   \x     x literally                        (parse: any one character)
//   other  itself                             (parse: any one character)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/dos.h"
#include "support/locale.h"
#include "support/text.h"

namespace frx {

constexpr int32_t kInvalidSerial = -1;
constexpr int32_t kFirstValidSerial = 1721120;  // 1 March of year 0
constexpr int32_t kLastValidSerial = 10852487;  // 31 December 25000
constexpr int32_t kUnixEpochSerial = 2440588;   // 1 January 1970
constexpr int32_t kMaxDateYear = 25000;
constexpr uint8_t kNumericDateStyle = 6;  // the pattern the D and B options use
constexpr size_t kMaxDatePattern = 40;
// The pattern of values made from a serial or from today's date.
inline const Text kSerialDatePattern = "d5 d2 m5 y1";
inline const Text kBadDateText = "(bad date)";

// Run-time errors of value arithmetic (the process ends with the code).
constexpr uint16_t kDivisionByZeroError = 200;
constexpr uint16_t kBadCompareOperatorError = 250;

// Day, month and year of a calendar date.
struct DateParts {
  int32_t day = 0;
  int32_t month = 0;
  int32_t year = 0;
};

class DateContext;

// A real-valued object; arithmetic results are kept in its context.
class NumberValue {
 public:
  NumberValue(DateContext& context, double number) : value(number), context_(&context) {}
  virtual ~NumberValue() = default;

  DateContext& Context() const { return *context_; }
  // The number arithmetic and comparison act on: value, or a date's serial.
  virtual double Number() const { return value; }
  // A new value of this kind made from a result number (not yet held).
  virtual std::unique_ptr<NumberValue> MakeResult(double number) const;

  double value;  // 0 for a date, whose number is its serial

 private:
  DateContext* context_;
};

// A date: a serial day number with its day, month, year, day of week and
// output pattern. Setting day, month or year recomputes serial and day of week.
class DateValue : public NumberValue {
 public:
  // An empty date (all fields 0, serial -1) with the given pattern.
  DateValue(DateContext& context, const Text& pattern);

  double Number() const override { return serial_; }
  // A date whose serial is the whole part of the number (-1 when it is not a
  // finite 32-bit value).
  std::unique_ptr<NumberValue> MakeResult(double number) const override;

  void SetDay(int32_t day);
  void SetMonth(int32_t month);
  void SetYear(int32_t year);
  void SetDate(int32_t day, int32_t month, int32_t year);
  // Serial as given; day, month and year follow when it is in the valid range.
  void SetSerial(int32_t serial);
  void SetPattern(const Text& pattern);

  int32_t serial() const { return serial_; }
  int32_t day() const { return day_; }
  int32_t month() const { return month_; }
  int32_t year() const { return year_; }
  int dayOfWeek() const { return dayOfWeek_; }
  const Text& pattern() const { return pattern_; }

 private:
  void Recompute();

  int32_t serial_ = kInvalidSerial;
  int32_t day_ = 0;
  int32_t month_ = 0;
  int32_t year_ = 0;
  int dayOfWeek_ = 0;
  Text pattern_;
};

// Keeps the results of value arithmetic until it is freed. Today's date, for
// values made from serial 0, comes from the source given at creation (an
// empty source makes such values invalid).
class DateContext {
 public:
  using TodaySource = std::function<DateParts()>;

  explicit DateContext(TodaySource today = {}) : today_(std::move(today)) {}
  DateContext(const DateContext&) = delete;
  DateContext& operator=(const DateContext&) = delete;

  // Takes ownership of the value until the context is freed; answers it.
  NumberValue& Hold(std::unique_ptr<NumberValue> value);
  size_t HeldCount() const { return held_.size(); }
  // Today's date; all zero (an invalid date) without a source.
  DateParts Today() const;

 private:
  std::vector<std::unique_ptr<NumberValue>> held_;
  TodaySource today_;
};

std::unique_ptr<DateContext> NewDateContext(DateContext::TodaySource today = {});
// Today's date as DOS gives it (function 2Ah).
DateContext::TodaySource TodayFromDos(platform::Dos& dos);
// Disposes of every held value, then of the context (the pointer is left null).
void FreeDateContext(std::unique_ptr<DateContext>& context);

// A date from a serial with the pattern "d5 d2 m5 y1"; serial 0 is today.
std::unique_ptr<DateValue> NewDateFromSerial(DateContext& context, int32_t serial);

// Arithmetic: a new value of the left operand's kind, held in its context.
// Division by a zero value ends the process with run-time error 200.
NumberValue& AddValues(const NumberValue& a, const NumberValue& b);
NumberValue& SubtractValues(const NumberValue& a, const NumberValue& b);
NumberValue& MultiplyValues(const NumberValue& a, const NumberValue& b);
NumberValue& DivideValues(const NumberValue& a, const NumberValue& b);
// "a op b" for op "=", "<>", "<", ">", ">=" / "=>", "<=" / "=<" (blanks
// removed, the first two characters count); any other operator ends the
// process with run-time error 250.
bool CompareValues(const NumberValue& a, const Text& op, const NumberValue& b);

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
std::unique_ptr<DateValue> ParseDate(const Text& text, const Text& pattern, DateContext& context,
                                     const LocaleInfo& locale);

// The field, or -1 when the serial is -1 or outside the valid range.
int32_t DateDay(const DateValue& date);
int32_t DateMonth(const DateValue& date);
int32_t DateYear(const DateValue& date);
int32_t DateSerial(const DateValue& date);

// The date by its pattern; "(bad date)" when its serial is out of range.
Text DateText(const DateValue& date, const LocaleInfo& locale);

// --- calendar ---
bool IsLeapYear(int32_t year);
int DaysInMonth(int32_t month, int32_t year);  // 0 for a month outside 1-12
bool IsValidDate(int32_t day, int32_t month, int32_t year);
// The serial (Julian day number), or -1 when the date is not valid.
int32_t DateToSerial(int32_t day, int32_t month, int32_t year);
// The date of a serial; false (parts untouched) for a serial outside the range.
bool SerialToDate(int32_t serial, DateParts& parts);
// 0 = Sunday ... 6 = Saturday.
int DayOfWeek(int32_t serial);

// Seconds since 1 January 1970 00:00, in 32-bit arithmetic that wraps; an
// invalid date counts as serial -1.
int32_t UnixSeconds(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute,
                    int32_t second);
// UnixSeconds of a packed DOS date-time (date in the high 16 bits).
int32_t FileTimeSeconds(uint32_t packed);

}  // namespace frx
