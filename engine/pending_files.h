// The files the fill pass has still to read, ordered by size and then by
// catalogue position, so that the largest that still fits is found by a
// search however many files are pending.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "engine/catalogue.h"

namespace frx {

class PendingFiles {
 public:
  // Every file of the catalogue, which must outlive this.
  explicit PendingFiles(const EntryList<FileEntry>& files);

  bool empty() const { return byPlace_[0].empty() && byPlace_[1].empty(); }

  // The catalogue position of the largest pending file whose size is at
  // most free_space, the first of that size in the catalogue; an empty
  // file only when no file with data fits; -1 when nothing fits. Files
  // bound for the destination's root are left out unless root_has_room.
  // A file whose directory must grow for its entry (grows) fits only with
  // the directory's cluster to spare as well.
  using Grows = std::function<bool(const FileEntry&)>;
  int BestFit(int64_t free_space, bool root_has_room, int64_t cluster = 0,
              const Grows& grows = nullptr) const;

  // The catalogue entry the pending file at position is read from: the
  // first entry equal to it.
  const FileEntry& EntryOf(size_t position) const { return files_[reads_.at(position)]; }

  // The file at position is pending no longer.
  void Remove(size_t position);

 private:
  using BySize = std::set<std::pair<int64_t, size_t>>;
  // The first of the largest size at most free_space with data, and the
  // first empty one; -1 for none.
  static std::pair<int, int> Fits(const BySize& files, int64_t free_space);
  // The same where a file whose directory grows needs a cluster more.
  std::pair<int, int> FitsGrowing(const BySize& files, int64_t free_space, int64_t cluster,
                                  const Grows& grows) const;

  const EntryList<FileEntry>& files_;
  std::vector<size_t> reads_;
  // The files in subdirectories, then those in the root.
  BySize byPlace_[2];
};

}  // namespace frx
