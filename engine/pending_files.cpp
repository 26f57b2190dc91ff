/*
 * Chooses which file goes next onto a disk with limited space. The constructor sorts catalogue
 * positions into two sets ordered by size and position, one for subdirectories and one for the
 * root, and notes for each position the first equal entry. BestFit searches both sets and compares
 * their winners. A search changes nothing, so the position it returns must be passed to Remove
 * before the next search, or the same file can come up again.
 */
#include "engine/pending_files.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_map>

namespace frx {

namespace {

// 1 for a file that goes into the destination's root, 0 for one that goes
// into a subdirectory.
size_t PlaceOf(const FileEntry& entry) {
  return entry.RelPath().find('\\') == std::string::npos ? 1 : 0;
}

}  // namespace

PendingFiles::PendingFiles(const EntryList<FileEntry>& files) : files_(files) {
  // Equal entries have equal relative paths, so only those are compared.
  std::unordered_map<std::string_view, std::vector<size_t>> firsts_by_path;
  reads_.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const FileEntry& entry = files[i];
    std::vector<size_t>& firsts = firsts_by_path[entry.RelPath()];
    // Entries that share a path but are not equal each stay a first of their own. With equal
    // entries at 0 and 2 and another path at 1, reads_ becomes 0, 1, 0.
    const auto first = std::find_if(firsts.begin(), firsts.end(),
                                    [&](size_t j) { return EntriesEqual(files[j], entry); });
    const size_t read = first == firsts.end() ? i : *first;
    if (read == i) firsts.push_back(i);
    reads_.push_back(read);
    // A repeated entry is still pending under its own position, so it is chosen and removed
    // separately.
    byPlace_[PlaceOf(entry)].emplace(entry.DataSize(), i);
  }
}

std::pair<int, int> PendingFiles::Fits(const BySize& files, int64_t free_space) {
  int largest = -1, empty = -1;
  // SIZE_MAX as the position puts the bound behind every file of exactly free_space: with sizes
  // 10, 40, 60 and 40 free, past stands at 60 and the one before it is 40.
  const auto past = files.upper_bound({free_space, SIZE_MAX});
  if (past != files.begin() && std::prev(past)->first > 0)
    largest = static_cast<int>(files.lower_bound({std::prev(past)->first, 0})->second);
  // Free space plays no part here, so an empty file is found even when free_space is negative.
  const auto empty_file = files.lower_bound({0, 0});
  if (empty_file != files.end() && empty_file->first == 0)
    empty = static_cast<int>(empty_file->second);
  return {largest, empty};
}

std::pair<int, int> PendingFiles::FitsGrowing(const BySize& files, int64_t free_space,
                                              int64_t cluster, const Grows& grows) const {
  if (cluster <= 0 || !grows) return Fits(files, free_space);
  const auto fits = [&](size_t position, int64_t size) {
    return size + cluster <= free_space || !grows(files_[position]);
  };
  // Of the sizes within a cluster of the free space, the largest with a
  // file whose directory need not grow; below them every file fits.
  int largest = -1;
  // Goes down one size per round. With 100 free and a cluster of 20, a 90 in a growing directory
  // is refused and an 85 elsewhere is taken; 80 would end the loop, since 80 + 20 still fits.
  for (auto past = files.upper_bound({free_space, SIZE_MAX});
       largest < 0 && past != files.begin() && std::prev(past)->first > 0 &&
       std::prev(past)->first + cluster > free_space;) {
    const int64_t size = std::prev(past)->first;
    const auto first = files.lower_bound({size, 0});
    for (auto it = first; largest < 0 && it != past; ++it)
      if (fits(it->second, size)) largest = static_cast<int>(it->second);
    past = first;
  }
  // Only the file with data is used from this result; the empty ones need their own test against
  // the cluster.
  if (largest < 0) largest = Fits(files, free_space - cluster).first;
  int empty = -1;
  for (auto it = files.lower_bound({0, 0}); empty < 0 && it != files.end() && it->first == 0; ++it)
    if (fits(it->second, 0)) empty = static_cast<int>(it->second);
  return {largest, empty};
}

int PendingFiles::BestFit(int64_t free_space, bool root_has_room, int64_t cluster,
                          const Grows& grows) const {
  std::pair<int, int> best = FitsGrowing(byPlace_[0], free_space, cluster, grows);
  if (!root_has_room) return best.first >= 0 ? best.first : best.second;
  const std::pair<int, int> root = FitsGrowing(byPlace_[1], free_space, cluster, grows);
  // The larger, and of two of one size the first in the catalogue.
  const auto better = [this](int a, int b) {
    // Position -1 means no candidate, so the other one wins, and two of them give -1.
    if (a < 0 || b < 0) return a >= 0 ? a : b;
    const int64_t size_a = files_[static_cast<size_t>(a)].DataSize();
    const int64_t size_b = files_[static_cast<size_t>(b)].DataSize();
    if (size_a != size_b) return size_a > size_b ? a : b;
    return std::min(a, b);
  };
  const int largest = better(best.first, root.first);
  return largest >= 0 ? largest : better(best.second, root.second);
}

void PendingFiles::Remove(size_t position) {
  const FileEntry& entry = files_[position];
  // The set finds its element by the exact pair, so size and place must be worked out as in the
  // constructor. Other positions do not shift.
  byPlace_[PlaceOf(entry)].erase({entry.DataSize(), position});
}

}  // namespace frx
