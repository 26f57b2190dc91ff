// The message formatter: placeholders and escapes expanded into one line,
// written with one DOS call through the output that holds the country
// settings; number pictures.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "support/locale.h"

namespace frx {

// One 4-byte argument slot. A text slot holds a reference (nullptr is the
// empty text); number and character slots hold the value.
struct ArgSlot {
  ArgSlot() = default;
  ArgSlot(const std::string& text) : text(&text) {}                  // NOLINT: implicit by design
  ArgSlot(const std::string* text) : text(text) {}                   // NOLINT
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

// Where messages go: the DOS handles, and the country settings that
// messages are formatted with.
struct Output {
  explicit Output(platform::Dos& d) : dos(d) {}
  // The country settings, read from DOS on the first call.
  const LocaleInfo& Locale();

  platform::Dos& dos;
  LocaleState locale;
};

// The format with its placeholders and escapes expanded, cut to capacity
// (at most 255) characters.
std::string FormatText(const LocaleInfo& locale, size_t capacity, const std::string& format,
                       const ArgList& args);
// Formats a message and writes it to the handle with one DOS call (none for
// an empty message).
void WriteFormatted(Output& output, uint16_t handle, const std::string& format,
                    const ArgList& args = NoArgs);
// WriteFormatted to standard output.
void WriteHelpLine(Output& output, const std::string& format, const ArgList& args = NoArgs);
// A number through a picture: "," groups thousands, "$" adds the currency
// symbol, "(" puts a negative value in parentheses, "." sets the decimals.
std::string FormatReal(const LocaleInfo& locale, const std::string& picture, double value);

}  // namespace frx
