/*
 * Checks the calendar arithmetic, the choice of date patterns, the parser and the self-updating
 * date value. Tables of cases run through loops that print the failing input. Country settings are
 * mostly built by hand, so a test can vary one separator or the date order alone; the last test
 * instead takes them from an emulated DOS and sends them through pattern choice and parsing. A
 * parsed date is examined either through its raw fields or through the range-checked functions,
 * and the two differ for impossible dates.
 */
#include "support/dates.h"

#include <gtest/gtest.h>

#include "platform/dos/country_table.h"
#include "testing/fake_machine.h"

namespace frx {
namespace {

// The default thousands and list separators are both a comma, so parsing cases also cover a comma
// that has to serve either role. The decimal separator is fixed because the date code does not
// read it.
LocaleInfo Locale(uint16_t order, char thousands = ',', char date_sep = '/', char list_sep = ',') {
  LocaleInfo locale;
  locale.dateOrder = order;
  locale.thousandsSeparator = thousands;
  locale.dateSeparator = date_sep;
  locale.listSeparator = list_sep;
  locale.decimalSeparator = '.';
  return locale;
}

constexpr uint16_t kMdy = 0;
constexpr uint16_t kDmy = 1;
constexpr uint16_t kYmd = 2;

// ------------------------------------------------------------ calendar --

TEST(Calendar, LeapYears) {
  // 2000 is leap by the 400 rule and 2100 is not by the 100 rule; 4000 and 8000 also divide by 400
  // but fall to the 4000 rule.
  const struct {
    int32_t year;
    bool leap;
  } cases[] = {{1900, false}, {1996, true},  {2000, true},  {2004, true},
               {2100, false}, {4000, false}, {8000, false}, {2001, false}};
  for (const auto& c : cases) EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
  EXPECT_EQ(DaysInMonth(2, 2000), 29);
  EXPECT_EQ(DaysInMonth(2, 1900), 28);
  EXPECT_EQ(DaysInMonth(2, 4000), 28);
}

TEST(Calendar, SerialsOfKnownDates) {
  // Worked case, 1 May 1994: the month counts from March as 2, the century is 19 and the rest 94,
  // so 693960 + 34333 + 61 + 1 + 1721119 = 2449474, each division rounding down.
  const struct {
    int32_t day, month, year, serial;
  } cases[] = {
      {1, 5, 1994, 2449474},        {1, 1, 1970, 2440588},
      {1, 3, 0, kFirstValidSerial}, {31, 12, 25000, kLastValidSerial},
      {29, 2, 2000, 2451604},       {1, 3, 1900, 2415080},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateToSerial(c.day, c.month, c.year), c.serial) << c.day << "." << c.month;
  }
}

// The day count follows the Julian day number, which keeps 29 February in
// the years divisible by 4000 that the leap-year rule drops: there the count
// skips a day. Every other valid date is the day after the one before it.
TEST(Calendar, SerialsCountEveryDayAcrossTheRange) {
  // Starts one below the first valid serial so that 1 March of year 0 passes the same plus-one
  // check as later days.
  int32_t previous = kFirstValidSerial - 1;
  int skipped = 0;
  for (int32_t year = 0; year <= kMaxDateYear; ++year) {
    // January and February of year 0 pass IsValidDate, but their serials lie below
    // kFirstValidSerial, so the walk begins in March.
    for (int32_t month = year == 0 ? 3 : 1; month <= 12; ++month) {
      for (int32_t day = 1; day <= DaysInMonth(month, year); ++day) {
        const int32_t serial = DateToSerial(day, month, year);
        // In year 4000, 28 February is followed by 1 March two serials later. Year 0 also divides
        // by 4000 but takes the other branch, as its March is where the count starts.
        if (serial == previous + 2 && month == 3 && day == 1 && year % 4000 == 0) {
          ++skipped;
        } else {
          // An assertion that ends the test at the first gap; the walk covers over nine million
          // dates.
          ASSERT_EQ(serial, previous + 1) << day << "." << month << "." << year;
        }
        previous = serial;
      }
    }
  }
  EXPECT_EQ(previous, kLastValidSerial);
  EXPECT_EQ(skipped, 6);  // 4000, 8000, ... 24000
}

TEST(Calendar, InvalidDatesAndSerials) {
  // The day limits depend on month and year, so 29 February fails in 1900; years -1 and 25001 sit
  // just outside the accepted range.
  const struct {
    int32_t day, month, year;
  } invalid[] = {{31, 2, 1994}, {29, 2, 1900}, {0, 5, 1994}, {1, 13, 1994},
                 {1, 0, 1994},  {32, 1, 1994}, {1, 1, -1},   {1, 1, 25001}};
  for (const auto& c : invalid) {
    EXPECT_FALSE(IsValidDate(c.day, c.month, c.year));
    EXPECT_EQ(DateToSerial(c.day, c.month, c.year), kInvalidSerial);
  }
}

// ------------------------------------------------------------ patterns --

TEST(DatePatterns, ByStyleAndOrder) {
  // Styles 4 and 5 are settled before the order is checked, so orders 3 and 7 still yield a
  // pattern, while style 6 with order 3 yields none. Style 8 is the first past the table.
  const struct {
    uint8_t style;
    uint16_t order;
    const char* pattern;
  } cases[] = {
      {6, kMdy, "m3#d2#y1"},
      {6, kDmy, "d3#m2#y1"},
      {6, kYmd, "y1#m2#d2"},
      {2, kDmy, "d6 d1 m6 y3"},
      {0, kMdy, "d4& m4 d1& y2"},
      {7, kYmd, "y2 m6 d1"},
      {5, 3, "d5 d2 m5 y1"},
      {4, 7, "d3 m5 "},
      {6, 3, ""},
      {8, kMdy, ""},
      {255, kDmy, ""},
  };
  for (const auto& c : cases) {
    // The cast prints the style as a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(DatePattern(Locale(c.order), c.style), c.pattern) << int(c.style) << "/" << c.order;
  }
}

// ------------------------------------------------------------- parsing --

struct ParseCase {
  uint16_t order;
  // Decides where a number ends, since the digit reader absorbs this character between digits.
  char thousands;
  const char* text;
  bool parses;
  int32_t day, month, year;  // the fields when it parses
};

TEST(ParseDate, NumericCountryPattern) {
  // The parser checks that a number fits, not that it is a possible day or month, which is why day
  // 1000 is accepted. 99999 fails at its fifth digit, when the value passes 32767.
  const ParseCase cases[] = {
      {kDmy, ',', "1.5.94", true, 1, 5, 1994},
      {kDmy, ',', "1/5/94", true, 1, 5, 1994},
      {kDmy, ',', "1-5-94", true, 1, 5, 1994},
      {kDmy, ',', "01.05.94", true, 1, 5, 1994},
      {kDmy, ',', " 1. 5. 94", true, 1, 5, 1994},  // one blank before each number
      {kDmy, ',', "1.5.1994", true, 1, 5, 3894},   // the year always gets 1900 added
      {kDmy, ',', "1.5.94xyz", true, 1, 5, 1994},  // text after the pattern is ignored
      {kMdy, ',', "5.1.94", true, 1, 5, 1994},
      {kYmd, ',', "94/5/1", true, 1, 5, 1994},
      {kYmd, ',', "94.05.01", true, 1, 5, 1994},
      {kDmy, '.', "1.5.94", false, 0, 0, 0},  // "1.5.94" is one number, "#" finds no separator
      {kDmy, '.', "1/5/94", true, 1, 5, 1994},
      {kDmy, ',', "1,5.94", false, 0, 0, 0},  // "1,5" is the number 15, then "#" meets the end
      {kDmy, ',', "1,000/5/94", true, 1000, 5, 1994},  // separators group digits
      {kDmy, ',', "1:5:94", false, 0, 0, 0},
      {kDmy, ',', "1.5", false, 0, 0, 0},
      {kDmy, ',', "1..94", false, 0, 0, 0},
      {kDmy, ',', "", false, 0, 0, 0},
      {kDmy, ',', "x.5.94", false, 0, 0, 0},
      {kDmy, ',', "1.5.99999", false, 0, 0, 0},  // beyond a 16-bit field
  };
  for (const auto& c : cases) {
    const LocaleInfo locale = Locale(c.order, c.thousands);
    auto date = ParseDate(c.text, DatePattern(locale, kNumericDateStyle), locale);
    // Must stop the test on a mismatch, because the lines below dereference the pointer.
    ASSERT_EQ(date != nullptr, c.parses) << c.text;
    if (!c.parses) continue;
    // Reads the raw field; DateDay would give -1 for day 1000, whose serial is invalid.
    EXPECT_EQ(date->day(), c.day) << c.text;
    EXPECT_EQ(date->month(), c.month) << c.text;
    EXPECT_EQ(date->year(), c.year) << c.text;
  }
}

TEST(ParseDate, OwnDateSeparatorAndSerial) {
  // The colon joins the built-in "-", "." and "/" as a separator; with "/" configured, the same
  // text is refused.
  const LocaleInfo locale = Locale(kDmy, ',', ':');
  auto date = ParseDate("1:5:94", "d3#m2#y1", locale);
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(DateSerial(*date), 2449474);
}

TEST(ParseDate, ImpossibleDatesParseButAreInvalid) {
  const LocaleInfo locale = Locale(kDmy);
  // The last text means 1900, as y1 adds 1900 to 0, and 1900 has no 29 February. The raw fields
  // keep what was read, but the checked functions look at the serial and answer -1.
  for (const char* text : {"31.2.94", "0.5.94", "1.13.94", "29.2.0"}) {
    auto date = ParseDate(text, "d3#m2#y1", locale);
    ASSERT_NE(date, nullptr) << text;
    EXPECT_EQ(DateSerial(*date), -1) << text;
    EXPECT_EQ(DateDay(*date), -1);
    EXPECT_EQ(DateMonth(*date), -1);
    EXPECT_EQ(DateYear(*date), -1);
  }
}

TEST(ParseDate, NamesYearsAndLiterals) {
  // The order has no effect here, because the patterns are given directly and the parser does not
  // consult it.
  const LocaleInfo locale = Locale(kMdy);
  // In "May 1, 1,994" the day reader leaves the trailing comma for "&", while the comma inside the
  // year is skipped, giving 1994. "Xyz" stops at X, which is in no month name, so the word is
  // empty and shorter than any short form. Year -94 is kept as a field although its serial is
  // invalid.
  const struct {
    const char* pattern;
    const char* text;
    bool parses;
    int32_t day, month, year;
  } cases[] = {
      {"d5 d2 m5 y1", "Sun 01 May 94", true, 1, 5, 1994},
      {"D5 D2 M5 Y1", "sun 01 may 94", true, 1, 5, 1994},
      {"d1 m6 y2", "1 March 1994", true, 1, 3, 1994},
      {"d1 m6 y2", "1 mar 1994", true, 1, 3, 1994},
      {"d1 m6 y2", "1 Sept 1994", true, 1, 9, 1994},
      {"d1 m6 y2", "1 Ma 1994", false, 0, 0, 0},  // March or May
      {"d1 m6 y2", "1 J 1994", false, 0, 0, 0},
      {"d1 m6 y2", "1 Ja 1994", true, 1, 1, 1994},
      {"d1 m6 y2", "1 Xyz 1994", false, 0, 0, 0},
      {"m6 d1& y2", "May 1, 1,994", true, 1, 5, 1994},
      {"d1 m1 y2", "1 5 -94", true, 1, 5, -94},
      {"d1 m1 y2", "1 5 +1994", true, 1, 5, 1994},
      {"d1 m1 y2", "1 5 -", false, 0, 0, 0},
      {"d1 m1 y3", "1 5 1994 AD", true, 1, 5, 1994},
      {"d1 m1 y3", "1 5 1994ad", true, 1, 5, 1994},
      {"d1 m1 y3", "1 5 44 BC", true, 1, 5, -44},
      {"d1 m1 y3", "1 5 1994", true, 1, 5, 1994},
      {"\\d d1#m1#y1", "x 1/5/94", true, 1, 5, 1994},  // an escaped letter matches anything
      {"d1 m1 y1", "1 5", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    auto date = ParseDate(c.text, c.pattern, locale);
    ASSERT_EQ(date != nullptr, c.parses) << c.pattern << " / " << c.text;
    if (!c.parses) continue;
    EXPECT_EQ(date->day(), c.day) << c.text;
    EXPECT_EQ(date->month(), c.month) << c.text;
    EXPECT_EQ(date->year(), c.year) << c.text;
  }
}

// -------------------------------------------------------------- values --

TEST(DateValues, SettingFieldsRecomputesTheSerial) {
  DateValue date;
  EXPECT_EQ(date.serial(), -1);
  // The serial stays -1 until day, month and year together form a valid date; the setters may come
  // in any order.
  date.SetDay(1);
  date.SetMonth(5);
  date.SetYear(1994);
  EXPECT_EQ(date.serial(), 2449474);
  date.SetDay(2);
  EXPECT_EQ(date.serial(), 2449475);
  // Passes through 2 February, a valid date, before day 30 makes it impossible and drops the
  // serial back to -1.
  date.SetMonth(2);
  date.SetDay(30);
  EXPECT_EQ(DateSerial(date), -1);
}

// ------------------------------------------------ through the machine --

// The country settings of a DOS that answers with the given country's record.
struct CountryLocale {
  explicit CountryLocale(uint16_t country) : dos(Config(country), fake.console) {
    InitLocale(locale, dos);
  }
  // Static because the initializer list calls it while the object is still being built.
  static platform::DosConfig Config(uint16_t country) {
    platform::DosConfig config;
    // The result is dereferenced at once, so the country must be one the lookup has a record for.
    config.country = *platform::CountryInfo(country);
    return config;
  }
  const LocaleInfo& info() const { return locale.info; }
  // Has to be declared before dos, which is constructed from its console; members are initialized
  // in declaration order, not in the order of the initializer list.
  testing::FakeMachine fake;
  platform::EmulatedDos dos;
  LocaleState locale;
};

TEST(DatesOnDos, CountrySettingsComeFromDos) {
  CountryLocale germany(49);  // day-month-year, "." groups thousands
  EXPECT_EQ(DatePattern(germany.info(), kNumericDateStyle), "d3#m2#y1");
  const Text pattern = DatePattern(germany.info(), kNumericDateStyle);
  // With "." grouping digits the whole text reads as day 1594, and "#" then meets the end of the
  // text.
  EXPECT_EQ(ParseDate("1.5.94", pattern, germany.info()), nullptr);
  auto date = ParseDate("1/5/94", pattern, germany.info());
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(DateSerial(*date), 2449474);

  CountryLocale us(1);
  EXPECT_EQ(DatePattern(us.info(), kNumericDateStyle), "m3#d2#y1");
}

}  // namespace
}  // namespace frx
