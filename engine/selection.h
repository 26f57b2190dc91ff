// What the command selects: the sources and the name lists, filled by
// command interpretation and read by source evaluation.
#pragma once

#include <cstddef>
#include <memory>

#include "support/text_list.h"

namespace frx {

// Initial capacity of the selection's lists (they grow as the catalogue's).
constexpr size_t kSelectionCapacity = 16;

struct Selection {
  std::unique_ptr<SortedTextList> SourceList;
  std::unique_ptr<SortedTextList> ExcludeNameList;
  std::unique_ptr<SortedTextList> IncludeNameList;
};

}  // namespace frx
