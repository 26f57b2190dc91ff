/*
 * Fills the locale settings from the DOS country record, with the record layout chosen by DOS
 * version and fixed separators where the short layout has none. The filled flag is raised before
 * DOS is asked, so a failed query is not tried again. Text fields are copied up to their zero
 * byte, single characters are taken straight from their offsets.
 */
#include "support/locale.h"

#include "platform/byte_order.h"
#include "platform/country_record.h"
#include "support/dos_services.h"

namespace frx {

namespace {

namespace cr = platform::country_record;
namespace sr = platform::short_country_record;

// What the short record of DOS 2 does not hold.
constexpr char kShortListSeparator = ',';
constexpr char kShortDateSeparator = '-';

// A zero-terminated text of at most max characters at offset.
std::string Asciz(const platform::CountryRecord& record, size_t offset, size_t max) {
  // The second bound stops at the end of the record, so a field without a zero byte cannot read
  // past it.
  std::string text;
  for (size_t i = offset; i < offset + max && i < record.size() && record[i] != 0; ++i)
    text += static_cast<char>(record[i]);
  return text;
}

}  // namespace

void InitLocale(LocaleState& locale, platform::Dos& dos) {
  if (locale.filled) return;
  locale.filled = true;
  platform::CountryRecord record{};
  LocaleInfo& info = locale.info;
  if (!dos.GetCountryInfo(record)) return;  // everything stays zero
  // Read ahead of the version split, since the same offset serves both layouts.
  info.dateOrder = platform::Get16(record.data() + cr::kDateFormat);
  if (DosVersion(dos) < kDosVersion3) {
    info.currencySymbol = Asciz(record, sr::kCurrencySymbol, sr::kCurrencySymbolField);
    info.thousandsSeparator = static_cast<char>(record[sr::kThousandsSeparator]);
    info.decimalSeparator = static_cast<char>(record[sr::kDecimalSeparator]);
    info.dateSeparator = kShortDateSeparator;
    info.currencyFormat = 0;
    info.listSeparator = kShortListSeparator;
  } else {
    info.currencySymbol = Asciz(record, cr::kCurrencySymbol, cr::kCurrencySymbolField);
    info.thousandsSeparator = static_cast<char>(record[cr::kThousandsSeparator]);
    info.decimalSeparator = static_cast<char>(record[cr::kDecimalSeparator]);
    info.dateSeparator = static_cast<char>(record[cr::kDateSeparator]);
    info.currencyFormat = record[cr::kCurrencyFormat];
    info.listSeparator = static_cast<char>(record[cr::kListSeparator]);
  }
  // Only the longer layout can arrive here with zero, as the short one has just stored a comma.
  if (info.listSeparator == 0) info.listSeparator = info.thousandsSeparator;
}

}  // namespace frx
