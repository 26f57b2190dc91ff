// The file catalogue: entries, pieces, directory records and their lists.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "support/text_list.h"

namespace frx {

struct FileEntry {
  virtual ~FileEntry() = default;
};
struct FileChunk {
  virtual ~FileChunk() = default;
};
struct DirRecord {
  virtual ~DirRecord() = default;
};

// An owning list of records that keeps insertion order.
template <typename T>
class EntryList {
 public:
  EntryList(size_t capacity, size_t growth) : capacity_(capacity), growth_(growth) {}
  size_t size() const { return items_.size(); }

 private:
  size_t capacity_;
  size_t growth_;
  std::vector<std::unique_ptr<T>> items_;
};

using DirDepthList = EntryList<DirRecord>;

}  // namespace frx
