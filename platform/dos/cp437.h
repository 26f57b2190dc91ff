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

}  // namespace frx::platform
