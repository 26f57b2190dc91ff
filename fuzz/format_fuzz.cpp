// The message formatter: a format with arbitrary placeholders and escapes
// over arbitrary arguments and country settings, and the same text as a
// number picture.
//
// Input parts: the format; the settings bytes: capacity, thousands,
// decimal and list separators, currency format, then the currency symbol;
// then the arguments, each a text, or a number when it starts with "#"
// (the rest read as decimal digits).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/formatter.h"
#include "fuzz/fuzz_parts.h"

namespace {

constexpr size_t kArgs = 6;
enum Setting { kCapacity, kThousands, kDecimal, kListSep, kCurrencyFormat, kSymbol };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using frx::fuzz::ByteAt;
  std::vector<std::string> parts = frx::fuzz::SplitParts(data, size, 2 + kArgs);
  const std::string& settings = parts[1];
  frx::LocaleInfo locale;
  locale.thousandsSeparator = static_cast<char>(ByteAt(settings, kThousands));
  locale.decimalSeparator = static_cast<char>(ByteAt(settings, kDecimal));
  locale.listSeparator = static_cast<char>(ByteAt(settings, kListSep));
  locale.currencyFormat = ByteAt(settings, kCurrencyFormat);
  if (settings.size() > kSymbol) locale.currencySymbol = settings.substr(kSymbol);

  std::vector<frx::ArgSlot> slots;  // kArgs of them
  double real = 0;
  for (size_t i = 0; i < kArgs; ++i) {
    const std::string& arg = parts[2 + i];
    if (!arg.empty() && arg[0] == '#') {
      slots.emplace_back(static_cast<uint32_t>(std::strtoul(arg.c_str() + 1, nullptr, 10)));
      if (i == 0) real = std::strtod(arg.c_str() + 1, nullptr);
    } else {
      slots.emplace_back(&arg);
    }
  }
  const frx::ArgList args{slots[0], slots[1], slots[2], slots[3], slots[4], slots[5]};
  frx::FormatText(locale, ByteAt(settings, kCapacity), parts[0], args);
  frx::FormatReal(locale, parts[0], real);
  return 0;
}
