/*
 * Checks the country records byte by byte and the mapping from locales to country codes. One test
 * compares chosen countries with literal values, a second holds every known country to rules of
 * form, and a third runs locale names through the territory lookup. The second takes its codes
 * from KnownCountries, so a new table row is covered without a change here.
 */
#include "platform/dos/country_table.h"

#include <gtest/gtest.h>

#include <cstring>

namespace frx::platform {
namespace {

namespace cr = country_record;

// Reads up to the first zero byte, so a field that lacks its terminator shows up as a longer
// string.
std::string Asciz(const CountryRecord& r, size_t offset) {
  return std::string(reinterpret_cast<const char*>(r.data() + offset));
}

TEST(CountryInfo, RecordsHoldTheCountrysConventions) {
  // Formats are written as plain numbers, not as the cr constants, so that a changed constant
  // fails the test. Date format 0 is month first, 1 day first and 2 year first.
  const struct {
    uint16_t code;
    uint16_t dateFormat;
    const char* currency;
    const char* thousands;
    const char* decimal;
    const char* date;
    const char* time;
    uint8_t currencyFormat;
    uint8_t digits;
    uint8_t timeFormat;
    const char* list;
  } cases[] = {
      {1, 0, "$", ",", ".", "-", ":", 0, 2, 0, ","},
      {31, 1, "f", ".", ",", "-", ":", 2, 2, 1, ";"},
      {33, 1, "F", " ", ",", ".", ":", 3, 2, 1, ";"},
      {44, 1, "\x9C", ",", ".", "/", ":", 0, 2, 1, ","},
      {49, 1, "DM", ".", ",", ".", ":", 3, 2, 1, ";"},
      {81, 2, "\x9D", ",", ".", "-", ":", 0, 0, 1, ","},
  };
  for (const auto& c : cases) {
    auto record = CountryInfo(c.code);
    // Must be an ASSERT: the next line dereferences the optional.
    ASSERT_TRUE(record) << c.code;
    const CountryRecord& r = *record;
    // The date format is a 16-bit value at the start of the record, low byte first.
    EXPECT_EQ(r[0] | r[1] << 8, c.dateFormat) << c.code;
    EXPECT_EQ(Asciz(r, cr::kCurrencySymbol), c.currency) << c.code;
    EXPECT_EQ(Asciz(r, cr::kThousandsSeparator), c.thousands) << c.code;
    EXPECT_EQ(Asciz(r, cr::kDecimalSeparator), c.decimal) << c.code;
    EXPECT_EQ(Asciz(r, cr::kDateSeparator), c.date) << c.code;
    EXPECT_EQ(Asciz(r, cr::kTimeSeparator), c.time) << c.code;
    EXPECT_EQ(r[cr::kCurrencyFormat], c.currencyFormat) << c.code;
    EXPECT_EQ(r[cr::kCurrencyDigits], c.digits) << c.code;
    EXPECT_EQ(r[cr::kTimeFormat], c.timeFormat) << c.code;
    EXPECT_EQ(Asciz(r, cr::kListSeparator), c.list) << c.code;
  }
}

TEST(CountryInfo, EveryRecordIsWellFormed) {
  for (uint16_t code : KnownCountries()) {
    CountryRecord r = *CountryInfo(code);
    EXPECT_LE(r[cr::kDateFormat] | r[cr::kDateFormat + 1] << 8, 2) << code;
    // A zero in the field's last byte shows that the symbol ends inside its field.
    EXPECT_EQ(r[cr::kCurrencySymbol + cr::kCurrencySymbolField - 1], 0) << code;
    for (size_t offset : {cr::kThousandsSeparator, cr::kDecimalSeparator, cr::kDateSeparator,
                          cr::kTimeSeparator, cr::kListSeparator}) {
      // A separator is exactly one character followed by its zero.
      EXPECT_NE(r[offset], 0) << code << " at " << offset;
      EXPECT_EQ(r[offset + 1], 0) << code << " at " << offset;
    }
    // With equal separators a number such as 1.234 could be read two ways.
    EXPECT_NE(r[cr::kThousandsSeparator], r[cr::kDecimalSeparator]) << code;
    EXPECT_LE(r[cr::kCurrencyFormat], 7) << code;
    for (size_t i = cr::kCaseMap; i < cr::kCaseMap + 4; ++i) EXPECT_EQ(r[i], 0) << code;
  }
  EXPECT_FALSE(CountryInfo(999));
}

TEST(CountryFromLocale, MapsByTerritory) {
  const struct {
    const char* locale;
    int country;  // 0: no mapping
  } cases[] = {
      {"en_US.UTF-8", 1},  {"nl_NL", 31},      {"fr_FR.UTF-8@euro", 33},
      {"en_GB", 44},       {"de_DE.utf8", 49}, {"de_at", 49},
      {"ja_JP.eucJP", 81}, {"C", 0},           {"POSIX", 0},
      {"pt_BR", 0},        {"de", 0},          {"_", 0},
  };
  for (const auto& c : cases) {
    auto country = CountryFromLocale(c.locale);
    // An empty result becomes 0, which is free to mean "no mapping" because no row has code 0.
    EXPECT_EQ(country.value_or(0), c.country) << c.locale;
  }
}

}  // namespace
}  // namespace frx::platform
