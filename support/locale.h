// The country settings the program formats and reads numbers and dates
// with, read from DOS once.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos.h"

namespace frx {

struct LocaleInfo {
  uint16_t dateOrder = 0;  // 0 MDY, 1 DMY, 2 YMD
  char dateSeparator = 0;
  std::string currencySymbol;
  uint8_t currencyFormat = 0;
  char thousandsSeparator = 0;
  char decimalSeparator = 0;
  char listSeparator = 0;
};

// LocaleInfo with its once-only flag.
struct LocaleState {
  LocaleInfo info;
  bool filled = false;
};

// Fills the settings from the country information of DOS, in the record
// layout of the true DOS version; every later call does nothing. When DOS
// gives no record, everything stays zero.
void InitLocale(LocaleState& locale, platform::Dos& dos);

}  // namespace frx
