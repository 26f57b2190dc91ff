/*
 * Converts between code page 437 bytes and Unicode, and changes the case of such bytes. UTF-8
 * input is decoded one code point at a time and looked up in the table of the high bytes; the way
 * back indexes that table and encodes the result. ASCII needs no table. Control bytes have two
 * readings: drawing a glyph gives their picture, while the text conversions keep them as they are.
 * All tables are constant, so calls do not affect one another.
 */
#include "platform/dos/cp437.h"

#include <array>

namespace frx::platform {
namespace {

// Glyphs of the control bytes 00h-1Fh.
constexpr std::array<uint16_t, 32> kLowGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

constexpr uint16_t kDeleteGlyph = 0x2302;  // byte 7Fh

// Glyphs of the bytes 80h-FFh.
constexpr std::array<uint16_t, 128> kHighGlyphs = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// The lower-case letters above 7Fh with a capital in the code page.
struct CasePair {
  uint8_t lower;
  uint8_t upper;
};
// Each byte stands in one pair at most, so the same list serves both directions. An accented
// letter without a capital in the code page, such as 83h, is left out and keeps its value.
constexpr CasePair kCasePairs[] = {
    {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
    {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5},
};

// The code point of the UTF-8 sequence at text[at], moving at past it;
// false for a malformed, overlong or surrogate sequence.
bool NextCodePoint(const std::string& text, size_t& at, uint32_t& code_point) {
  // The caller must make sure that at is inside the text. It moves on even when the sequence turns
  // out to be malformed.
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) {
    code_point = lead;
    return true;
  }
  // The lead byte's range tells how many bytes follow. A stray continuation byte (80h-BFh) or a
  // lead from F8h up gives -1.
  const int continuations = lead >= 0xF8   ? -1
                            : lead >= 0xF0 ? 3
                            : lead >= 0xE0 ? 2
                            : lead >= 0xC0 ? 1
                                           : -1;
  if (continuations < 0) return false;
  // The longer the sequence, the fewer payload bits in its lead: the mask is 1Fh, 0Fh or 07h for
  // one, two or three continuations. For C3h A9h the lead leaves 3, and 3 << 6 | 29h is E9h, e
  // acute.
  code_point = lead & (0x3Fu >> continuations);
  for (int i = 0; i < continuations; ++i) {
    if (at >= text.size()) return false;
    const auto byte = static_cast<unsigned char>(text[at++]);
    if ((byte & 0xC0) != 0x80) return false;
    code_point = code_point << 6 | (byte & 0x3Fu);
  }
  // The smallest code point that needs each length, indexed by the number of continuations. C0h
  // A9h decodes to 29h, below 80h, and is refused as overlong; EDh A0h 80h decodes to D800h and is
  // refused as a surrogate.
  static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  return code_point >= kLeast[continuations] && code_point <= 0x10FFFF &&
         (code_point < 0xD800 || code_point > 0xDFFF);
}

}  // namespace

uint32_t Cp437CodePoint(uint8_t byte) {
  if (byte < kLowGlyphs.size()) return kLowGlyphs[byte];
  if (byte == 0x7F) return kDeleteGlyph;
  if (byte < 0x80) return byte;
  // The table starts at byte 80h, so 82h reads entry 2, which is 00E9h.
  return kHighGlyphs[byte - 0x80];
}

void AppendUtf8(std::string& text, uint32_t code_point) {
  if (code_point < 0x80) {
    text += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    // Two bytes carry 5 and 6 bits: for E9h the first is C0h | 3 = C3h and the second 80h | 29h =
    // A9h. The longer forms below split the value the same way, six bits to each following byte.
    text += static_cast<char>(0xC0 | (code_point >> 6));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    text += static_cast<char>(0xE0 | (code_point >> 12));
    text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (code_point >> 18));
    text += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

void AppendCp437Glyph(std::string& text, uint8_t byte) { AppendUtf8(text, Cp437CodePoint(byte)); }

int Cp437FromCodePoint(uint32_t code_point) {
  // Control codes pass here too, so a line feed remains 0Ah.
  if (code_point < 0x80) return static_cast<int>(code_point);
  for (size_t i = 0; i < kHighGlyphs.size(); ++i) {
    if (kHighGlyphs[i] == code_point) return static_cast<int>(0x80 + i);
  }
  return -1;
}

bool Cp437FromUtf8(const std::string& utf8, std::string& text) {
  // The two arguments must be different strings, since this would empty the source as well. After
  // a failure text holds what was converted before the offending character.
  text.clear();
  for (size_t at = 0; at < utf8.size();) {
    uint32_t code_point = 0;
    if (!NextCodePoint(utf8, at, code_point)) return false;
    const int byte = Cp437FromCodePoint(code_point);
    if (byte < 0) return false;
    text += static_cast<char>(byte);
  }
  return true;
}

std::string Utf8FromCp437(const std::string& text) {
  std::string utf8;
  // The loop variable is unsigned because a signed char would make the bytes from 80h up negative,
  // and they would pass the ASCII test below.
  for (unsigned char byte : text) {
    if (byte < 0x80) {
      // Control bytes are copied and not drawn, so line ends and tabs survive the conversion.
      utf8 += static_cast<char>(byte);
    } else {
      AppendCp437Glyph(utf8, byte);
    }
  }
  return utf8;
}

uint8_t UpperCp437(uint8_t byte) {
  if (byte >= 'a' && byte <= 'z') return static_cast<uint8_t>(byte - 'a' + 'A');
  for (const CasePair& pair : kCasePairs) {
    if (pair.lower == byte) return pair.upper;
  }
  return byte;
}

uint8_t LowerCp437(uint8_t byte) {
  if (byte >= 'A' && byte <= 'Z') return static_cast<uint8_t>(byte - 'A' + 'a');
  for (const CasePair& pair : kCasePairs) {
    if (pair.upper == byte) return pair.lower;
  }
  return byte;
}

}  // namespace frx::platform
