/*
 * Adds texts to the sorted set behind the list and answers lookups; a repeat leaves before room is
 * asked for, so it succeeds even in a full list.
 */
#include "support/text_list.h"

#include <algorithm>

namespace frx {

void MakeRoomForOneMore(size_t size, size_t& capacity, size_t growth) {
  if (size < capacity) return;
  if (growth == 0 || capacity >= kMaxListEntries) throw CollectionError{kListOverflow};
  // The last step is cut short at the limit: 16,379 plus 5 gives 16,380.
  capacity = std::min(capacity + growth, kMaxListEntries);
}

void SortedTextList::Insert(const std::string& text) {
  const auto at = items_.lower_bound(text);
  if (at != items_.end() && *at == text) return;
  MakeRoomForOneMore(items_.size(), capacity_, growth_);
  // The search result serves as the insertion hint, which saves a second search.
  items_.insert(at, text);
}

bool SortedTextList::Contains(const std::string& text) const { return items_.count(text) != 0; }

}  // namespace frx
