/*
 * Holds the bookkeeping behind a copy: which files were selected, which directories were scanned
 * and which pieces of data are in memory. Each entry takes a counted hold on its directory text
 * when built and gives it back when destroyed, so the pool must outlive the entries. Acquire and
 * release share a cursor that spares repeated searches. Directory records are placed by depth, and
 * pieces draw their memory from the runtime, which can refuse it.
 */
#include "engine/catalogue.h"

namespace frx {

// ------------------------------------------------------------ the pool --

DirNamePool::SharedText DirNamePool::AcquireDir(const std::string& directory) {
  if (directory.empty()) return nullptr;
  // A repeat of the directory under the cursor skips the scan. The end check comes first because
  // an empty pool has no node to read.
  if (cursor_ != nodes_.end() && cursor_->Text == directory) {
    ++cursor_->RefCount;
    return &cursor_->Text;
  }
  for (Node node = nodes_.begin(); node != nodes_.end(); ++node) {
    if (node->Text == directory) {
      ++node->RefCount;
      cursor_ = node;
      return &node->Text;
    }
  }
  // List nodes do not move, so addresses already handed out stay valid as the pool grows.
  nodes_.push_back(DirNameNode{directory, 1});
  cursor_ = TailNode();
  return &cursor_->Text;
}

DirNamePool::Node DirNamePool::FindNode(SharedText text) {
  // Addresses are compared, not contents, so an equal text held elsewhere finds nothing.
  if (cursor_ != nodes_.end() && &cursor_->Text == text) return cursor_;
  for (Node node = nodes_.begin(); node != nodes_.end(); ++node)
    if (&node->Text == text) return node;
  return nodes_.end();
}

void DirNamePool::ReleaseDir(SharedText text) {
  if (text == nullptr || nodes_.empty()) return;
  Node node = FindNode(text);
  if (node == nodes_.end()) {
    cursor_ = TailNode();
    return;
  }
  if (--node->RefCount > 0) {
    cursor_ = node;
    return;
  }
  nodes_.erase(node);
  // The cursor may have stood on the erased node, so it must move before its next use.
  cursor_ = TailNode();
}

void DirNamePool::ClearDirPool() {
  nodes_.clear();
  cursor_ = nodes_.end();
}

std::vector<std::pair<std::string, int32_t>> DirNamePool::Nodes() const {
  std::vector<std::pair<std::string, int32_t>> nodes;
  for (const DirNameNode& node : nodes_) nodes.emplace_back(node.Text, node.RefCount);
  return nodes;
}

// ------------------------------------------------------------ entries --

const std::string FileEntry::kEmpty;

namespace {

constexpr size_t kMaxBaseName = 8;
constexpr size_t kMaxExtension = 4;  // with its dot

// Splits a path into directory (with its backslash), name and extension.
void SplitPath(const std::string& path, std::string& directory, std::string& name,
               std::string& extension) {
  size_t slash = path.find_last_of("\\:");
  size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  directory = path.substr(0, name_start);
  std::string file = path.substr(name_start);
  // The first dot splits: A.B.C gives A and .B.C. Without a dot the whole text is the name.
  size_t dot = file.find('.');
  name = file.substr(0, dot);
  extension = dot == std::string::npos ? std::string() : file.substr(dot);
}

}  // namespace

FileEntry::FileEntry(DirNamePool& pool, const std::string& source_path, const std::string& rel_path,
                     const FoundEntry& found, int64_t stored_size, int64_t data_size)
    : pool_(pool),
      dirName_(nullptr),
      relPath_(Cut(rel_path, kMaxPath)),
      found_(found),
      storedSize_(stored_size),
      dataSize_(data_size) {
  std::string directory, name, extension;
  SplitPath(Cut(source_path, kMaxPath), directory, name, extension);
  dirName_ = pool_.AcquireDir(Cut(directory, kMaxDirPath));
  fileName_ = Cut(name, kMaxBaseName) + Cut(extension, kMaxExtension);
}

// Acquires the directory again, since both destructors release it; an uncounted copy of the
// pointer would lose its text with the first of them.
FileEntry::FileEntry(const FileEntry& other)
    : pool_(other.pool_),
      dirName_(other.pool_.AcquireDir(other.DirName())),
      fileName_(other.fileName_),
      relPath_(other.relPath_),
      found_(other.found_),
      storedSize_(other.storedSize_),
      dataSize_(other.dataSize_) {}

FileEntry::~FileEntry() { pool_.ReleaseDir(dirName_); }

bool EntriesEqual(const FileEntry& a, const FileEntry& b) {
  // The numbers first: they tell most entries apart without reading a text.
  return a.DataSize() == b.DataSize() && a.StoredSize() == b.StoredSize() &&
         a.Found().size == b.Found().size && a.Found().dateTime == b.Found().dateTime &&
         a.Found().attribute == b.Found().attribute && a.FileName() == b.FileName() &&
         a.Found().name == b.Found().name && a.RelPath() == b.RelPath() &&
         a.DirName() == b.DirName();
}

// -------------------------------------------------------- directories --

size_t DirDepth(const DirRecord& record) {
  return static_cast<size_t>(std::count(record.RelDir.begin(), record.RelDir.end(), '\\'));
}

// Finds the first record at least as deep and inserts there. With depths 0, 1, 1, 2 and a new 1,
// the search closes on index 1, ahead of both equals. It needs the order to hold already, so
// records must not come in through the base list's appending Insert.
DirRecord& DirDepthList::Insert(std::unique_ptr<DirRecord> record) {
  size_t depth = DirDepth(*record);
  size_t low = 0, high = size();
  while (low < high) {
    size_t middle = (low + high) / 2;
    if (DirDepth((*this)[middle]) < depth)
      low = middle + 1;
    else
      high = middle;
  }
  return AtInsert(low, std::move(record));
}

// -------------------------------------------------------------- pieces --

std::unique_ptr<FileChunk> FileChunk::Create(platform::Runtime& runtime, const FileEntry& entry,
                                             uint32_t size, int64_t offset) {
  auto piece = std::make_unique<FileChunk>(entry, std::min(size, kPieceSize), offset);
  // Returned before any memory is asked for, so nullptr from Create means only a refused block.
  if (piece->size_ == 0) return piece;
  piece->block_ = runtime.AllocateBlock(piece->EvenSize());
  if (!piece->block_) return nullptr;
  return piece;
}

std::unique_ptr<FileChunk> FileChunk::Zeros(const FileEntry& entry, uint32_t size, int64_t offset) {
  auto piece = std::make_unique<FileChunk>(entry, std::min(size, kLargestZeros), offset);
  piece->zeros_ = true;
  return piece;
}

}  // namespace frx
