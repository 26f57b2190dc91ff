/*
 * Expands message formats into one line of at most 255 characters and turns numbers into text
 * through pictures. FormatText walks the format once: escapes are looked up, plain characters
 * copied, and each placeholder read into a Placeholder, turned into text by SlotText and padded
 * into a Line, which drops whatever exceeds its capacity. WriteFormatted fetches the country
 * settings through Output::Locale and sends the result in a single write. FormatReal works apart
 * from this, building digits first, then grouping, currency and sign.
 */
#include "display/formatter.h"

#include <cstdio>
#include <limits>

#include "support/text.h"

namespace frx {

namespace {

constexpr size_t kLineCapacity = 255;

// Appends to a destination that holds at most capacity characters.
class Line {
 public:
  explicit Line(size_t capacity) : capacity_(capacity) {}
  void Append(const std::string& text) {
    // Cuts the text to the room left instead of refusing it: with capacity 5 and "abc" held,
    // "abcdef" adds "ab".
    if (text_.size() < capacity_) text_.append(text, 0, capacity_ - text_.size());
  }
  void Append(char c) {
    if (text_.size() < capacity_) text_ += c;
  }
  // Appends count copies of c (never more than the room left).
  void Fill(char c, size_t count) {
    // The subtraction cannot wrap, because no method lets text_ grow past capacity_.
    size_t room = capacity_ - text_.size();
    text_.append(count < room ? count : room, c);
  }
  const std::string& text() const { return text_; }

 private:
  size_t capacity_;
  std::string text_;
};

struct Escape {
  char letter;
  const char* text;
};

// The escapes with a fixed meaning; \c, \d and \l come from the country.
constexpr Escape kEscapes[] = {
    {'n', "\r\n"}, {'r', "\r"},   {'b', "\b"},  {'g', "\a"}, {'t', "\t"},
    {'f', "\f"},   {'e', "\x1b"}, {'\\', "\\"}, {'%', "%"},
};

// What a backslash escape stands for; false for an unknown letter.
bool EscapeText(const LocaleInfo& locale, char letter, std::string& out) {
  // The match is case-sensitive, so \N is unknown although \n is a line end.
  for (const Escape& escape : kEscapes) {
    if (escape.letter != letter) continue;
    out = escape.text;
    return true;
  }
  if (letter == 'c') {
    out = std::string(1, locale.thousandsSeparator);
  } else if (letter == 'd') {
    out = std::string(1, locale.decimalSeparator);
  } else if (letter == 'l') {
    out = std::string(1, locale.listSeparator);
  } else {
    return false;
  }
  return true;
}

// Fills eight digits from the right, then strips the leading zeros: 255 becomes "000000FF" and
// then "FF". Zero is left as empty text, which is why a width is needed to show it, as in %*4x
// giving "0000".
std::string HexText(uint32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4) text[i] = kDigits[value & 0xF];
  return StripLeading(text, '0');
}

// A placeholder after its "%", as far as it was read.
struct Placeholder {
  char flag = 0;  // '-', '+', '*' or none
  bool hasWidth = false;
  // The minimum field width, or for '#' the index of the slot to go to.
  uint32_t width = 0;
  bool overflow = false;  // the digit text does not fit in 32 bits
  char letter = 0;        // 's', 'd', 'c', 'x' or '#'
};

// The text a letter placeholder makes of its slot, before padding.
std::string SlotText(char letter, const ArgSlot& slot) {
  switch (letter) {
    case 's':
      // A null text reference counts as empty text, so it still gets its padding.
      return slot.text ? *slot.text : std::string();
    case 'd':
      // Slots hold unsigned bits; the cast brings the sign back, so 0xFFFFFFFF prints as -1.
      return std::to_string(static_cast<int32_t>(slot.value));
    case 'c':
      return std::string(1, static_cast<char>(slot.value & 0xFF));
    default:
      return HexText(slot.value);
  }
}

void AppendPadded(Line& line, const Placeholder& ph, const std::string& text) {
  // The width is a minimum: longer text is kept whole. Zero fill goes before the text, sign
  // included, so -5 in %*4d gives "00-5".
  size_t missing = ph.hasWidth && text.size() < ph.width ? ph.width - text.size() : 0;
  char fill = ph.flag == '*' ? '0' : ' ';
  if (ph.flag == '-') {
    line.Append(text);
    line.Fill(fill, missing);
  } else if (ph.flag == '+') {
    line.Fill(fill, missing / 2);
    line.Append(text);
    // An odd blank goes to the right: "ab" in width 5 lacks 3, so 1 stands before it and 2 after.
    line.Fill(fill, missing - missing / 2);
  } else {
    line.Fill(fill, missing);
    line.Append(text);
  }
}

bool IsFlag(char c) { return c == '-' || c == '+' || c == '*'; }
bool IsTerminator(char c) { return c == 's' || c == 'd' || c == 'c' || c == 'x' || c == '#'; }

// Inserts separator before every third digit from the right of digits.
std::string Grouped(const std::string& digits, char separator) {
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // Tests how many digits remain: for 1234567 a separator goes in where 6 and 3 are left, giving
    // 1,234,567. The check on i keeps one from leading the number.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

// The currency symbol placed around s by the country's currency format.
std::string WithCurrency(const LocaleInfo& locale, const std::string& s) {
  const std::string& symbol = locale.currencySymbol;
  switch (locale.currencyFormat) {
    case 0:
      return symbol + s;
    case 1:
      return s + symbol;
    case 2:
      return symbol + " " + s;
    case 3:
    // Format 4 gets here when the number has no decimals; with decimals FormatReal places the
    // symbol itself.
    case 4:
      return s + " " + symbol;
    default:
      return s;
  }
}

std::string WithSign(const std::string& picture, bool negative, const std::string& s) {
  if (!negative) return s;
  if (picture.find('(') != std::string::npos) return "(" + s + ")";
  return "-" + s;
}

bool Has(const std::string& picture, char c) { return picture.find(c) != std::string::npos; }

}  // namespace

const ArgSlot& ArgList::operator[](size_t index) const {
  // Static, so the reference returned for an index past the end stays valid after the call.
  static const ArgSlot kEmpty;
  return index < slots_.size() ? slots_[index] : kEmpty;
}

const ArgList NoArgs{ArgSlot()};

const LocaleInfo& Output::Locale() {
  InitLocale(locale, dos);
  return locale.info;
}

std::string FormatText(const LocaleInfo& locale, size_t capacity, const std::string& format,
                       const ArgList& args) {
  Line line(capacity < kLineCapacity ? capacity : kLineCapacity);
  size_t slot = 0;
  size_t i = 0;
  while (i < format.size()) {
    char c = format[i++];
    if (c == '\\') {
      // A backslash that ends the format has no letter to go with it and is written as it is.
      if (i == format.size()) {
        line.Append('\\');
        break;
      }
      std::string out;
      char letter = format[i++];
      // An unknown escape keeps its backslash, so \q comes out as both characters.
      line.Append(EscapeText(locale, letter, out) ? out : std::string{'\\', letter});
      continue;
    }
    if (c != '%') {
      line.Append(c);
      continue;
    }
    // A placeholder: read up to its terminator or the first offending char.
    Placeholder ph;
    std::string pending;
    bool valid = true;
    while (true) {
      // The format ended inside a placeholder: what was read is written without the percent sign
      // ("abc%12" gives "abc12"), but a lone "%" is kept.
      if (i == format.size()) {
        line.Append(pending.empty() ? std::string("%") : pending);
        return line.text();
      }
      char p = format[i++];
      pending += p;
      // A flag counts only directly after the percent sign; later it is an offending character, so
      // "%5-d" is written as "5-d".
      if (IsFlag(p) && pending.size() == 1) {
        ph.flag = p;
      } else if (p >= '0' && p <= '9') {
        ph.hasWidth = true;
        uint64_t width = uint64_t{ph.width} * 10 + static_cast<uint64_t>(p - '0');
        // The limit is 2147483647. The mark stays set while more digits are read, so a width cut
        // down to 32 bits is not used for padding.
        if (width > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) ph.overflow = true;
        ph.width = static_cast<uint32_t>(width);
      } else if (IsTerminator(p)) {
        ph.letter = p;
        valid = !ph.overflow;
        break;
      } else {
        // The offending character is already in pending and is consumed with it, which is how "%%"
        // yields "%".
        valid = false;
        break;
      }
    }
    if (!valid) {
      line.Append(pending);
    } else if (ph.letter == '#') {
      // Moves to a slot without writing anything, so "%1#%s%0#%s" prints slot 1 and then slot 0.
      // Without digits the width is 0 and so is the slot.
      slot = ph.width;
    } else {
      AppendPadded(line, ph, SlotText(ph.letter, args[slot]));
      ++slot;
    }
  }
  return line.text();
}

void WriteFormatted(Output& output, uint16_t handle, const std::string& format,
                    const ArgList& args) {
  std::string line = FormatText(output.Locale(), kLineCapacity, format, args);
  if (line.empty()) return;  // a write of nothing would truncate a redirected file
  platform::WriteText(output.dos, handle, line);
}

void WriteHelpLine(Output& output, const std::string& format, const ArgList& args) {
  WriteFormatted(output, platform::kStdOut, format, args);
}

std::string FormatReal(const LocaleInfo& locale, const std::string& picture, double value) {
  bool negative = value < 0;
  double magnitude = negative ? -value : value;
  int decimals = 0;
  size_t point = picture.find('.');
  if (point != std::string::npos) {
    // Each character after the point counts as a decimal, less one for the closing parenthesis:
    // "(##.##)" has 3 after the point and gives 2 decimals.
    decimals = static_cast<int>(picture.size() - (point + 1)) - (Has(picture, '(') ? 1 : 0);
    if (decimals < 0) decimals = 0;
  }
  // The first call only measures the text; the second writes it, with one more byte allowed for
  // the terminating zero.
  std::string fixed(static_cast<size_t>(std::snprintf(nullptr, 0, "%.*f", decimals, magnitude)),
                    '\0');
  std::snprintf(&fixed[0], fixed.size() + 1, "%.*f", decimals, magnitude);
  size_t dot = fixed.find('.');
  std::string whole = fixed.substr(0, dot);
  std::string fraction = dot == std::string::npos ? std::string() : fixed.substr(dot + 1);
  char separator = locale.decimalSeparator == '.' || decimals == 0 ? '.' : locale.decimalSeparator;
  // Grouping comes before the currency symbol is added, since Grouped counts every character as a
  // digit.
  if (Has(picture, ',')) whole = Grouped(whole, locale.thousandsSeparator);
  std::string s;
  // In format 4 the symbol takes the place of the decimal separator: 12.5 becomes "12 $ 50".
  if (Has(picture, '$') && locale.currencyFormat == 4 && decimals > 0) {
    s = whole + " " + locale.currencySymbol + " " + fraction;
  } else {
    s = decimals > 0 ? whole + separator + fraction : whole;
    if (Has(picture, '$')) s = WithCurrency(locale, s);
  }
  // The sign goes on last and so stands outside the currency symbol, as in "-$5".
  return Cut(WithSign(picture, negative, s), kMaxText);
}

}  // namespace frx
