/*
 * Adds unseen texts to a hash set, checking for a repeat before asking for room.
 */
#include "support/text_set.h"

#include "support/text_list.h"

namespace frx {

void TextSet::Insert(const std::string& text) {
  if (Contains(text)) return;
  MakeRoomForOneMore(items_.size(), capacity_, growth_);
  items_.insert(text);
}

}  // namespace frx
