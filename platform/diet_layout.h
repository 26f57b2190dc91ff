// The resident file compressor as programs meet it: the answer of its
// installation check and the header at the start of a file it compressed.
// The header's two sizes are packed as the compressor packs them: the
// stored size in 20 bits (a nibble and a word), the data size as a count of
// 16,384-byte units plus a word, added together.
#pragma once

#include <cstddef>
#include <cstdint>

namespace frx::platform::diet {

// BX on every call, and CX in the answer of the installation check.
constexpr uint16_t kSignature = 0x899D;

constexpr char kMagic[] = "dlz";
constexpr size_t kMagicSize = 3;
constexpr size_t kHeaderSize = 11;

constexpr size_t kStoredHigh = 3;  // low nibble: bits 16-19 of the stored size
constexpr size_t kStoredLow = 4;   // word: bits 0-15 of the stored size
constexpr size_t kDataUnits = 8;   // byte: units of kDataUnit bytes
constexpr size_t kDataRest = 9;    // word, added to the units

constexpr uint8_t kStoredHighMask = 0x0F;
constexpr uint32_t kStoredHighUnit = 0x10000;
constexpr uint32_t kDataUnit = 16384;
constexpr uint32_t kMaxStoredSize = 0xFFFFF;
constexpr uint32_t kMaxDataUnits = 0xFF;
constexpr uint32_t kMaxDataSize = kMaxDataUnits * kDataUnit + 0xFFFF;

}  // namespace frx::platform::diet
