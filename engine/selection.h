// What the command selects: the sources and the name lists, filled by
// command interpretation and read by source evaluation.
#pragma once

#include <memory>

#include "support/text_list.h"

namespace frx {

struct Selection {
  std::unique_ptr<SortedTextList> SourceList;
  std::unique_ptr<SortedTextList> ExcludeNameList;
  std::unique_ptr<SortedTextList> IncludeNameList;
};

}  // namespace frx
