// Text sets: the texts met so far, asked about one at a time; an insert of
// a text already present is ignored, at most 16,380 entries, as in a
// sorted text list, but with no order, so that a text costs the same to
// look up or add wherever it would sort among the others.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>

namespace frx {

class TextSet {
 public:
  // growth 0 means the set never grows past its initial capacity.
  TextSet(size_t capacity, size_t growth) : capacity_(capacity), growth_(growth) {}
  // Adds the text (a repeat is ignored); throws CollectionError with
  // kListOverflow when the set is full.
  void Insert(const std::string& text);
  bool Contains(const std::string& text) const { return items_.count(text) != 0; }
  size_t size() const { return items_.size(); }

 private:
  size_t capacity_;
  size_t growth_;
  std::unordered_set<std::string> items_;
};

}  // namespace frx
