// The file catalogue: the selected files, the scanned directories, the
// pieces of file data held in memory, and the lists that own them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime.h"
#include "platform/volume.h"
#include "support/text.h"
#include "support/text_list.h"
#include "support/text_set.h"

namespace frx {

namespace attr = platform::attr;

// The search mask that finds every file and directory.
constexpr uint16_t kAnyAttributes =
    attr::kReadOnly | attr::kHidden | attr::kSystem | attr::kDirectory | attr::kArchive;

// Shared directory texts: each distinct directory is stored once and held
// by every entry that comes from it. A shared text is the address of the
// node's text, so holders are told apart from equal texts made elsewhere.
class DirNamePool {
 public:
  using SharedText = const std::string*;

  DirNamePool() = default;
  DirNamePool(const DirNamePool&) = delete;
  DirNamePool& operator=(const DirNamePool&) = delete;

  // The pool's text equal to directory, one more holder; none (nullptr)
  // for the empty text.
  SharedText AcquireDir(const std::string& directory);
  // One holder less; the node goes when nobody holds it. A text the pool
  // never handed out leaves the pool as it is, with the cursor on the tail.
  void ReleaseDir(SharedText text);
  // Frees every node whatever its count.
  void ClearDirPool();

  // The texts the pool holds, oldest first, each with its number of holders.
  std::vector<std::pair<std::string, int32_t>> Nodes() const;

 private:
  struct DirNameNode {
    std::string Text;
    int32_t RefCount;
  };
  using Node = std::list<DirNameNode>::iterator;

  Node FindNode(SharedText text);
  Node TailNode() { return nodes_.empty() ? nodes_.end() : std::prev(nodes_.end()); }

  std::list<DirNameNode> nodes_;
  Node cursor_ = nodes_.end();
};

// The directory entry as the directory search returned it.
struct FoundEntry {
  uint8_t attribute = 0;
  uint32_t dateTime = 0;  // packed DOS form, date in the high 16 bits
  int64_t size = 0;
  std::string name;  // 8.3
  // The host file behind it on a directory drive (zero elsewhere).
  platform::HostStamp host;
};

// One selected source file. It holds its directory text through the pool,
// which must outlive it.
class FileEntry {
 public:
  // Cuts both texts to 79 characters and splits the source path into its
  // directory (67 characters at most), name (8) and extension (4).
  FileEntry(DirNamePool& pool, const std::string& source_path, const std::string& rel_path,
            const FoundEntry& found, int64_t stored_size, int64_t data_size);
  FileEntry(const FileEntry& other);
  FileEntry& operator=(const FileEntry&) = delete;
  ~FileEntry();

  const std::string& DirName() const { return dirName_ ? *dirName_ : kEmpty; }
  DirNamePool::SharedText SharedDirName() const { return dirName_; }
  const std::string& FileName() const { return fileName_; }
  const std::string& RelPath() const { return relPath_; }
  const FoundEntry& Found() const { return found_; }
  int64_t StoredSize() const { return storedSize_; }
  int64_t DataSize() const { return dataSize_; }
  // DirName followed by FileName.
  std::string SourcePath() const { return DirName() + fileName_; }

 private:
  static const std::string kEmpty;
  DirNamePool& pool_;
  DirNamePool::SharedText dirName_;
  std::string fileName_;
  std::string relPath_;
  FoundEntry found_;
  int64_t storedSize_;
  int64_t dataSize_;
};

// True when both name the same file with the same found record and sizes.
bool EntriesEqual(const FileEntry& a, const FileEntry& b);

// One scanned directory, relative to the source base ("" for the base).
struct DirRecord {
  DirRecord(const std::string& rel_dir, uint16_t entry_count)
      : RelDir(Cut(rel_dir, kMaxPath)), EntryCount(entry_count) {}
  std::string RelDir;
  uint16_t EntryCount;
};

// The number of backslashes in the record's relative directory.
size_t DirDepth(const DirRecord& record);

// The largest piece of a file, the largest block the runtime gives; also
// the size of the I/O buffers.
constexpr uint32_t kPieceSize = platform::kMaxBlockSize;
// The most one call moves between a file and memory.
constexpr uint32_t kLargestTransfer = 1u << 20;
// The most one call writes out of memory: a write the host copies through
// in pieces its caches hold costs less time than one of a whole
// kLargestTransfer (a 64 MB file onto a host directory: a fifth less CPU
// time).
constexpr uint32_t kLargestWrite = 1u << 18;
// The most one piece of zeros stands for: whole pieces of a run the source
// holds as a hole.
constexpr uint32_t kLargestZeros = 1u << 30;

// One piece of a file held in memory, in a block of its own (none for an
// empty piece), or a piece of zeros: a run of whole pieces' length that
// the source holds as a hole, which stands for its zeros and holds no
// memory. It refers to its entry without owning it.
class FileChunk {
 public:
  // A piece of size bytes (0 to 32,768) at offset; none when the block
  // cannot be had. The block is left for the caller to fill.
  static std::unique_ptr<FileChunk> Create(platform::Runtime& runtime, const FileEntry& entry,
                                           uint32_t size, int64_t offset);
  // A piece of zeros of size bytes (whole pieces, at most kLargestZeros)
  // at offset.
  static std::unique_ptr<FileChunk> Zeros(const FileEntry& entry, uint32_t size, int64_t offset);

  const FileEntry& Entry() const { return *entry_; }
  int64_t Offset() const { return offset_; }
  uint32_t Size() const { return size_; }
  uint32_t EvenSize() const { return size_ + (size_ & 1); }
  // The last piece of its file: shorter than a whole piece (a piece of
  // zeros never is).
  bool Last() const { return EvenSize() < kPieceSize; }
  bool IsZeros() const { return zeros_; }
  // The piece's bytes (nullptr for an empty piece and a piece of zeros).
  uint8_t* Data() { return block_ ? block_->Data() : nullptr; }
  const uint8_t* Data() const { return block_ ? block_->Data() : nullptr; }

  // A piece without its block; Create is the way to make one.
  FileChunk(const FileEntry& entry, uint32_t size, int64_t offset)
      : entry_(&entry), offset_(offset), size_(size) {}

 private:
  const FileEntry* entry_;
  int64_t offset_;
  uint32_t size_;
  bool zeros_ = false;
  std::unique_ptr<platform::MemoryBlock> block_;
};

// An owning list that keeps insertion order, holding at most 16,380 items;
// its capacity grows in steps of its growth count.
template <typename T>
class EntryList {
 public:
  EntryList(size_t capacity, size_t growth)
      : initial_(capacity), capacity_(capacity), growth_(growth) {}

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  size_t capacity() const { return capacity_; }
  T& operator[](size_t index) { return *items_.at(CheckIndex(index)); }
  const T& operator[](size_t index) const { return *items_.at(CheckIndex(index)); }

  // Appends an item; an overflow throws CollectionError.
  T& Insert(std::unique_ptr<T> item) { return AtInsert(items_.size(), std::move(item)); }
  T& AtInsert(size_t index, std::unique_ptr<T> item) {
    if (index > items_.size()) throw CollectionError{kListIndexError};
    Grow();
    return **items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
  }
  // Removes and destroys the item at index.
  void AtFree(size_t index) {
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(CheckIndex(index)));
  }
  // Destroys every item; the capacity goes back to the initial one (the
  // table keeps its room, so that a list filled again and again, as the
  // pieces of every reading phase, does not grow it anew each time).
  void Clear() {
    items_.clear();
    capacity_ = initial_;
  }

  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  size_t CheckIndex(size_t index) const {
    if (index >= items_.size()) throw CollectionError{kListIndexError};
    return index;
  }
  void Grow() {
    if (items_.size() >= kMaxListEntries) throw CollectionError{kListOverflow};
    if (items_.size() < capacity_) return;
    capacity_ = std::min(kMaxListEntries, capacity_ + std::max<size_t>(growth_, 1));
  }

  size_t initial_;
  size_t capacity_;
  size_t growth_;
  std::vector<std::unique_ptr<T>> items_;
};

// Directory records by ascending depth; a new record goes in front of the
// records of equal depth, so those stand newest first.
class DirDepthList : public EntryList<DirRecord> {
 public:
  using EntryList<DirRecord>::EntryList;
  DirRecord& Insert(std::unique_ptr<DirRecord> record);
};

// Initial capacities and growth of the catalogue's lists.
constexpr size_t kCatalogueCapacity = 128;
constexpr size_t kListGrowth = 16;

// The lists of the copy phases, created and disposed of by the driver in its
// order: the catalogue that evaluation fills, the pieces in memory, the
// targets met and the names handled, and the file I/O buffer. The pool
// comes first so that it outlives every entry holding one of its texts.
struct Catalogue {
  DirNamePool DirPool;
  std::unique_ptr<EntryList<FileEntry>> FileList;
  std::unique_ptr<DirDepthList> DirList;
  std::unique_ptr<TextSet> StartedTargets;
  std::unique_ptr<EntryList<FileChunk>> ChunkList;
  std::unique_ptr<TextSet> SkippedTargets;
  std::unique_ptr<TextSet> HandledNames;
  std::unique_ptr<platform::MemoryBlock> IOBuffer;
  // The buffer pieces are read back into for verification; held while
  // verification is on.
  std::unique_ptr<platform::MemoryBlock> VerifyBuffer;
};

// Frees every node of the directory-name pool, after the lists are gone.
inline void ClearDirPool(Catalogue& catalogue) { catalogue.DirPool.ClearDirPool(); }

}  // namespace frx
