// The country information record of DOS function 38h: the 34-byte record
// of DOS 3 and later, and the shorter one DOS 2 fills in its place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace frx::platform {

using CountryRecord = std::array<uint8_t, 34>;

// Offsets and values of the record of DOS 3 and later.
namespace country_record {
constexpr size_t kDateFormat = 0x00;  // word: 0 MDY, 1 DMY, 2 YMD
// ASCIZ in a field of five bytes (02h-06h): a symbol of up to four
// characters and its zero; a reader takes at most the whole field.
constexpr size_t kCurrencySymbol = 0x02;
constexpr size_t kCurrencySymbolField = 5;
constexpr size_t kThousandsSeparator = 0x07;  // ASCIZ, one character
constexpr size_t kDecimalSeparator = 0x09;
constexpr size_t kDateSeparator = 0x0B;
constexpr size_t kTimeSeparator = 0x0D;
constexpr size_t kCurrencyFormat = 0x0F;  // bit 0 symbol after, 1 space, 2 replaces decimal
constexpr size_t kCurrencyDigits = 0x10;
constexpr size_t kTimeFormat = 0x11;     // bit 0: 24-hour clock
constexpr size_t kCaseMap = 0x12;        // far pointer
constexpr size_t kListSeparator = 0x16;  // ASCIZ, one character

constexpr uint16_t kMonthDayYear = 0;
constexpr uint16_t kDayMonthYear = 1;
constexpr uint16_t kYearMonthDay = 2;

constexpr uint8_t kSymbolAfter = 0x01;
constexpr uint8_t kSymbolSpace = 0x02;
constexpr uint8_t kSymbolReplacesDecimal = 0x04;
constexpr uint8_t kClock24 = 0x01;
}  // namespace country_record

// Offsets of the short record of DOS 2: the date format, then three ASCIZ
// fields of two bytes (a one-character currency symbol, the thousands and
// the decimal separator).
namespace short_country_record {
constexpr size_t kDateFormat = 0x00;
constexpr size_t kCurrencySymbol = 0x02;
constexpr size_t kCurrencySymbolField = 2;
constexpr size_t kThousandsSeparator = 0x04;
constexpr size_t kDecimalSeparator = 0x06;
}  // namespace short_country_record

}  // namespace frx::platform
