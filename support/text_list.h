// Sorted text lists: ascending byte order, an insert of a text already
// present is ignored, at most 16,380 entries.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace frx {

constexpr size_t kMaxListEntries = 16380;

class SortedTextList {
 public:
  // growth 0 means the list never grows past its initial capacity.
  SortedTextList(size_t capacity, size_t growth) : capacity_(capacity), growth_(growth) {}
  // 0 on success (also for a repeat), -2 when the list is full.
  int Insert(const std::string& text);
  bool Contains(const std::string& text) const;
  size_t size() const { return items_.size(); }
  const std::string& operator[](size_t index) const { return items_[index]; }
  std::vector<std::string>::const_iterator begin() const { return items_.begin(); }
  std::vector<std::string>::const_iterator end() const { return items_.end(); }

 private:
  size_t capacity_;
  size_t growth_;
  std::vector<std::string> items_;
};

}  // namespace frx
