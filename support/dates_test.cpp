#include "support/dates.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/dos/country_table.h"
#include "platform/process.h"
#include "testing/fake_machine.h"

namespace frx {
namespace {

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
  const struct {
    int32_t day, month, year, serial;
  } cases[] = {
      {1, 5, 1994, 2449474},        {1, 1, 1970, 2440588},
      {1, 3, 0, kFirstValidSerial}, {31, 12, 25000, kLastValidSerial},
      {29, 2, 2000, 2451604},       {1, 3, 1900, 2415080},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateToSerial(c.day, c.month, c.year), c.serial) << c.day << "." << c.month;
    DateParts parts;
    ASSERT_TRUE(SerialToDate(c.serial, parts));
    EXPECT_EQ(parts.day, c.day);
    EXPECT_EQ(parts.month, c.month);
    EXPECT_EQ(parts.year, c.year);
  }
}

// The day count follows the Julian day number, which keeps 29 February in
// the years divisible by 4000 that the leap-year rule drops: those serials
// name a date IsValidDate refuses. Every other serial round-trips.
TEST(Calendar, SerialRoundTripAcrossTheRange) {
  DateParts previous;
  ASSERT_TRUE(SerialToDate(kFirstValidSerial, previous));
  int dropped = 0;
  for (int32_t serial = kFirstValidSerial + 1; serial <= kLastValidSerial; ++serial) {
    DateParts parts;
    ASSERT_TRUE(SerialToDate(serial, parts));
    if (parts.day == 29 && parts.month == 2 && parts.year % 4000 == 0) {
      ASSERT_FALSE(IsValidDate(parts.day, parts.month, parts.year));
      ++dropped;
    } else {
      ASSERT_TRUE(IsValidDate(parts.day, parts.month, parts.year)) << serial;
      ASSERT_EQ(DateToSerial(parts.day, parts.month, parts.year), serial);
    }
    // Each serial is the day after the previous one.
    const bool nextDay = parts.day == previous.day + 1 && parts.month == previous.month &&
                         parts.year == previous.year;
    const bool nextMonth = parts.day == 1 && previous.day >= 28 &&
                           parts.month == previous.month % 12 + 1 &&
                           parts.year == previous.year + (parts.month == 1 ? 1 : 0);
    ASSERT_TRUE(nextDay || nextMonth) << serial;
    previous = parts;
  }
  EXPECT_EQ(dropped, 6);  // 4000, 8000, ... 24000
}

TEST(Calendar, InvalidDatesAndSerials) {
  const struct {
    int32_t day, month, year;
  } invalid[] = {{31, 2, 1994}, {29, 2, 1900}, {0, 5, 1994}, {1, 13, 1994},
                 {1, 0, 1994},  {32, 1, 1994}, {1, 1, -1},   {1, 1, 25001}};
  for (const auto& c : invalid) {
    EXPECT_FALSE(IsValidDate(c.day, c.month, c.year));
    EXPECT_EQ(DateToSerial(c.day, c.month, c.year), kInvalidSerial);
  }
  for (int32_t serial : {-1, 0, kFirstValidSerial - 1, kLastValidSerial + 1}) {
    DateParts parts{7, 8, 9};
    EXPECT_FALSE(SerialToDate(serial, parts));
    EXPECT_EQ(parts.day, 7);
    EXPECT_EQ(parts.year, 9);
  }
}

TEST(Calendar, DayOfWeek) {
  EXPECT_EQ(DayOfWeek(2440588), 4);  // Thursday, 1 January 1970
  EXPECT_EQ(DayOfWeek(2449474), 0);  // Sunday, 1 May 1994
  EXPECT_EQ(DayOfWeek(kInvalidSerial), 0);
}

TEST(Calendar, UnixSeconds) {
  EXPECT_EQ(UnixSeconds(1, 1, 1970, 10, 0, 0), 36000);
  EXPECT_EQ(UnixSeconds(1, 5, 1994, 0, 0, 0), 767750400);
  // The 32-bit count wraps after 19 January 2038 03:14:07.
  EXPECT_EQ(UnixSeconds(19, 1, 2038, 3, 14, 7), INT32_MAX);
  EXPECT_EQ(UnixSeconds(19, 1, 2038, 3, 14, 8), INT32_MIN);
  // An invalid date counts as serial -1.
  EXPECT_EQ(UnixSeconds(31, 2, 1994, 0, 0, 0),
            static_cast<int32_t>(static_cast<uint32_t>(-1 - kUnixEpochSerial) * 86400u));
}

TEST(Calendar, FileTimeSecondsUnpacksTheDosForm) {
  // 1 May 1994 12:30:10, packed as DOS stores it.
  const uint32_t date = (1994 - 1980) * 512 + 5 * 32 + 1;
  const uint32_t time = 12 * 2048 + 30 * 32 + 10 / 2;
  EXPECT_EQ(FileTimeSeconds(date << 16 | time), UnixSeconds(1, 5, 1994, 12, 30, 10));
  EXPECT_EQ(FileTimeSeconds(date << 16 | time), 767795410);
  // A zero date (month 0) is invalid.
  EXPECT_EQ(FileTimeSeconds(0), UnixSeconds(0, 0, 1980, 0, 0, 0));
}

// ------------------------------------------------------------ patterns --

TEST(DatePatterns, ByStyleAndOrder) {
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
    EXPECT_EQ(DatePattern(Locale(c.order), c.style), c.pattern) << int(c.style) << "/" << c.order;
  }
}

// ------------------------------------------------------------- parsing --

struct ParseCase {
  uint16_t order;
  char thousands;
  const char* text;
  bool parses;
  int32_t day, month, year;  // the fields when it parses
};

TEST(ParseDate, NumericCountryPattern) {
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
    auto context = NewDateContext();
    auto date = ParseDate(c.text, DatePattern(locale, kNumericDateStyle), *context, locale);
    ASSERT_EQ(date != nullptr, c.parses) << c.text;
    if (!c.parses) continue;
    EXPECT_EQ(date->day(), c.day) << c.text;
    EXPECT_EQ(date->month(), c.month) << c.text;
    EXPECT_EQ(date->year(), c.year) << c.text;
    EXPECT_EQ(date->pattern(), DatePattern(locale, kNumericDateStyle));
    EXPECT_EQ(context->HeldCount(), 0u);  // the caller owns the parsed value
  }
}

TEST(ParseDate, OwnDateSeparatorAndSerial) {
  const LocaleInfo locale = Locale(kDmy, ',', ':');
  auto context = NewDateContext();
  auto date = ParseDate("1:5:94", "d3#m2#y1", *context, locale);
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(DateSerial(*date), 2449474);
  EXPECT_EQ(date->dayOfWeek(), 0);
}

TEST(ParseDate, ImpossibleDatesParseButAreInvalid) {
  const LocaleInfo locale = Locale(kDmy);
  for (const char* text : {"31.2.94", "0.5.94", "1.13.94", "29.2.0"}) {
    auto context = NewDateContext();
    auto date = ParseDate(text, "d3#m2#y1", *context, locale);
    ASSERT_NE(date, nullptr) << text;
    EXPECT_EQ(DateSerial(*date), -1) << text;
    EXPECT_EQ(DateDay(*date), -1);
    EXPECT_EQ(DateMonth(*date), -1);
    EXPECT_EQ(DateYear(*date), -1);
    EXPECT_EQ(DateText(*date, locale), "(bad date)");
  }
}

TEST(ParseDate, NamesYearsAndLiterals) {
  const LocaleInfo locale = Locale(kMdy);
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
    auto context = NewDateContext();
    auto date = ParseDate(c.text, c.pattern, *context, locale);
    ASSERT_EQ(date != nullptr, c.parses) << c.pattern << " / " << c.text;
    if (!c.parses) continue;
    EXPECT_EQ(date->day(), c.day) << c.text;
    EXPECT_EQ(date->month(), c.month) << c.text;
    EXPECT_EQ(date->year(), c.year) << c.text;
  }
}

// -------------------------------------------------------------- output --

TEST(DateText, Patterns) {
  const LocaleInfo locale = Locale(kMdy, ',', '-', ';');
  const struct {
    int32_t serial;
    const char* pattern;
    const char* text;
  } cases[] = {
      {2449474, "d5 d2 m5 y1", "Sun 01 May 94"},
      {2449474, "d4& m4 d1& y2", "Su; May 1; 1994"},
      {2449474, "d6 d1 m6 y3", "Sunday 1 May 1994 AD"},
      {2449474, "m1#d1#y2", "5-1-1994"},
      {2449474, "d3|m3|", " 1| 5|"},
      {2449474, "dx mz", "Sunday May"},  // other kinds act as the full name
      {DateToSerial(9, 11, 2000), "y2 y3 yy", "2,000 2,000 AD 2,000 AD"},
      {DateToSerial(9, 11, 2005), "y1 m4 d4", "05 N W"},
      {DateToSerial(1, 3, 0), "y1 y3", "00 0"},
      {2449474, "\\d\\a\\y d1\\", "day 1"},
      {2449474, "", ""},
      {kInvalidSerial, "d5 d2 m5 y1", "(bad date)"},
      {kLastValidSerial + 1, "d1", "(bad date)"},
  };
  for (const auto& c : cases) {
    auto context = NewDateContext();
    auto date = NewDateFromSerial(*context, c.serial);
    date->SetPattern(c.pattern);
    EXPECT_EQ(DateText(*date, locale), c.text) << c.pattern;
  }
}

TEST(DateText, ValueFromSerialUsesTheSerialPattern) {
  auto context = NewDateContext();
  auto date = NewDateFromSerial(*context, 2449474);
  EXPECT_EQ(date->pattern(), "d5 d2 m5 y1");
  EXPECT_EQ(DateText(*date, Locale(kDmy)), "Sun 01 May 94");
}

// -------------------------------------------------- values and context --

TEST(DateValues, TodayComesFromTheContextSource) {
  auto context = NewDateContext([] { return DateParts{1, 5, 1994}; });
  auto today = NewDateFromSerial(*context, 0);
  EXPECT_EQ(DateSerial(*today), 2449474);
  auto noClock = NewDateContext();
  EXPECT_EQ(DateSerial(*NewDateFromSerial(*noClock, 0)), -1);
}

TEST(DateValues, TodayFromDosIsTheDateDosGives) {
  testing::FakeSetup setup;
  setup.today = {1994, 5, 1, 0};
  testing::FakeMachine fake(setup);
  auto context = NewDateContext(TodayFromDos(fake.dos));
  EXPECT_EQ(DateSerial(*NewDateFromSerial(*context, 0)), 2449474);
}

TEST(DateValues, SettingFieldsRecomputesTheSerial) {
  auto context = NewDateContext();
  DateValue date(*context, "d1");
  EXPECT_EQ(date.serial(), -1);
  date.SetDate(1, 5, 1994);
  EXPECT_EQ(date.serial(), 2449474);
  date.SetDay(2);
  EXPECT_EQ(date.serial(), 2449475);
  EXPECT_EQ(date.dayOfWeek(), 1);
  date.SetMonth(2);
  date.SetDay(30);
  EXPECT_EQ(DateSerial(date), -1);
}

TEST(DateValues, ArithmeticResultsAreHeldInTheContext) {
  auto context = NewDateContext();
  auto date = NewDateFromSerial(*context, 2449474);
  NumberValue week(*context, 7);
  NumberValue& later = AddValues(*date, week);
  auto* laterDate = dynamic_cast<DateValue*>(&later);
  ASSERT_NE(laterDate, nullptr);  // a date stays a date
  EXPECT_EQ(DateText(*laterDate, Locale(kMdy)), "Sun 08 May 94");
  NumberValue& half = DivideValues(week, NumberValue(*context, 2));
  EXPECT_EQ(dynamic_cast<DateValue*>(&half), nullptr);
  EXPECT_DOUBLE_EQ(half.Number(), 3.5);
  // Only the whole part of a date's result becomes its serial.
  NumberValue& back = SubtractValues(*date, half);
  EXPECT_EQ(static_cast<DateValue&>(back).serial(), 2449470);
  EXPECT_DOUBLE_EQ(MultiplyValues(week, week).Number(), 49);
  EXPECT_EQ(context->HeldCount(), 4u);
  FreeDateContext(context);
  EXPECT_EQ(context, nullptr);
}

TEST(DateValues, HugeResultsGiveAnInvalidDate) {
  auto context = NewDateContext();
  auto date = NewDateFromSerial(*context, 2449474);
  NumberValue huge(*context, 1e12);
  EXPECT_EQ(static_cast<DateValue&>(MultiplyValues(*date, huge)).serial(), -1);
}

TEST(DateValues, Comparisons) {
  auto context = NewDateContext();
  NumberValue one(*context, 1);
  NumberValue two(*context, 2);
  const struct {
    const char* op;
    bool oneToTwo, twoToTwo;
  } cases[] = {
      {"=", false, true},    {"<>", true, false},  {"<", true, false}, {">", false, false},
      {">=", false, true},   {"=>", false, true},  {"<=", true, true}, {"=<", true, true},
      {" < = ", true, true}, {"<>x", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareValues(one, c.op, two), c.oneToTwo) << c.op;
    EXPECT_EQ(CompareValues(two, c.op, two), c.twoToTwo) << c.op;
  }
}

TEST(DateValues, RunTimeErrorsEndTheProcess) {
  auto context = NewDateContext();
  NumberValue one(*context, 1);
  NumberValue zero(*context, 0);
  EXPECT_EQ(testing::ExitCodeOf([&] { DivideValues(one, zero); }), 200);
  EXPECT_EQ(testing::ExitCodeOf([&] { CompareValues(one, "==", zero); }), 250);
  EXPECT_EQ(testing::ExitCodeOf([&] { CompareValues(one, "", zero); }), 250);
}

// ------------------------------------------------ through the machine --

// The country settings of a DOS that answers with the given country's record.
struct CountryLocale {
  explicit CountryLocale(uint16_t country) : dos(Config(country), fake.console) {
    InitLocale(locale, dos);
  }
  static platform::DosConfig Config(uint16_t country) {
    platform::DosConfig config;
    config.country = *platform::CountryInfo(country);
    return config;
  }
  const LocaleInfo& info() const { return locale.info; }
  testing::FakeMachine fake;
  platform::EmulatedDos dos;
  LocaleState locale;
};

TEST(DatesOnDos, CountrySettingsComeFromDos) {
  CountryLocale germany(49);  // day-month-year, "." groups thousands
  EXPECT_EQ(DatePattern(germany.info(), kNumericDateStyle), "d3#m2#y1");
  auto context = NewDateContext();
  const Text pattern = DatePattern(germany.info(), kNumericDateStyle);
  EXPECT_EQ(ParseDate("1.5.94", pattern, *context, germany.info()), nullptr);
  auto date = ParseDate("1/5/94", pattern, *context, germany.info());
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(DateSerial(*date), 2449474);
  EXPECT_EQ(DateText(*date, germany.info()), " 1.05.94");

  CountryLocale us(1);
  EXPECT_EQ(DatePattern(us.info(), kNumericDateStyle), "m3#d2#y1");
}

}  // namespace
}  // namespace frx
