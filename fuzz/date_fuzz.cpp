// The date parser: a text read against a pattern under arbitrary country
// settings, and the parsed date's fields.
//
// Input parts: the text; the pattern (empty: the country's pattern of the
// style); the settings bytes: date order, thousands, date, list and decimal
// separators, style.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_parts.h"
#include "support/dates.h"

namespace {

enum Setting { kOrder, kThousands, kDateSep, kListSep, kDecimal, kStyle };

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
  auto date = frx::ParseDate(parts[0], pattern, locale);
  if (date) {
    frx::DateDay(*date);
    frx::DateMonth(*date);
    frx::DateYear(*date);
  }
  return 0;
}
