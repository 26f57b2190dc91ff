// Code page 437, the PC's character set, against Unicode: the glyph drawn
// for each byte and the byte typed for a Unicode character.
#pragma once

#include <cstdint>
#include <string>

namespace frx::platform {

// The Unicode code point of the glyph the PC shows for the byte (0 shows as
// a blank, the other control bytes as their pictures).
uint32_t Cp437CodePoint(uint8_t byte);

// Appends the byte's glyph to text in UTF-8.
void AppendCp437Glyph(std::string& text, uint8_t byte);

// The byte whose glyph is the code point, or -1 when code page 437 has none.
// ASCII maps to itself.
int Cp437FromCodePoint(uint32_t code_point);

// Appends the code point to text in UTF-8.
void AppendUtf8(std::string& text, uint32_t code_point);

// UTF-8 text as code page 437 bytes; false when the text is no valid UTF-8
// or holds a character code page 437 lacks.
bool Cp437FromUtf8(const std::string& utf8, std::string& text);

// Code page 437 text in UTF-8: ASCII as it is, bytes 80h-FFh as their glyphs.
std::string Utf8FromCp437(const std::string& text);

// The upper-case letter of a code page 437 byte: a-z and the accented
// letters whose capital the code page holds (e acute 82h gives 90h); every
// other byte is its own.
uint8_t UpperCp437(uint8_t byte);
// The lower-case letter, the other way round.
uint8_t LowerCp437(uint8_t byte);

}  // namespace frx::platform
