#include "support/text_list.h"

#include <algorithm>

namespace frx {

void SortedTextList::Insert(const std::string& text) {
  const auto at = items_.lower_bound(text);
  if (at != items_.end() && *at == text) return;
  if (items_.size() >= capacity_) {
    if (growth_ == 0 || capacity_ >= kMaxListEntries) throw CollectionError{kListOverflow};
    capacity_ = std::min(capacity_ + growth_, kMaxListEntries);
  }
  items_.insert(at, text);
}

bool SortedTextList::Contains(const std::string& text) const { return items_.count(text) != 0; }

}  // namespace frx
