#include "engine/dir_accounts.h"

#include <algorithm>

#include "engine/writing.h"
#include "support/text.h"

namespace frx {

namespace {

// The "." and ".." entries every subdirectory begins with.
constexpr int64_t kDotEntries = 2;
// "X:\\", a drive's root directory.
constexpr size_t kRootPathLength = 3;

// The directory a directory (with its backslash) lies in, with its
// backslash; empty for a root.
std::string ParentOf(const std::string& directory) {
  if (directory.size() <= kRootPathLength) return {};
  return directory.substr(0, directory.rfind('\\', directory.size() - 2) + 1);
}

// The entries a directory of the disk holds, "." and ".." included.
int64_t EntriesIn(platform::Dos& dos, const std::string& directory) {
  int64_t count = 0;
  platform::FindRecord found;
  for (platform::DosError result = dos.FindFirst(directory + "*.*", kAnyAttributes, found);
       result == 0; result = dos.FindNext(found))
    ++count;
  return count;
}

int64_t WholeClusters(int64_t slots, int64_t per_cluster) {
  return (slots + per_cluster - 1) / per_cluster;
}

}  // namespace

int64_t DirAccounts::Start(platform::Dos& dos, const DirDepthList& dirs,
                           const std::string& destination, uint32_t cluster, bool dirs_made) {
  cluster_ = cluster;
  planned_.clear();
  prepaid_.clear();
  slots_.clear();
  if (cluster_ == 0 || dirs_made) return 0;
  const auto plan = [this](std::string directory) {
    for (; !directory.empty(); directory = ParentOf(directory)) planned_.insert(directory);
  };
  plan(destination);
  for (const auto& record : dirs) {
    const std::string directory = destination + record->RelDir;
    plan(directory);
    prepaid_[directory] = DirSpace(cluster_, record->EntryCount) / kDirEntrySize;
  }
  int64_t taken = 0;
  for (auto it = planned_.begin(); it != planned_.end();) {
    if (it->size() <= kRootPathLength || DirExists(dos, *it)) {
      it = planned_.erase(it);
      continue;
    }
    if (!prepaid_.count(*it)) {
      prepaid_[*it] = SlotsPerCluster();
      taken += cluster_;
    }
    ++it;
  }
  return taken;
}

int64_t DirAccounts::SlotsPerCluster() const {
  return std::max<int64_t>(1, cluster_ / kDirEntrySize);
}

// The planned directories to be made directly in the directory: each
// takes an entry there.
int64_t DirAccounts::PlannedChildren(const std::string& directory) const {
  int64_t count = 0;
  for (auto it = planned_.upper_bound(directory);
       it != planned_.end() && it->compare(0, directory.size(), directory) == 0; ++it)
    if (ParentOf(*it) == directory) ++count;
  return count;
}

// The account of a directory, opened at its first use on the disk: a
// planned directory holds its dot entries in what was paid for it; one
// on the disk holds what a search finds there, in as few clusters as
// those take (or what was paid for it, when more).
int64_t& DirAccounts::Slots(platform::Dos& dos, const std::string& directory, int64_t& free_space) {
  const auto known = slots_.find(directory);
  if (known != slots_.end()) return known->second;
  const int64_t per_cluster = SlotsPerCluster();
  const bool planned = planned_.count(directory) != 0;
  const int64_t held = planned ? kDotEntries : EntriesIn(dos, directory);
  int64_t paid = planned ? 0 : WholeClusters(held, per_cluster) * per_cluster;
  const auto prepaid = prepaid_.find(directory);
  if (prepaid != prepaid_.end()) paid = std::max(paid, prepaid->second);
  int64_t& slots = slots_[directory] = paid - held - PlannedChildren(directory);
  for (; slots < 0; slots += per_cluster) free_space -= cluster_;
  return slots;
}

int64_t DirAccounts::EntryCost(platform::Dos& dos, const std::string& directory,
                               int64_t& free_space) {
  if (cluster_ == 0 || directory.size() <= kRootPathLength) return 0;
  return Slots(dos, directory, free_space) > 0 ? 0 : cluster_;
}

void DirAccounts::Count(platform::Dos& dos, const std::string& directory, int count,
                        int64_t& free_space) {
  if (cluster_ == 0 || directory.size() <= kRootPathLength) return;
  int64_t& slots = Slots(dos, directory, free_space);
  for (slots += count; slots < 0; slots += SlotsPerCluster()) free_space -= cluster_;
}

}  // namespace frx
