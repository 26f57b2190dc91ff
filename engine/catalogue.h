// The file catalogue: entries, pieces, directory records and their lists,
// and the buffer the phases move file data through.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/runtime.h"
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

// The directory texts the entries share, reference-counted.
struct DirNamePool {};

// The lists of the copy phases, created and disposed of by the driver in its
// order: the catalogue that evaluation fills, the pieces in memory, the
// targets met and the names handled, and the file I/O buffer.
struct Catalogue {
  std::unique_ptr<EntryList<FileEntry>> FileList;
  std::unique_ptr<DirDepthList> DirList;
  std::unique_ptr<SortedTextList> StartedTargets;
  std::unique_ptr<EntryList<FileChunk>> ChunkList;
  std::unique_ptr<SortedTextList> SkippedTargets;
  std::unique_ptr<SortedTextList> HandledNames;
  DirNamePool DirPool;
  std::unique_ptr<platform::MemoryBlock> IOBuffer;
};

}  // namespace frx
