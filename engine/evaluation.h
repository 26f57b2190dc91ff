// Source evaluation: the sources scanned into the catalogue, the selection
// rules, the common source base and the totals.
#pragma once

#include <cstdint>
#include <string>

#include "engine/catalogue.h"
#include "platform/volume.h"
#include "support/text_list.h"

namespace frx {

struct Engine;

// The deepest directory level a scan goes to (the source itself is 1).
constexpr int kMaxScanDepth = 16;

// What the selection of one directory entry looks at.
struct SelectionRules {
  uint16_t includeAttr;
  uint16_t excludeAttr;
  int32_t notBefore;  // on or after this packed date-time; 0 = none
  int32_t notAfter;   // on or before; 0 = none
  const SortedTextList& excludeNames;
  const SortedTextList& includeNames;
};

// The attribute with the plain-file mark added when it has no real bit.
uint8_t WithPlainMark(uint8_t attribute);
// True when an entry with this attribute (plain mark included), packed
// date-time and name is to be copied.
bool Selected(const SelectionRules& rules, uint8_t attribute, uint32_t date_time,
              const std::string& name);
// True when the name matches a wildcard pattern of the list.
bool NameInList(const std::string& name, const SortedTextList& patterns);
// The source base narrowed by one drive-less directory: cut to the last
// backslash of the two texts' common beginning.
std::string NarrowSourceBase(const std::string& base, const std::string& directory);
// A total grown by a file's size, held at the largest 32-bit value.
int32_t AddToTotal(int32_t total, int64_t size);

// True when every catalogued directory and file has a path at the
// destination that DOS can hold; otherwise shows the first that has not (a
// cut path would name another file) and answers false.
bool DestinationFits(Engine& engine, const std::string& destination);

// The whole phase: prints the copying lines and the totals, fills the
// catalogue. True when the last source was scanned without failure.
bool Evaluate(Engine& engine);

}  // namespace frx
