/*
 * Checks the order in which pending files are chosen, and which entry a repeated file is read
 * from. The first test runs a table of cases through a small model of filling a disk: it asks for
 * the best fit, takes its size off the free space, removes it and asks again until nothing fits.
 * The second looks only at how positions map to entries.
 */
#include "engine/pending_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace frx {
namespace {

// A backslash in relPath puts the file in a subdirectory; without one it counts as a root file.
struct PendingFile {
  const char* relPath;
  int64_t size;
};

struct FillCase {
  const char* label;
  std::vector<PendingFile> files;  // in catalogue order
  // May start below zero, which shows that an empty file is still chosen then.
  int64_t freeSpace;
  // Stays the same for the whole case; the files taken do not use up root entries.
  bool rootHasRoom;
  std::vector<int> chosen;  // the positions taken one after the other, then -1
  // The cluster a new entry takes in a directory that must grow for it:
  // the directory G.
  int64_t cluster = 0;
};

// Each case takes files while any fits, the free space shrinking by each.
const FillCase kFillCases[] = {
    {"the largest that fits, ties to the catalogue's first",
     {{"A", 100}, {"B", 300}, {"S\\C", 400}, {"S\\D", 300}, {"E", 50}},
     750,
     true,
     {2, 1, 4, -1}},
    {"a tie between the root and a subdirectory",
     {{"S\\A", 300}, {"B", 300}, {"C", 300}},
     600,
     true,
     {0, 1, -1}},
    {"an empty file only when no file with data fits",
     {{"A", 0}, {"B", 20}, {"S\\C", 0}, {"D", 30}},
     40,
     true,
     {3, 0, 2, -1}},
    {"nothing fits a full disk but an empty file", {{"A", 5}, {"B", 0}}, -1, true, {1, -1}},
    {"a size exactly the free space fits",
     {{"A", 10}, {"B", 60}, {"C", 40}},
     100,
     true,
     {1, 2, -1}},
    {"a full root takes only files of subdirectories",
     {{"A", 90}, {"S\\B", 20}, {"C", 0}, {"S\\D", 0}, {"S\\E", 50}},
     100,
     false,
     {4, 1, 3, -1}},
    {"a file whose directory must grow fits only with its cluster to spare",
     {{"G\\A", 90}, {"S\\B", 85}, {"G\\C", 80}, {"D", 10}},
     100,
     true,
     {1, 3, -1},
     20},
    {"of one size, the first whose directory need not grow",
     {{"G\\A", 100}, {"S\\B", 100}, {"G\\C", 60}, {"D", 100}},
     110,
     true,
     {1, -1},
     20},
    {"below a cluster of the free space any file fits",
     {{"G\\A", 70}, {"B", 95}},
     100,
     true,
     {1, -1},
     20},
    {"an empty file whose directory must grow needs the cluster too",
     {{"G\\E", 0}, {"F", 0}, {"G\\H", 5}},
     10,
     true,
     {1, -1},
     20},
    {"an empty file whose directory must grow fits a free space of exactly its cluster",
     {{"G\\E", 0}},
     20,
     true,
     {0, -1},
     20},
};

// In the first case 750 is free: position 2 (400) leaves 350, position 1 (300, ahead of position 3
// of the same size) leaves 50, position 4 (50) leaves 0, and then -1 ends the list.
TEST(PendingFiles, TakesTheLargestThatFitsAgainAndAgain) {
  for (const FillCase& c : kFillCases) {
    DirNamePool pool;
    EntryList<FileEntry> files(8, 8);
    for (const PendingFile& file : c.files) {
      FoundEntry found;
      found.size = file.size;
      found.name = file.relPath;
      files.Insert(std::make_unique<FileEntry>(pool, std::string("C:\\") + file.relPath,
                                               file.relPath, found, file.size, file.size));
    }
    // The catalogue is filled beforehand because the constructor sorts what it finds there and
    // keeps a reference to it.
    PendingFiles pending(files);
    std::vector<int> chosen;
    // Directory G grows for each of its files, however many were taken before.
    const PendingFiles::Grows grows = [](const FileEntry& entry) {
      return entry.RelPath().rfind("G\\", 0) == 0;
    };
    int64_t free_space = c.freeSpace;
    for (int next = pending.BestFit(free_space, c.rootHasRoom, c.cluster, grows);;
         next = pending.BestFit(free_space, c.rootHasRoom, c.cluster, grows)) {
      // The closing -1 is recorded too, so a case also proves that the files left over were
      // refused.
      chosen.push_back(next);
      if (next < 0) break;
      // Only the data is taken off; the cluster of a growing directory is required for the fit but
      // not deducted here.
      free_space -= c.files[static_cast<size_t>(next)].size;
      pending.Remove(static_cast<size_t>(next));
    }
    EXPECT_EQ(chosen, c.chosen) << c.label;
  }
}

TEST(PendingFiles, AFileCataloguedTwiceIsReadFromItsFirstEntry) {
  DirNamePool pool;
  EntryList<FileEntry> files(8, 8);
  FoundEntry found;
  found.size = 7;
  found.name = "A";
  // All three share one found record and size, so only the path sets B apart and the two A entries
  // are equal.
  for (const char* rel : {"A", "B", "A"})
    files.Insert(std::make_unique<FileEntry>(pool, std::string("C:\\") + rel, rel, found, 7, 7));
  PendingFiles pending(files);
  // Addresses are compared, because equal entries could not be told apart by their contents.
  EXPECT_EQ(&pending.EntryOf(0), &files[0]);
  EXPECT_EQ(&pending.EntryOf(1), &files[1]);
  EXPECT_EQ(&pending.EntryOf(2), &files[0]);
}

}  // namespace
}  // namespace frx
