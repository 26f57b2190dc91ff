/*
 * Turns a constant table of national conventions into the byte record that DOS programs read. A
 * lookup by country code finds a row and lays it out as a fresh record, so a caller may change its
 * copy freely. A host locale reaches the same rows by territory and yields the code to look up.
 * Nothing here changes after start-up, so the functions can be called in any order.
 */
#include "platform/dos/country_table.h"

#include <algorithm>
#include <cctype>

#include "platform/byte_order.h"

namespace frx::platform {
namespace {

namespace cr = country_record;

// Code page 437 currency glyphs.
constexpr char kPound[] = "\x9C";
constexpr char kYen[] = "\x9D";
constexpr char kPeseta[] = "\x9E";
// The ruble's abbreviation in Latin letters that look as the Cyrillic ones
// of code page 866 do; the console draws code page 437.
constexpr char kRuble[] = "p.";

struct CountryEntry {
  uint16_t code;
  const char* territories;  // ISO territory codes of host locales, blank-separated
  uint16_t dateFormat;
  const char* currency;
  char thousands;
  char decimal;
  char dateSeparator;
  char timeSeparator;
  uint8_t currencyFormat;
  uint8_t currencyDigits;
  uint8_t timeFormat;
  char listSeparator;
};

// Values of the record's currency-format byte. The two bits are independent: kBeforeSpace is 2,
// and kAfterSpace joins both bits to 3.
constexpr uint8_t kBefore = 0;
constexpr uint8_t kBeforeSpace = cr::kSymbolSpace;
constexpr uint8_t kAfterSpace = cr::kSymbolAfter | cr::kSymbolSpace;
constexpr uint8_t k12Hour = 0;
constexpr uint8_t k24Hour = cr::kClock24;

// Both lookups take the first row that matches, so a code or territory repeated further down would
// have no effect. Territories must be upper-case here, because the locale's territory is
// upper-cased before the comparison. One row can serve several: "DE AT" gives 49 for Germany and
// Austria alike.
constexpr CountryEntry kCountries[] = {
    {1, "US", cr::kMonthDayYear, "$", ',', '.', '-', ':', kBefore, 2, k12Hour, ','},
    {7, "RU", cr::kDayMonthYear, kRuble, ' ', ',', '.', ':', kAfterSpace, 2, k24Hour, ';'},
    {31, "NL", cr::kDayMonthYear, "f", '.', ',', '-', ':', kBeforeSpace, 2, k24Hour, ';'},
    {32, "BE", cr::kDayMonthYear, "F", '.', ',', '/', ':', kAfterSpace, 2, k24Hour, ';'},
    {33, "FR", cr::kDayMonthYear, "F", ' ', ',', '.', ':', kAfterSpace, 2, k24Hour, ';'},
    {34, "ES", cr::kDayMonthYear, kPeseta, '.', ',', '/', ':', kAfterSpace, 2, k24Hour, ';'},
    {39, "IT", cr::kDayMonthYear, "L.", '.', ',', '/', '.', kBeforeSpace, 0, k24Hour, ';'},
    {41, "CH", cr::kDayMonthYear, "Fr", '\'', '.', '.', '.', kBeforeSpace, 2, k24Hour, ';'},
    {44, "GB", cr::kDayMonthYear, kPound, ',', '.', '/', ':', kBefore, 2, k24Hour, ','},
    {45, "DK", cr::kDayMonthYear, "kr", '.', ',', '-', '.', kBeforeSpace, 2, k24Hour, ';'},
    {46, "SE", cr::kYearMonthDay, "Kr", '.', ',', '-', '.', kAfterSpace, 2, k24Hour, ';'},
    {49, "DE AT", cr::kDayMonthYear, "DM", '.', ',', '.', ':', kAfterSpace, 2, k24Hour, ';'},
    {61, "AU NZ", cr::kDayMonthYear, "$", ',', '.', '-', ':', kBefore, 2, k12Hour, ','},
    {81, "JP", cr::kYearMonthDay, kYen, ',', '.', '-', ':', kBefore, 0, k24Hour, ','},
    {358, "FI", cr::kDayMonthYear, "mk", ' ', ',', '.', '.', kAfterSpace, 2, k24Hour, ';'},
};

// Writes text and its terminating zero (the record starts zeroed).
void PutAsciz(CountryRecord& record, size_t offset, const std::string& text) {
  // There is no length check, so the caller must pass text shorter than the field; the byte after
  // it has to remain 0.
  std::copy(text.begin(), text.end(), record.begin() + offset);
}

CountryRecord Encode(const CountryEntry& c) {
  // The empty braces zero the whole record, and every terminator below depends on that.
  CountryRecord record{};
  Put16(record.data() + cr::kDateFormat, c.dateFormat);
  // Cut to one byte less than the field, so that a long symbol still leaves room for its zero.
  PutAsciz(record, cr::kCurrencySymbol,
           std::string(c.currency).substr(0, cr::kCurrencySymbolField - 1));
  PutAsciz(record, cr::kThousandsSeparator, std::string(1, c.thousands));
  PutAsciz(record, cr::kDecimalSeparator, std::string(1, c.decimal));
  PutAsciz(record, cr::kDateSeparator, std::string(1, c.dateSeparator));
  PutAsciz(record, cr::kTimeSeparator, std::string(1, c.timeSeparator));
  record[cr::kCurrencyFormat] = c.currencyFormat;
  record[cr::kCurrencyDigits] = c.currencyDigits;
  record[cr::kTimeFormat] = c.timeFormat;
  // The case-map routine's far pointer stays 0: no routine is offered.
  PutAsciz(record, cr::kListSeparator, std::string(1, c.listSeparator));
  return record;
}

// The blanks added around both strings make this a whole-word search: "AT" is found in " DE AT ",
// while "A" is not.
bool HasTerritory(const CountryEntry& c, const std::string& territory) {
  std::string list = std::string(" ") + c.territories + " ";
  return list.find(" " + territory + " ") != std::string::npos;
}

}  // namespace

std::optional<CountryRecord> CountryInfo(uint16_t country_code) {
  for (const auto& c : kCountries) {
    if (c.code == country_code) return Encode(c);
  }
  return std::nullopt;
}

std::vector<uint16_t> KnownCountries() {
  std::vector<uint16_t> codes;
  for (const auto& c : kCountries) codes.push_back(c.code);
  // Keeps the promised order even if a new row is added out of sequence.
  std::sort(codes.begin(), codes.end());
  return codes;
}

std::optional<uint16_t> CountryFromLocale(const std::string& locale) {
  // language[_TERRITORY][.codeset][@modifier]
  size_t underscore = locale.find('_');
  if (underscore == std::string::npos) return std::nullopt;
  // Without a codeset or modifier end is npos; the length computed from it is then huge, and
  // substr stops at the end of the text. For "de_DE.utf8" the underscore is at 2 and end is 5,
  // which leaves the two letters "DE".
  size_t end = locale.find_first_of(".@", underscore + 1);
  std::string territory = locale.substr(underscore + 1, end - underscore - 1);
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& ch : territory) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (territory.empty()) return std::nullopt;
  for (const auto& c : kCountries) {
    if (HasTerritory(c, territory)) return c.code;
  }
  return std::nullopt;
}

}  // namespace frx::platform
