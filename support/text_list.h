// Sorted text lists: ascending byte order, an insert of a text already
// present is ignored, at most 16,380 entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>

namespace frx {

constexpr size_t kMaxListEntries = 16380;

// Codes of a collection error, as the list error display takes them.
constexpr int16_t kListIndexError = -1;
constexpr int16_t kListOverflow = -2;

// Thrown by every list of the program on an overflow or a bad index; the
// driver shows it and ends the run with the exit code.
struct CollectionError {
  int16_t code;
};

// Makes room for one more entry in a list of size entries: the capacity
// grows by growth, up to kMaxListEntries, when the list is full; throws
// CollectionError with kListOverflow when it cannot.
void MakeRoomForOneMore(size_t size, size_t& capacity, size_t growth);

class SortedTextList {
 public:
  // growth 0 means the list never grows past its initial capacity.
  SortedTextList(size_t capacity, size_t growth) : capacity_(capacity), growth_(growth) {}
  // Adds the text (a repeat is ignored); throws CollectionError with
  // kListOverflow when the list is full.
  void Insert(const std::string& text);
  bool Contains(const std::string& text) const;
  size_t size() const { return items_.size(); }
  // The text at a position in order (a walk from the first).
  const std::string& operator[](size_t index) const {
    return *std::next(items_.begin(), static_cast<std::ptrdiff_t>(index));
  }
  std::set<std::string>::const_iterator begin() const { return items_.begin(); }
  std::set<std::string>::const_iterator end() const { return items_.end(); }

 private:
  size_t capacity_;
  size_t growth_;
  // A tree, so that texts arriving out of order go in at the cost of a
  // search.
  std::set<std::string> items_;
};

}  // namespace frx
