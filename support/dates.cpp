#include "support/dates.h"

#include <array>
#include <cctype>
#include <limits>

namespace frx {
namespace {

constexpr std::array<int, 12> kCommonMonthDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr std::array<int, 12> kLeapMonthDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

const std::array<const char*, 12> kMonthShortest = {"Ja",  "F",  "Mar", "Ap", "May", "Jun",
                                                    "Jul", "Au", "S",   "O",  "N",   "D"};
const std::array<const char*, 12> kMonthFull = {"January",   "February", "March",    "April",
                                                "May",       "June",     "July",     "August",
                                                "September", "October",  "November", "December"};
const std::array<const char*, 7> kDayFull = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                             "Thursday", "Friday", "Saturday"};

// Patterns by style (rows) and date order (columns: MDY, DMY, YMD).
const std::array<std::array<const char*, 3>, 8> kDatePatterns = {{
    {"d4& m4 d1& y2", "d4 d1 m4 y2", "y2 m4 d1 d4"},
    {"d5& m5 d1& y2", "d5 d1 m5 y2", "y2 m5 d1 d5"},
    {"d6& m6 d1& y3", "d6 d1 m6 y3", "y3 m6 d1 d6"},
    {"m1#d1#y2", "d1#m1#y2", "y2#m1#d1"},
    {"d3 m5 ", "d3 m5 ", "d3 m5 "},
    {"d5 d2 m5 y1", "d5 d2 m5 y1", "d5 d2 m5 y1"},
    {"m3#d2#y1", "d3#m2#y1", "y1#m2#d2"},
    {"m6 d1& y2", "d1 m6 y2", "y2 m6 d1"},
}};
// Styles whose pattern does not depend on the date order.
bool OrderFree(uint8_t style) { return style == 4 || style == 5; }

constexpr int32_t kSerialBase = 1721119;
constexpr int32_t kMaxFieldNumber = std::numeric_limits<int16_t>::max();

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool InRange(int32_t serial) { return serial >= kFirstValidSerial && serial <= kLastValidSerial; }

// Whether the upper-cased character occurs in one of the full names.
template <size_t N>
bool InAnyName(const std::array<const char*, N>& names, char upper) {
  for (const char* name : names) {
    for (const char* p = name; *p; ++p) {
      if (Upper(*p) == upper) return true;
    }
  }
  return false;
}

// --- parsing ---

// One parse: the text, the position in it (0-based) and the country settings.
struct TextCursor {
  const Text& text;
  size_t pos;
  const LocaleInfo& locale;

  bool AtEnd() const { return pos >= text.size(); }
  char Peek() const { return AtEnd() ? '\0' : text[pos]; }
  void SkipOneBlank() {
    if (!AtEnd() && text[pos] == ' ') ++pos;
  }
};

// Digits and thousands separators from the cursor on (a trailing separator is
// left in the text); the number they give, which must fit a 16-bit field.
bool ReadDigits(TextCursor& cur, int32_t& number) {
  const char separator = cur.locale.thousandsSeparator;
  size_t end = cur.pos;
  while (end < cur.text.size() && (IsDigit(cur.text[end]) || cur.text[end] == separator)) ++end;
  if (end > cur.pos && cur.text[end - 1] == separator) --end;
  int32_t value = 0;
  bool any = false;
  for (size_t i = cur.pos; i < end; ++i) {
    const char c = cur.text[i];
    if (c == separator) continue;
    value = value * 10 + (c - '0');
    if (value > kMaxFieldNumber) return false;
    any = true;
  }
  if (!any) return false;
  cur.pos = end;
  number = value;
  return true;
}

// A number field: one optional leading blank, then digits.
bool ReadNumber(TextCursor& cur, int32_t& number) {
  cur.SkipOneBlank();
  return ReadDigits(cur, number);
}

// Skips every character that occurs in a full name of the table; answers
// the skipped characters upper-cased.
template <size_t N>
Text SkipNameLetters(TextCursor& cur, const std::array<const char*, N>& names) {
  Text word;
  while (!cur.AtEnd() && InAnyName(names, Upper(cur.Peek()))) {
    word += Upper(cur.Peek());
    ++cur.pos;
  }
  return word;
}

// The month a word names: the one whose full name starts with the word when
// the word is at least as long as the month's shortest form ("MAR", "MARCH"
// and "MARC" name March; "MA" and "M" name no month). 0 when none.
int MonthOfWord(const Text& word) {
  for (size_t m = 0; m < kMonthFull.size(); ++m) {
    const Text full = UpperCase(kMonthFull[m]);
    const Text shortest = kMonthShortest[m];
    if (word.size() >= shortest.size() && full.compare(0, word.size(), word) == 0) {
      return static_cast<int>(m) + 1;
    }
  }
  return 0;
}

// "y2": one optional blank, an optional "+" or "-", then digits.
bool ReadSignedYear(TextCursor& cur, int32_t& year) {
  cur.SkipOneBlank();
  bool negative = false;
  if (cur.Peek() == '+' || cur.Peek() == '-') {
    negative = cur.Peek() == '-';
    ++cur.pos;
  }
  int32_t number = 0;
  if (!ReadDigits(cur, number)) return false;
  year = negative ? -number : number;
  return true;
}

// "y3": one optional blank, digits, then optionally one blank and the era
// "AD" or "BC" (any case). "BC" makes the year negative, as the output shows
// a negative year by its magnitude and " BC". A blank not followed by an era
// is left in the text.
bool ReadEraYear(TextCursor& cur, int32_t& year) {
  cur.SkipOneBlank();
  int32_t number = 0;
  if (!ReadDigits(cur, number)) return false;
  size_t at = cur.pos;
  if (at < cur.text.size() && cur.text[at] == ' ') ++at;
  bool negative = false;
  if (at + 2 <= cur.text.size()) {
    const Text era = UpperCase(cur.text.substr(at, 2));
    if (era == "AD" || era == "BC") {
      negative = era == "BC";
      cur.pos = at + 2;
    }
  }
  year = negative ? -number : number;
  return true;
}

// One step at a "d" or "m" code: a number or a name.
bool ParseDayMonth(char code, char kind, TextCursor& cur, DateValue& date) {
  if (kind == '1' || kind == '2' || kind == '3') {
    int32_t number = 0;
    if (!ReadNumber(cur, number)) return false;
    if (code == 'D') {
      date.SetDay(number);
    } else {
      date.SetMonth(number);
    }
    return true;
  }
  if (code == 'D') {  // a day name is skipped; the date fixes the weekday
    SkipNameLetters(cur, kDayFull);
    return true;
  }
  const int month = MonthOfWord(SkipNameLetters(cur, kMonthFull));
  if (month == 0) return false;
  date.SetMonth(month);
  return true;
}

bool ParseYear(char kind, TextCursor& cur, DateValue& date) {
  int32_t year = 0;
  if (kind == '1') {
    if (!ReadNumber(cur, year)) return false;
    year += 1900;
  } else if (kind == '2') {
    if (!ReadSignedYear(cur, year)) return false;
  } else {
    if (!ReadEraYear(cur, year)) return false;
  }
  date.SetYear(year);
  return true;
}

bool IsDateSeparator(const LocaleInfo& locale, char c) {
  return c == '-' || c == '.' || c == '/' || c == locale.dateSeparator;
}
bool IsListSeparator(const LocaleInfo& locale, char c) {
  return c == ',' || c == locale.listSeparator;
}

}  // namespace

// --- values ---

DateValue::DateValue() { Recompute(); }

void DateValue::SetDay(int32_t day) {
  day_ = day;
  Recompute();
}
void DateValue::SetMonth(int32_t month) {
  month_ = month;
  Recompute();
}
void DateValue::SetYear(int32_t year) {
  year_ = year;
  Recompute();
}
void DateValue::Recompute() { serial_ = DateToSerial(day_, month_, year_); }

Text DatePattern(const LocaleInfo& locale, uint8_t style) {
  if (style >= kDatePatterns.size()) return "";
  if (OrderFree(style)) return kDatePatterns[style][0];
  if (locale.dateOrder > 2) return "";
  return kDatePatterns[style][locale.dateOrder];
}

std::unique_ptr<DateValue> ParseDate(const Text& text, const Text& pattern,
                                     const LocaleInfo& locale) {
  auto date = std::make_unique<DateValue>();
  TextCursor cur{text, 0, locale};
  size_t p = 0;
  bool escape = false;
  while (p < pattern.size()) {
    const size_t before = p;
    const char code = Upper(pattern[p]);
    const char kind = p + 1 < pattern.size() ? pattern[p + 1] : '\0';
    if (!escape) {
      if (code == 'D' || code == 'M') {
        if (!ParseDayMonth(code, kind, cur, *date)) return nullptr;
        p += 2;
      } else if (code == 'Y') {
        if (!ParseYear(kind, cur, *date)) return nullptr;
        p += 2;
      } else if (code == '#') {
        if (cur.AtEnd() || !IsDateSeparator(locale, cur.Peek())) return nullptr;
        ++cur.pos;
        ++p;
      } else if (code == '&') {
        if (cur.AtEnd() || !IsListSeparator(locale, cur.Peek())) return nullptr;
        ++cur.pos;
        ++p;
      } else if (code == '\\') {
        escape = true;
        ++p;
      }
    }
    if (p == before) {  // stands for exactly one text character
      ++p;
      ++cur.pos;
      escape = false;
    }
  }
  return date;
}

int32_t DateDay(const DateValue& date) { return InRange(date.serial()) ? date.day() : -1; }
int32_t DateMonth(const DateValue& date) { return InRange(date.serial()) ? date.month() : -1; }
int32_t DateYear(const DateValue& date) { return InRange(date.serial()) ? date.year() : -1; }
int32_t DateSerial(const DateValue& date) { return InRange(date.serial()) ? date.serial() : -1; }

// --- calendar ---

bool IsLeapYear(int32_t year) {
  return year % 4 == 0 && year % 4000 != 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int32_t month, int32_t year) {
  if (month < 1 || month > 12) return 0;
  const auto& lengths = IsLeapYear(year) ? kLeapMonthDays : kCommonMonthDays;
  return lengths[static_cast<size_t>(month - 1)];
}

bool IsValidDate(int32_t day, int32_t month, int32_t year) {
  return month >= 1 && month <= 12 && year >= 0 && year <= kMaxDateYear && day >= 1 &&
         day <= DaysInMonth(month, year);
}

int32_t DateToSerial(int32_t day, int32_t month, int32_t year) {
  if (!IsValidDate(day, month, year)) return kInvalidSerial;
  if (month <= 2) {
    year -= 1;
    month += 12;
  }
  month -= 3;
  const int32_t century = year / 100;
  const int32_t rest = year % 100;
  return (146097 * century) / 4 + (1461 * rest) / 4 + (153 * month + 2) / 5 + day + kSerialBase;
}

}  // namespace frx
