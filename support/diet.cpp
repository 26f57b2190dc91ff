/*
 * Detects a resident file compressor, switches its expansion, and works out a compressed file's
 * sizes from its header. DetectDiet has to run first, because the other calls rely on the
 * DietState it fills and leave the compressor alone unless it is marked present. ReadDietSizes
 * holds expansion off while it reads, so that it sees the header as stored and not the expanded
 * data, then finds the magic with the skip-table search and decodes both sizes.
 */
#include "support/diet.h"

#include <cstring>

#include "platform/byte_order.h"
#include "platform/diet_layout.h"
#include "platform/dos_file.h"
#include "support/text_file.h"

namespace frx {
namespace {

namespace layout = platform::diet;

// The switch runs opposite to a bool: 0 is on, so a bool must be mapped and not passed through.
constexpr uint8_t kDietSwitchOn = 0;
constexpr uint8_t kDietSwitchOff = 1;
constexpr uint32_t kHeaderSearchBytes = 128;

// Keeps the compressor's expansion off for its lifetime: switched off when
// made, put back as it was when it ends, and by an exit hook should the
// process end first.
class ExpansionSuspended {
 public:
  ExpansionSuspended(platform::Dos& dos, platform::Runtime& runtime, const DietState& diet)
      : dos_(dos), runtime_(runtime), diet_(diet), previous_(SetDietExpansion(dos, diet, false)) {
    // The hook holds previous by value and refers to dos and diet directly, not through this
    // object; both must outlive it.
    hook_ = runtime.AddExitHook(
        [&dos, diet, previous = previous_] { SetDietExpansion(dos, diet, previous); });
  }
  // Expansion is restored before the hook goes, so there is no moment when it is off with nothing
  // left to restore it.
  ~ExpansionSuspended() {
    SetDietExpansion(dos_, diet_, previous_);
    runtime_.RemoveExitHook(hook_);
  }
  ExpansionSuspended(const ExpansionSuspended&) = delete;
  ExpansionSuspended& operator=(const ExpansionSuspended&) = delete;

 private:
  platform::Dos& dos_;
  platform::Runtime& runtime_;
  const DietState& diet_;
  bool previous_;
  platform::ExitHookId hook_ = 0;
};

// Reads the 11 bytes from where the magic first stands in the file's first
// 128 bytes into header: 0 or the error of the call that failed; found
// tells whether a header was read.
uint16_t ReadHeader(platform::Dos& dos, const std::string& path, uint8_t* header, bool& found) {
  found = false;
  platform::DosFile file;
  if (uint16_t error = platform::DosFile::Open(dos, path, platform::open_mode::kRead, file))
    return error;
  uint8_t start[kHeaderSearchBytes];
  uint32_t got = 0;
  if (uint16_t error = dos.Read(file.handle(), start, kHeaderSearchBytes, got)) return error;
  if (got < layout::kHeaderSize) return 0;
  SkipTable table;
  const std::string magic(layout::kMagic, layout::kMagicSize);
  BuildSkipTable(magic, table);
  const size_t position = FindPattern(start, 1, got, magic, table);
  if (position == 0) return 0;
  uint64_t at = 0;
  // FindPattern counts from 1, so magic at the file's first byte means a seek to 0. The header is
  // read afresh because it may run past the searched bytes: magic at offset 120 needs bytes up to
  // 130.
  if (uint16_t error = dos.Seek(file.handle(), static_cast<int64_t>(position - 1),
                                platform::seek::kFromStart, at))
    return error;
  if (uint16_t error = dos.Read(file.handle(), header, layout::kHeaderSize, got)) return error;
  // A file that ends inside the header is an error, unlike one under 11 bytes, which simply has no
  // header.
  if (got != layout::kHeaderSize) return kDiskReadError;
  found = true;
  return 0;
}

}  // namespace

void DetectDiet(platform::Dos& dos, DietState& diet) {
  diet.DietPresent = false;
  uint16_t ax = 0, cx = 0;
  dos.DietInstallCheck(ax, cx);
  if (cx == layout::kSignature && ax == 0) diet.DietPresent = true;
  // Needs DietPresent settled above, since DietExpansionOn tests it before asking the compressor.
  diet.DietActive = DietExpansionOn(dos, diet);
}

bool DietExpansionOn(platform::Dos& dos, const DietState& diet) {
  return diet.DietPresent && dos.DietGetExpansion() == kDietSwitchOn;
}

bool SetDietExpansion(platform::Dos& dos, const DietState& diet, bool on) {
  if (!diet.DietPresent) return false;
  const bool previous = DietExpansionOn(dos, diet);
  dos.DietSetExpansion(on ? kDietSwitchOn : kDietSwitchOff);
  return previous;
}

DietSizes ReadDietSizes(platform::Dos& dos, platform::Runtime& runtime, const DietState& diet,
                        const std::string& path, int64_t found_size) {
  // Preset to the found size, so each early return below already carries the right answer.
  DietSizes sizes{found_size, found_size, 0};
  if (!diet.DietActive) return sizes;
  // Must stand before the file is opened; it lasts to the end of the function, so every return
  // below restores expansion.
  ExpansionSuspended suspended(dos, runtime, diet);
  uint8_t header[layout::kHeaderSize];
  bool found = false;
  sizes.error = ReadHeader(dos, path, header, found);
  if (!found) return sizes;
  if (std::memcmp(header, layout::kMagic, layout::kMagicSize) != 0) return sizes;
  // Header bytes 12 34 12 after the magic give 2 * 65536 + 1234h = 135732.
  sizes.StoredSize =
      (header[layout::kStoredHigh] & layout::kStoredHighMask) * int64_t{layout::kStoredHighUnit} +
      platform::Get16(header + layout::kStoredLow);
  sizes.DataSize = header[layout::kDataUnits] * int64_t{layout::kDataUnit} +
                   platform::Get16(header + layout::kDataRest);
  return sizes;
}

void BuildSkipTable(const std::string& pattern, SkipTable& table) {
  const size_t length = pattern.size();
  table.fill(static_cast<uint8_t>(length));
  // The last character is left out: its own distance would be 0 and FindPattern would stop
  // advancing. For "dlz" this gives d 2, l 1 and the rest, z included, 3. Distances are bytes, so
  // a pattern must not exceed 255 characters.
  for (size_t i = 0; i + 1 < length; ++i)
    table[static_cast<uint8_t>(pattern[i])] = static_cast<uint8_t>(length - 1 - i);
}

// Compares the pattern's last character first and, on a mismatch, shifts by the table entry of the
// buffer byte found there. For "dlz" in "xxdlzxxx", position 1 has d under the z, so the search
// moves 2 to position 3 and matches.
size_t FindPattern(const uint8_t* buffer, size_t start, size_t length, const std::string& pattern,
                   const SkipTable& table) {
  const size_t size = pattern.size();
  if (size == 0 || start == 0) return 0;
  const auto* text = reinterpret_cast<const uint8_t*>(pattern.data());
  if (size == 1) {
    for (size_t at = start; at <= length; ++at)
      if (buffer[at - 1] == text[0]) return at;
    return 0;
  }
  const uint8_t last = text[size - 1];
  // at: the 1-based buffer position under the pattern's first character.
  for (size_t at = start; at + size - 1 <= length;) {
    const uint8_t under_last = buffer[at + size - 2];
    if (under_last != last) {
      at += table[under_last];
      continue;
    }
    size_t i = size - 1;
    while (i > 0 && buffer[at - 1 + i - 1] == text[i - 1]) --i;
    if (i == 0) return at;
    // The last character matched but an earlier one did not, so shift to that character's previous
    // occurrence in the pattern, or by the full length if it has none.
    at += table[last];
  }
  return 0;
}

}  // namespace frx
