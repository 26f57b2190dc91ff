// The date parser: a text read against a pattern under arbitrary country
// settings, and the date written back out by its pattern and moved by a
// number of days.
//
// Input parts: the text; the pattern (empty: the country's pattern of the
// style); the settings bytes: date order, thousands, date, list and decimal
// separators, style, then the day count (2 bytes).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_parts.h"
#include "support/dates.h"

namespace {

enum Setting { kOrder, kThousands, kDateSep, kListSep, kDecimal, kStyle, kDaysLow, kDaysHigh };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using frx::fuzz::ByteAt;
  std::vector<std::string> parts = frx::fuzz::SplitParts(data, size, 3);
  const std::string& settings = parts[2];
  frx::LocaleInfo locale;
  locale.dateOrder = ByteAt(settings, kOrder);
  locale.thousandsSeparator = static_cast<char>(ByteAt(settings, kThousands));
  locale.dateSeparator = static_cast<char>(ByteAt(settings, kDateSep));
  locale.listSeparator = static_cast<char>(ByteAt(settings, kListSep));
  locale.decimalSeparator = static_cast<char>(ByteAt(settings, kDecimal));
  frx::Text pattern = parts[1];
  if (pattern.empty()) pattern = frx::DatePattern(locale, ByteAt(settings, kStyle));
  auto context = frx::NewDateContext([] { return frx::DateParts{15, 6, 1995}; });
  auto date = frx::ParseDate(parts[0], pattern, *context, locale);
  if (date) {
    frx::DateText(*date, locale);
    int16_t days =
        static_cast<int16_t>(ByteAt(settings, kDaysLow) | ByteAt(settings, kDaysHigh) << 8);
    frx::NumberValue offset(*context, days);
    frx::NumberValue& moved = frx::AddValues(*date, offset);
    frx::CompareValues(*date, "<=", moved);
    frx::DateText(static_cast<frx::DateValue&>(moved), locale);
  }
  frx::FreeDateContext(context);
  return 0;
}
