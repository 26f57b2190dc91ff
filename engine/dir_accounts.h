// The entry slots of the subdirectories of one destination disk whose
// directories take clusters (a FAT disk): how many entries each directory
// still holds in the clusters counted for it, so that a new entry that
// needs a further cluster is counted as taking it, and the directories
// still to be made there with the clusters they take.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "engine/catalogue.h"
#include "platform/dos.h"

namespace frx {

class DirAccounts {
 public:
  // Starts the accounts of the disk in the drive, for the destination
  // directory (its full path, with its backslash) and the catalogued
  // directories to be made in it; cluster 0 turns them off (directories
  // that take no clusters). Unless the directories were made, those still
  // missing are planned: a recorded one is paid for by its share of the
  // directories' overhead, any other (the destination itself, a level
  // between) takes a cluster now. Answers the bytes taken now.
  int64_t Start(platform::Dos& dos, const DirDepthList& dirs, const std::string& destination,
                uint32_t cluster, bool dirs_made);

  // The bytes a new entry in the directory (full path, with its
  // backslash) takes beyond its file's data: a cluster when its counted
  // clusters are full, else 0. Opening the directory's account may take
  // clusters for what it must hold already; they go off free_space.
  int64_t EntryCost(platform::Dos& dos, const std::string& directory, int64_t& free_space);
  // Counts an entry of the directory in (count -1) or out (+1); a cluster
  // the directory grows by goes off free_space.
  void Count(platform::Dos& dos, const std::string& directory, int count, int64_t& free_space);

 private:
  int64_t& Slots(platform::Dos& dos, const std::string& directory, int64_t& free_space);
  int64_t SlotsPerCluster() const;
  int64_t PlannedChildren(const std::string& directory) const;

  uint32_t cluster_ = 0;
  // The directories still to be made on the disk, and the entry slots
  // paid for each planned or recorded directory.
  std::set<std::string> planned_;
  std::map<std::string, int64_t> prepaid_;
  // The entry slots still free in each directory's counted clusters.
  std::map<std::string, int64_t> slots_;
};

}  // namespace frx
