// The DOS country information of function 38h, built from a table of the
// countries the layer knows, and the mapping from a host locale name to a
// DOS country code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace frx::platform {

// Offsets and values of the 34-byte country record (DOS 3 and later).
namespace country_record {
constexpr size_t kDateFormat = 0x00;          // word: 0 MDY, 1 DMY, 2 YMD
constexpr size_t kCurrencySymbol = 0x02;      // ASCIZ, up to 4 characters
constexpr size_t kThousandsSeparator = 0x07;  // ASCIZ, one character
constexpr size_t kDecimalSeparator = 0x09;
constexpr size_t kDateSeparator = 0x0B;
constexpr size_t kTimeSeparator = 0x0D;
constexpr size_t kCurrencyFormat = 0x0F;  // bit 0 symbol after, 1 space, 2 replaces decimal
constexpr size_t kCurrencyDigits = 0x10;
constexpr size_t kTimeFormat = 0x11;     // bit 0: 24-hour clock
constexpr size_t kCaseMap = 0x12;        // far pointer
constexpr size_t kListSeparator = 0x16;  // ASCIZ, one character
constexpr size_t kCurrencySymbolMax = 4;

constexpr uint16_t kMonthDayYear = 0;
constexpr uint16_t kDayMonthYear = 1;
constexpr uint16_t kYearMonthDay = 2;

constexpr uint8_t kSymbolAfter = 0x01;
constexpr uint8_t kSymbolSpace = 0x02;
constexpr uint8_t kSymbolReplacesDecimal = 0x04;
constexpr uint8_t kClock24 = 0x01;
}  // namespace country_record

// The record for a DOS country code; nullopt for a code not in the table.
std::optional<CountryRecord> CountryInfo(uint16_t country_code);

// The country codes of the table, ascending.
std::vector<uint16_t> KnownCountries();

// The DOS country code of a host locale name such as "de_DE.UTF-8" (by its
// territory); nullopt when it does not map (including "C" and "POSIX").
std::optional<uint16_t> CountryFromLocale(const std::string& locale);

}  // namespace frx::platform
