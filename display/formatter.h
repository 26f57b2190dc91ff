// The message formatter: placeholders and escapes expanded into one line,
// written with one DOS call; country settings; number pictures.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace frx {

struct Run;

// One 4-byte argument slot. A text slot holds a reference (nullptr is the
// empty text); number and character slots hold the value.
struct ArgSlot {
  ArgSlot() = default;
  ArgSlot(const std::string& text) : text(&text) {}  // NOLINT: implicit by design
  ArgSlot(const std::string* text) : text(text) {}   // NOLINT
  ArgSlot(int32_t number) : value(static_cast<uint32_t>(number)) {}  // NOLINT
  ArgSlot(uint32_t number) : value(number) {}                        // NOLINT
  ArgSlot(char c) : value(static_cast<uint8_t>(c)) {}                // NOLINT

  const std::string* text = nullptr;
  uint32_t value = 0;
};

// The argument record of a message: slots indexed from 0. A slot beyond the
// end reads as an empty slot.
class ArgList {
 public:
  ArgList() = default;
  ArgList(std::initializer_list<ArgSlot> slots) : slots_(slots) {}
  const ArgSlot& operator[](size_t index) const;
  size_t size() const { return slots_.size(); }

 private:
  std::vector<ArgSlot> slots_;
};

// The shared record of one empty slot.
extern const ArgList NoArgs;

// Country settings.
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

void InitLocale(Run& run);
std::string FormatText(Run& run, size_t capacity, const std::string& format, const ArgList& args);
void WriteFormatted(Run& run, uint16_t handle, const std::string& format,
                    const ArgList& args = NoArgs);
void WriteHelpLine(Run& run, const std::string& format, const ArgList& args = NoArgs);
std::string FormatInteger(Run& run, const std::string& picture, int32_t value);
std::string FormatReal(Run& run, const std::string& picture, double value);

}  // namespace frx
