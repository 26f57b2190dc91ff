// Moving: the catalogued file each destination file of the run stands for
// at the end (its data arrived there, or the file there was up to date),
// with the disk it stands on; only their sources may be erased. A source
// whose destination file another source took over is superseded: kept,
// and named in the erase phase.
#pragma once

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/catalogue.h"
#include "engine/disk_identity.h"

namespace frx {

// A destination file standing for a catalogued file, on the disk the run
// wrote it to (or found it on).
struct Holder {
  const FileEntry* entry = nullptr;
  DiskIdentity disk;
};

// What the erase phase acts on: the sources a destination file stands for,
// and those kept because another source took their file over.
struct ErasableSources {
  std::set<const FileEntry*> held;
  std::set<const FileEntry*> superseded;
};

class Holders {
 public:
  // Notes that the destination file (on the disk) stands for the
  // catalogued file: its data arrived there, or (arrived false) the file
  // there was up to date. A file there that stands for another source
  // already keeps it; one that arrived over it supersedes that source.
  void Hold(const std::string& target, const FileEntry& entry, bool arrived,
            const DiskIdentity& disk);
  // True when the destination file stands for a catalogued file other than
  // this one, put there by this run.
  bool HeldByOther(const std::string& target, const FileEntry& entry) const;
  // Notes a source kept because its destination file stands for another.
  void Supersede(const FileEntry& entry) { superseded_.insert(&entry); }
  // The files of the run on the drive (its letter) that stand on the disk,
  // in byte order.
  std::vector<std::string> On(char letter, const DiskIdentity& disk) const;
  // The destination file stands for no source any more (it is gone).
  void Drop(const std::string& target) { holders_.erase(target); }
  // What the erase phase acts on.
  ErasableSources Erasable() const;

 private:
  // Hashed: the files arrive in the order they are read, which the fill
  // pass takes by size, not by name.
  std::unordered_map<std::string, Holder> holders_;
  std::set<const FileEntry*> superseded_;
};

}  // namespace frx
