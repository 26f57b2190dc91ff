/*
 * Maps each destination path to the one entry holding it; entries that lose a path collect in a
 * set that Erasable returns beside the holders.
 */
#include "engine/holders.h"

#include <algorithm>

namespace frx {

void Holders::Hold(const std::string& target, const FileEntry& entry, bool arrived,
                   const DiskIdentity& disk) {
  const auto held = holders_.find(target);
  if (held != holders_.end() && held->second.entry != &entry) {
    if (!arrived) {
      superseded_.insert(&entry);
      return;
    }
    // Must come before the assignment below, which overwrites the map's pointer to the earlier
    // entry.
    superseded_.insert(held->second.entry);
  }
  // The same entry held again also lands here, refreshing its disk.
  holders_[target] = {&entry, disk};
}

bool Holders::HeldByOther(const std::string& target, const FileEntry& entry) const {
  const auto held = holders_.find(target);
  return held != holders_.end() && held->second.entry != &entry;
}

std::vector<std::string> Holders::On(char letter, const DiskIdentity& disk) const {
  std::vector<std::string> targets;
  for (const auto& [target, holder] : holders_)
    if (target[0] == letter && holder.disk == disk) targets.push_back(target);
  std::sort(targets.begin(), targets.end());
  return targets;
}

ErasableSources Holders::Erasable() const {
  ErasableSources sources{{}, superseded_};
  // An entry holding several targets goes in once, since the set drops duplicates.
  for (const auto& [target, holder] : holders_) sources.held.insert(holder.entry);
  return sources;
}

}  // namespace frx
