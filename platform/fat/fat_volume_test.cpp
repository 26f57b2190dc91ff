#include "platform/fat/fat_volume.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/fat/fat_layout.h"
#include "testing/fat_test_support.h"

namespace frx::platform {
namespace {

using testing::ExpectClean;
using testing::MakeImage;
using testing::Pattern;
using testing::Quote;
using testing::ReadHostFile;
using testing::Shell;
using testing::TempDir;
using testing::WriteHostFile;

class FatVolumeTest : public ::testing::Test {
 protected:
  void Format(int kilobytes, const std::string& options = "") {
    MakeImage(image_, kilobytes, options);
    volume_ = std::make_unique<FatImageVolume>(image_);
  }

  // Writes a whole file in pieces of `piece` bytes; answers the bytes written.
  uint64_t Put(const VolumePath& path, const std::string& data, uint32_t piece = 32768) {
    std::unique_ptr<VolumeFile> file;
    EXPECT_EQ(volume_->Create(path, attr::kArchive, file), 0);
    if (!file) return 0;
    uint64_t total = 0;
    for (size_t at = 0; at < data.size(); at += piece) {
      uint32_t count = static_cast<uint32_t>(std::min<size_t>(piece, data.size() - at));
      uint32_t written = 0;
      EXPECT_EQ(file->Write(reinterpret_cast<const uint8_t*>(data.data() + at), count, written), 0);
      total += written;
      if (written < count) break;
    }
    EXPECT_EQ(file->Close(), 0);
    return total;
  }

  std::string Get(const VolumePath& path) {
    std::unique_ptr<VolumeFile> file;
    EXPECT_EQ(volume_->Open(path, open_mode::kRead, file), 0);
    if (!file) return {};
    std::string data(file->Size() + 10, '\0');
    uint32_t got = 0;
    EXPECT_EQ(
        file->Read(reinterpret_cast<uint8_t*>(&data[0]), static_cast<uint32_t>(data.size()), got),
        0);
    data.resize(got);
    return data;
  }

  std::string McopyOut(const std::string& dos_path) {
    std::string host = dir_.File("out.bin");
    std::string out;
    EXPECT_EQ(
        Shell("mcopy -n -o -i " + Quote(Flushed()) + " " + Quote("::" + dos_path) + " " + Quote(host),
              &out),
        0)
        << out;
    std::string data = ReadHostFile(host);
    std::remove(host.c_str());
    return data;
  }

  // The image as another program finds it, once the drive has written
  // what it held back.
  const std::string& Flushed() {
    EXPECT_EQ(volume_->Flush(), 0);
    return image_;
  }

  uint64_t FreeBytes() {
    DiskFree free;
    EXPECT_EQ(volume_->GetFree(free), 0);
    return free.freeBytes;
  }

  TempDir dir_;
  std::string image_ = dir_.File("disk.img");
  std::unique_ptr<FatImageVolume> volume_;
};

TEST_F(FatVolumeTest, ReadsWhatMtoolsWrote) {
  Format(1440);
  std::string big = Pattern(70000, 1);
  WriteHostFile(dir_.File("big.bin"), big);
  WriteHostFile(dir_.File("s.txt"), "small");
  ASSERT_EQ(Shell("touch -d '2001-02-03 04:05:06' " + Quote(dir_.File("s.txt"))), 0);
  std::string out;
  ASSERT_EQ(Shell("mmd -i " + Quote(image_) + " ::SUB && mcopy -m -i " + Quote(image_) + " " +
                      Quote(dir_.File("s.txt")) + " ::SUB/S.TXT && mcopy -i " + Quote(image_) +
                      " " + Quote(dir_.File("big.bin")) + " ::BIG.BIN && mattrib -i " +
                      Quote(image_) + " +r +h +s ::SUB/S.TXT",
                  &out),
            0)
      << out;

  EXPECT_EQ(Get({"BIG.BIN"}), big);
  EXPECT_EQ(Get({"SUB", "S.TXT"}), "small");
  DirEntryInfo info;
  ASSERT_EQ(volume_->Stat({"SUB", "S.TXT"}, info), 0);
  EXPECT_EQ(info.attributes, attr::kReadOnly | attr::kHidden | attr::kSystem | attr::kArchive);
  uint32_t date = (2001 - 1980) << 9 | 2 << 5 | 3;
  uint32_t time = 4 << 11 | 5 << 5 | 6 / 2;
  EXPECT_EQ(info.dateTime, date << 16 | time);
  EXPECT_EQ(info.size, 5u);

  std::vector<DirEntryInfo> entries;
  ASSERT_EQ(volume_->List({"SUB"}, entries), 0);
  ASSERT_EQ(entries.size(), 1u);  // "." and ".." are left to the DOS layer
  EXPECT_EQ(entries[0].name, "S.TXT");
  EXPECT_EQ(volume_->Stat({"NOPE.TXT"}, info), dos_error::kFileNotFound);
  EXPECT_EQ(volume_->Stat({"NOPE", "S.TXT"}, info), dos_error::kPathNotFound);
  EXPECT_EQ(volume_->Stat({"BIG.BIN", "S.TXT"}, info), dos_error::kPathNotFound);
}

// Sizes around sector and cluster edges, in the root and a subdirectory,
// written in odd pieces; mcopy must read back every byte. The large file
// crosses the FAT12 entries of clusters 341 and 682, whose 12 bits straddle
// a FAT sector boundary (odd and even cluster numbers).
TEST_F(FatVolumeTest, WrittenFilesReadBackThroughMcopy) {
  Format(1440);
  ASSERT_EQ(volume_->MakeDir({"DIR"}), 0);
  const std::vector<std::pair<std::string, size_t>> files = {
      {"EMPTY.DAT", 0},  {"ONE.DAT", 1},      {"SECTOR.DAT", 512},
      {"OVER.DAT", 513}, {"BIG.DAT", 400000}, {"MID.DAT", 70001}};
  unsigned seed = 1;
  for (const auto& [name, size] : files) {
    std::string data = Pattern(size, seed++);
    EXPECT_EQ(Put({name}, data, 1000), size);
    EXPECT_EQ(Put({"DIR", name}, data, 4096), size);
    EXPECT_EQ(McopyOut(name), data) << name;
    EXPECT_EQ(McopyOut("DIR/" + name), data) << name;
    EXPECT_EQ(Get({"DIR", name}), data) << name;
  }
  ExpectClean(Flushed());
}

// A file being written and committed (as verification commits it before
// reading back) stands on the image as an unfinished file: no size, no
// clusters, 1 January 1980, its clusters taken and reached by nothing,
// which is all a disk checker finds; so does a file opened again to be
// written on. Closed and flushed, it stands whole with its own date.
TEST_F(FatVolumeTest, AFileBeingWrittenLooksUnfinishedOnTheImageUntilItIsClosed) {
  Format(1440);
  const std::string data = Pattern(70000, 7);
  for (bool again : {false, true}) {
    std::unique_ptr<VolumeFile> file;
    ASSERT_EQ(again ? volume_->Open({"OPEN.DAT"}, open_mode::kReadWrite, file)
                    : volume_->Create({"OPEN.DAT"}, attr::kArchive, file),
              0);
    ASSERT_EQ(file->Seek(file->Size()), 0);
    uint32_t written = 0;
    ASSERT_EQ(file->Write(reinterpret_cast<const uint8_t*>(data.data()), 70000, written), 0);
    ASSERT_EQ(file->Commit(), 0);
    EXPECT_EQ(McopyOut("OPEN.DAT"), "");
    std::string listing;
    Shell("mdir -i " + Quote(image_) + " ::OPEN.DAT", &listing);
    EXPECT_NE(listing.find(" 0 1980-01-01"), std::string::npos) << listing;
    EXPECT_EQ(testing::FindingsBeyondUnreachableClusters(image_), "");
    ASSERT_EQ(file->SetDateTime(0x2A2A4000), 0);
    EXPECT_EQ(file->Close(), 0);
    // Closed, it waits for the drive's flush, unfinished until then.
    listing.clear();
    Shell("mdir -i " + Quote(image_) + " ::OPEN.DAT", &listing);
    EXPECT_NE(listing.find(" 0 1980-01-01"), std::string::npos) << listing;
    EXPECT_EQ(McopyOut("OPEN.DAT"), again ? data + data : data);
    ExpectClean(Flushed());
  }
}

// Counts the writes a drive makes to its image; the one numbered failAt
// (from 1) fails.
class CountingGate : public HostWriteGate {
 public:
  bool AllowWrite() override { return ++writes != failAt; }
  bool Stopped() const override { return false; }
  int writes = 0;
  int failAt = 0;
};

// The FAT and directory sectors of the files closed on a drive wait for its
// flush, and so does their data, gathered where the files follow each
// other: until then the image looks as before (clean, none of them
// listed); the flush then writes the data, the FAT (both copies) and the
// directory sector once for all of them.
TEST_F(FatVolumeTest, ClosedFilesReachTheImageTogetherAtTheFlush) {
  MakeImage(image_, 1440);
  CountingGate gate;
  volume_ = std::make_unique<FatImageVolume>(image_, &gate);
  for (unsigned i = 0; i < 10; ++i)
    ASSERT_EQ(Put({"F" + std::to_string(i) + ".TXT"}, Pattern(1000, i)), 1000u);
  EXPECT_EQ(gate.writes, 0);
  EXPECT_EQ(testing::ImageNames(image_), std::set<std::string>{});
  ExpectClean(image_);
  ASSERT_EQ(volume_->Flush(), 0);
  EXPECT_EQ(gate.writes, 3);
  for (unsigned i = 0; i < 10; ++i) EXPECT_EQ(McopyOut("F" + std::to_string(i) + ".TXT"), Pattern(1000, i));
  ExpectClean(image_);
  EXPECT_EQ(gate.writes, 3);  // nothing was left to write
}

// File data whose write failed stays held back, and so do the FAT and
// directory sectors that would reach it: the image keeps what it held
// until a later flush writes all of it.
TEST_F(FatVolumeTest, AFailedFlushOfGatheredDataKeepsItsFilesOffTheImage) {
  MakeImage(image_, 1440);
  const std::string before = ReadHostFile(image_);
  CountingGate gate;
  gate.failAt = 1;
  volume_ = std::make_unique<FatImageVolume>(image_, &gate);
  ASSERT_EQ(Put({"A.TXT"}, Pattern(3000, 1)), 3000u);
  ASSERT_EQ(Put({"B.TXT"}, Pattern(3000, 2)), 3000u);
  EXPECT_EQ(volume_->Flush(), dos_error::kWriteFault);
  EXPECT_EQ(ReadHostFile(image_), before);
  ASSERT_EQ(volume_->Flush(), 0);
  EXPECT_EQ(McopyOut("A.TXT"), Pattern(3000, 1));
  EXPECT_EQ(McopyOut("B.TXT"), Pattern(3000, 2));
  ExpectClean(image_);
}

// Changes held back for a diskette whose image was written over in place
// (another diskette now in the drive) cannot reach it: the new diskette
// stays as it is, and every later flush answers the loss.
TEST_F(FatVolumeTest, ChangesHeldBackForADisketteChangedInPlaceAreLostLoudly) {
  Format(1440);
  std::string second = dir_.File("second.img");
  MakeImage(second, 1440);
  ASSERT_EQ(Shell("mcopy -i " + Quote(second) + " /dev/null ::OTHER.TXT"), 0);
  ASSERT_EQ(Put({"HELD.TXT"}, "held back"), 9u);
  ASSERT_EQ(Shell("cp " + Quote(second) + " " + Quote(image_)), 0);
  const std::string before = ReadHostFile(image_);
  EXPECT_EQ(volume_->Flush(), dos_error::kWriteFault);
  EXPECT_EQ(ReadHostFile(image_), before);
  std::vector<DirEntryInfo> entries;
  ASSERT_EQ(volume_->List({}, entries), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "OTHER.TXT");
  EXPECT_EQ(volume_->Flush(), dos_error::kWriteFault);
}

// Hostile images: an entry whose name DOS could not hold is listed, found
// and read under an alias of its safe characters and its slot's number
// (the next one where another entry holds that name), never under its own
// name; "." and ".." outside their places are not shown. A file whose
// chain loops reads back short of its size (never whole-looking), is
// neither written on nor cut, and its removal frees nothing.
TEST_F(FatVolumeTest, HostileNamesAreShownUnderAliasesAndALoopingChainReadsShort) {
  struct Case {
    std::string raw;    // the 11 columns of the entry's name
    std::string shown;  // what DOS sees, empty for nothing
  };
  const std::vector<Case> cases = {
      {std::string("..\\EVIL TXT", 11), "___EVI~3.TXT"},
      {"A:B     TXT", "A_B~4.TXT"},
      {"a/b     txt", "A_B~5.TXT"},
      {"C*D?       ", "C_D_~6"},
      {std::string("\x01"
                   "CTL    TXT",
                   11),
       "_CTL~7.TXT"},
      {"X Y     TXT", "X_Y~9.TXT"},  // X_Y~8.TXT stands later in the directory
      {"..         ", ""},
  };
  Format(1440);
  ASSERT_EQ(Put({"LOOP.DAT"}, Pattern(3000, 1)), 3000u);  // clusters 2-7
  ASSERT_EQ(Put({"GOOD.TXT"}, "good"), 4u);
  for (size_t i = 0; i < cases.size(); ++i)
    ASSERT_EQ(Put({"H" + std::to_string(i)}, "hostile " + std::to_string(i)), 9u);
  ASSERT_EQ(Put({"X_Y~8.TXT"}, "valid"), 5u);
  volume_.reset();
  std::string bytes = ReadHostFile(image_);
  constexpr size_t kFat = 512, kFatBytes = 9 * 512, kRoot = 19 * 512;
  for (size_t fat : {kFat, kFat + kFatBytes}) {
    // Cluster 7 (odd: the high 12 bits at 10-11) leads back to cluster 2.
    bytes[fat + 10] = static_cast<char>((bytes[fat + 10] & 0x0F) | 0x20);
    bytes[fat + 11] = 0;
  }
  for (size_t i = 0; i < cases.size(); ++i)
    std::memcpy(&bytes[kRoot + (2 + i) * 32], cases[i].raw.data(), 11);
  WriteHostFile(image_, bytes);
  volume_ = std::make_unique<FatImageVolume>(image_);

  std::vector<DirEntryInfo> entries;
  ASSERT_EQ(volume_->List({}, entries), 0);
  std::set<std::string> names;
  for (const DirEntryInfo& e : entries) names.insert(e.name);
  std::set<std::string> expected = {"GOOD.TXT", "LOOP.DAT", "X_Y~8.TXT"};
  for (const Case& c : cases)
    if (!c.shown.empty()) expected.insert(c.shown);
  EXPECT_EQ(names, expected);
  for (size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].shown.empty()) continue;
    EXPECT_EQ(Get({cases[i].shown}), "hostile " + std::to_string(i)) << cases[i].shown;
    DirEntryInfo entry;
    ASSERT_EQ(volume_->Stat({cases[i].shown}, entry), 0);
    EXPECT_EQ(entry.name, cases[i].shown);
  }
  EXPECT_EQ(Get({"X_Y~8.TXT"}), "valid");
  EXPECT_EQ(Get({"LOOP.DAT"}), "");
  std::unique_ptr<VolumeFile> file;
  EXPECT_EQ(volume_->Open({"LOOP.DAT"}, open_mode::kReadWrite, file), dos_error::kAccessDenied);
  EXPECT_EQ(volume_->Create({"LOOP.DAT"}, 0, file), dos_error::kAccessDenied);
  const uint64_t free_before = FreeBytes();
  EXPECT_EQ(volume_->Remove({"LOOP.DAT"}), 0);
  EXPECT_EQ(FreeBytes(), free_before);
  // Renamed, an entry takes the name given; the others keep their aliases.
  ASSERT_EQ(volume_->Rename({"A_B~4.TXT"}, {"AB.TXT"}), 0);
  EXPECT_EQ(Get({"AB.TXT"}), "hostile 1");
  EXPECT_EQ(Get({"A_B~5.TXT"}), "hostile 2");
}

// Cross-linked files of a hostile image: two chains that run together, and
// an entry that begins inside another file's chain. Each of the files reads
// back short of its size (never whole-looking), is not written on, and its
// removal frees nothing; one file under two entries (a move by renaming cut
// between its two writes leaves that) reads whole under both.
TEST_F(FatVolumeTest, CrossLinkedFilesReadShortAndOneFileUnderTwoEntriesReadsWhole) {
  Format(1440);
  const std::string data = Pattern(3000, 2);
  for (const char* name : {"A.DAT", "B.DAT", "E.DAT"}) ASSERT_EQ(Put({name}, data), 3000u);
  ASSERT_EQ(Put({"F.DAT"}, Pattern(1000, 3)), 1000u);  // clusters 20-21
  ASSERT_EQ(Put({"G.DAT"}, data), 3000u);              // clusters 22-27
  ASSERT_EQ(Put({"H.DAT"}, "h"), 1u);
  volume_.reset();
  std::string bytes = ReadHostFile(image_);
  constexpr size_t kFat = 512, kFatBytes = 9 * 512, kRoot = 19 * 512, kFirst = 26;
  const auto set_next = [&](uint16_t cluster, uint16_t next) {
    for (size_t fat : {kFat, kFat + kFatBytes}) {
      uint8_t* at = reinterpret_cast<uint8_t*>(&bytes[fat + cluster + cluster / 2]);
      uint16_t word = fat::Get16(at);
      word = (cluster & 1) ? static_cast<uint16_t>((word & 0x000F) | (next << 4))
                           : static_cast<uint16_t>((word & 0xF000) | next);
      fat::Put16(at, word);
    }
  };
  set_next(9, 4);  // B.DAT (8-13) runs into A.DAT (2-7) at cluster 4
  // F.DAT begins at cluster 16, inside E.DAT (14-19).
  fat::Put16(reinterpret_cast<uint8_t*>(&bytes[kRoot + 3 * 32 + kFirst]), 16);
  // H.DAT is G.DAT's entry under another name.
  std::memcpy(&bytes[kRoot + 5 * 32 + 11], &bytes[kRoot + 4 * 32 + 11], 32 - 11);
  WriteHostFile(image_, bytes);
  volume_ = std::make_unique<FatImageVolume>(image_);

  std::vector<DirEntryInfo> entries;
  ASSERT_EQ(volume_->List({}, entries), 0);
  for (const char* name : {"A.DAT", "B.DAT", "E.DAT", "F.DAT"}) {
    EXPECT_EQ(Get({name}), "") << name;
    std::unique_ptr<VolumeFile> file;
    EXPECT_EQ(volume_->Open({name}, open_mode::kReadWrite, file), dos_error::kAccessDenied) << name;
  }
  EXPECT_EQ(Get({"G.DAT"}), data);
  EXPECT_EQ(Get({"H.DAT"}), data);
  const uint64_t free_before = FreeBytes();
  EXPECT_EQ(volume_->Remove({"A.DAT"}), 0);
  EXPECT_EQ(volume_->Remove({"E.DAT"}), 0);
  EXPECT_EQ(FreeBytes(), free_before);
  EXPECT_EQ(Get({"B.DAT"}), "") << "still sharing the clusters A.DAT left taken";
}

TEST_F(FatVolumeTest, Fat12EntriesAcrossSectorBoundaries) {
  Format(1440);
  // Clusters 2..700 in one chain: entries 341 (odd) and 682 (even) span
  // two FAT sectors each.
  std::string data = Pattern(699 * 512, 7);
  ASSERT_EQ(Put({"CHAIN.BIN"}, data), data.size());
  std::string image = ReadHostFile(Flushed());
  const uint8_t* fat1 = reinterpret_cast<const uint8_t*>(image.data()) + 512;
  auto entry = [&](uint32_t c) {
    uint16_t v = fat::Get16(fat1 + c + c / 2);
    return (c & 1) ? v >> 4 : v & 0xFFF;
  };
  for (uint32_t c : {340u, 341u, 342u, 681u, 682u, 683u}) EXPECT_EQ(entry(c), c + 1) << c;
  EXPECT_EQ(entry(700), 0xFFF);
  EXPECT_EQ(std::memcmp(fat1, fat1 + 9 * 512, 9 * 512), 0) << "FAT copies differ";
  ExpectClean(Flushed());
  EXPECT_EQ(McopyOut("CHAIN.BIN"), data);
}

TEST_F(FatVolumeTest, FullDiskGivesShortWriteAndEmptiesBackToStart) {
  Format(1440);
  uint64_t start = FreeBytes();
  ASSERT_EQ(volume_->MakeDir({"D"}), 0);
  std::vector<VolumePath> made;
  bool full = false;
  for (int i = 0; !full; ++i) {
    VolumePath path = {i % 2 ? "D" : "", "F" + std::to_string(i) + ".BIN"};
    if (path[0].empty()) path.erase(path.begin());
    std::string data = Pattern(300000, i);
    uint64_t written = Put(path, data, 32768);
    made.push_back(path);
    full = written < data.size();
    if (full) {
      EXPECT_EQ(McopyOut(i % 2 ? "D/" + path.back() : path.back()), data.substr(0, written));
    }
  }
  EXPECT_EQ(FreeBytes(), 0u);
  ExpectClean(Flushed());
  // One more write at the end of a full disk writes nothing and says so.
  std::unique_ptr<VolumeFile> file;
  ASSERT_EQ(volume_->Open(made.back(), open_mode::kReadWrite, file), 0);
  ASSERT_EQ(file->Seek(file->Size() + 5000), 0);
  uint32_t written = 1;
  EXPECT_EQ(file->Write(reinterpret_cast<const uint8_t*>("x"), 1, written), 0);
  EXPECT_EQ(written, 0u);
  file.reset();
  ExpectClean(Flushed());

  for (const auto& path : made) EXPECT_EQ(volume_->Remove(path), 0);
  EXPECT_EQ(volume_->RemoveDir({"D"}), 0);
  EXPECT_EQ(FreeBytes(), start);
  ExpectClean(Flushed());
}

TEST_F(FatVolumeTest, RootDirectoryFullAndSubdirectoryGrowth) {
  Format(160, "-r 16");
  for (int i = 0; i < 16; ++i) Put({"R" + std::to_string(i)}, "x");
  std::unique_ptr<VolumeFile> file;
  EXPECT_EQ(volume_->Create({"ONEMORE"}, 0, file), dos_error::kAccessDenied);
  EXPECT_EQ(volume_->MakeDir({"DIR"}), dos_error::kAccessDenied);
  ASSERT_EQ(volume_->Remove({"R0"}), 0);
  ASSERT_EQ(volume_->MakeDir({"DIR"}), 0);
  // 512-byte clusters hold 16 entries: the directory grows twice.
  for (int i = 0; i < 40; ++i) Put({"DIR", "F" + std::to_string(i) + ".TXT"}, std::to_string(i));
  std::string out;
  ASSERT_EQ(Shell("mdir -b -i " + Quote(Flushed()) + " ::DIR | wc -l", &out), 0);
  EXPECT_EQ(std::stoi(out), 40);
  EXPECT_EQ(Get({"DIR", "F39.TXT"}), "39");
  ExpectClean(Flushed());
}

TEST_F(FatVolumeTest, FreedSlotsAreTakenAgainBeforeLaterOnes) {
  Format(1440);
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) Put({name}, name);
  ASSERT_EQ(volume_->Remove({"A.TXT"}), 0);
  ASSERT_EQ(volume_->MakeDir({"SUB"}), 0);
  Put({"SUB", "IN.TXT"}, "in");
  ASSERT_EQ(volume_->Remove({"SUB", "IN.TXT"}), 0);
  ASSERT_EQ(volume_->RemoveDir({"SUB"}), 0);
  ASSERT_EQ(volume_->MakeDir({"NEW"}), 0);  // may take the freed directory's cluster
  Put({"NEW", "FIRST.TXT"}, "first");
  Put({"D.TXT"}, "d");
  std::vector<DirEntryInfo> entries;
  ASSERT_EQ(volume_->List({}, entries), 0);
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"NEW", "B.TXT", "C.TXT", "D.TXT"}));
  ASSERT_EQ(volume_->List({"NEW"}, entries), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "FIRST.TXT");
  EXPECT_EQ(McopyOut("NEW/FIRST.TXT"), "first");
  ExpectClean(Flushed());
}

// A lookup by name finds what a scan of the directory up to its end marker
// finds, however the directory changed since the last lookup: an entry
// written into the end marker's slot shows the entries after it, and a raw
// write of a directory sector shows its names.
TEST_F(FatVolumeTest, NameLookupsFollowTheDirectoryAsItChanges) {
  Format(1440);
  Put({"A.TXT"}, "a");
  Put({"B.TXT"}, "b");
  DiskGeometry g;
  ASSERT_EQ(volume_->GetGeometry(g), 0);
  std::vector<uint8_t> root(g.bytesPerSector);
  ASSERT_EQ(volume_->ReadSectors(g.firstRootSector, 1, root.data()), 0);
  // A's slot becomes an end marker: B, after it, is out of reach.
  root[0] = 0;
  ASSERT_EQ(volume_->WriteSectors(g.firstRootSector, 1, root.data()), 0);
  DirEntryInfo info;
  EXPECT_EQ(volume_->Stat({"B.TXT"}, info), dos_error::kFileNotFound);
  // C takes the end marker's slot: B is in reach again, and a file created
  // under its name takes its entry instead of adding a second one.
  Put({"C.TXT"}, "c");
  ASSERT_EQ(volume_->Stat({"B.TXT"}, info), 0);
  Put({"B.TXT"}, "new b");
  std::vector<DirEntryInfo> entries;
  ASSERT_EQ(volume_->List({}, entries), 0);
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"C.TXT", "B.TXT"}));
  EXPECT_EQ(Get({"B.TXT"}), "new b");
  // A raw write names slot 2 D.TXT: a lookup finds it at once.
  ASSERT_EQ(volume_->ReadSectors(g.firstRootSector, 1, root.data()), 0);
  std::memcpy(&root[2 * fat::dirent::kSize], &root[fat::dirent::kSize], fat::dirent::kSize);
  std::memcpy(&root[2 * fat::dirent::kSize + fat::dirent::kName], "D       TXT",
              fat::dirent::kNameLength);
  ASSERT_EQ(volume_->WriteSectors(g.firstRootSector, 1, root.data()), 0);
  EXPECT_EQ(volume_->Stat({"D.TXT"}, info), 0);
}

TEST_F(FatVolumeTest, NamesAttributesAndDosRefusals) {
  Format(720);
  std::unique_ptr<VolumeFile> file;
  ASSERT_EQ(volume_->Create({"RO.TXT"}, attr::kReadOnly | attr::kHidden | attr::kArchive, file), 0);
  file.reset();
  DirEntryInfo info;
  ASSERT_EQ(volume_->Stat({"RO.TXT"}, info), 0);
  EXPECT_EQ(info.attributes, attr::kReadOnly | attr::kHidden | attr::kArchive);
  EXPECT_EQ(volume_->Open({"RO.TXT"}, open_mode::kWrite, file), dos_error::kAccessDenied);
  EXPECT_EQ(volume_->Create({"RO.TXT"}, 0, file), dos_error::kAccessDenied);
  EXPECT_EQ(volume_->Remove({"RO.TXT"}), dos_error::kAccessDenied);
  EXPECT_EQ(volume_->Open({"RO.TXT"}, open_mode::kRead, file), 0);
  file.reset();
  ASSERT_EQ(volume_->SetAttributes({"RO.TXT"}, attr::kSystem), 0);
  ASSERT_EQ(volume_->Stat({"RO.TXT"}, info), 0);
  EXPECT_EQ(info.attributes, attr::kSystem);
  EXPECT_EQ(volume_->Remove({"RO.TXT"}), 0);

  ASSERT_EQ(volume_->MakeDir({"SUB"}), 0);
  EXPECT_EQ(volume_->MakeDir({"SUB"}), dos_error::kAccessDenied);
  EXPECT_EQ(volume_->Open({"SUB"}, open_mode::kRead, file), dos_error::kAccessDenied);
  EXPECT_EQ(volume_->Remove({"SUB"}), dos_error::kAccessDenied);
  EXPECT_EQ(volume_->Create({"BAD?.TXT"}, 0, file), dos_error::kPathNotFound);
  EXPECT_EQ(volume_->Create({"TOOLONGNAME.TXT"}, 0, file), dos_error::kPathNotFound);
  EXPECT_EQ(volume_->Create({"NODIR", "A.TXT"}, 0, file), dos_error::kPathNotFound);
  Put({"SUB", "INNER.TXT"}, "in");
  EXPECT_EQ(volume_->RemoveDir({"SUB"}), dos_error::kAccessDenied);
  EXPECT_EQ(volume_->RemoveDir({"SUB", "INNER.TXT"}), dos_error::kPathNotFound);

  // The date-time set on a handle is what the file keeps.
  ASSERT_EQ(volume_->Create({"DATED.TXT"}, attr::kArchive, file), 0);
  uint32_t written = 0;
  ASSERT_EQ(file->Write(reinterpret_cast<const uint8_t*>("abc"), 3, written), 0);
  const uint32_t stamp = (10u << 9 | 6 << 5 | 15) << 16 | (13 << 11 | 14 << 5 | 8);
  ASSERT_EQ(file->SetDateTime(stamp), 0);
  ASSERT_EQ(file->Close(), 0);
  EXPECT_EQ(file->Close(), dos_error::kInvalidHandle);
  ASSERT_EQ(volume_->Stat({"DATED.TXT"}, info), 0);
  EXPECT_EQ(info.dateTime, stamp);
  std::string out;
  Shell("mdir -i " + Quote(Flushed()) + " ::", &out);
  EXPECT_NE(out.find("DATED    TXT         3 1990-06-15  13:14"), std::string::npos) << out;
  // The creation fields carry it too and the access date its date, so that
  // tools showing the creation date show the file's own.
  std::ifstream in(image_, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t entry = bytes.find("DATED   TXT");
  ASSERT_NE(entry, std::string::npos);
  const auto* e = reinterpret_cast<const uint8_t*>(bytes.data() + entry);
  EXPECT_EQ(e[fat::dirent::kCreateTenths], 0);
  EXPECT_EQ(fat::Get16(e + fat::dirent::kCreateTime), stamp & 0xFFFF);
  EXPECT_EQ(fat::Get16(e + fat::dirent::kCreateDate), stamp >> 16);
  EXPECT_EQ(fat::Get16(e + fat::dirent::kAccessDate), stamp >> 16);
  ExpectClean(Flushed());
}

TEST_F(FatVolumeTest, RenameMakeDirRemoveDir) {
  Format(1440);
  ASSERT_EQ(volume_->MakeDir({"A"}), 0);
  ASSERT_EQ(volume_->MakeDir({"A", "B"}), 0);
  Put({"FILE.TXT"}, "data");
  EXPECT_EQ(volume_->Rename({"FILE.TXT"}, {"A", "B", "MOVED.TXT"}), 0);
  EXPECT_EQ(Get({"A", "B", "MOVED.TXT"}), "data");
  EXPECT_EQ(volume_->Rename({"A", "B", "MOVED.TXT"}, {"A", "B", "NEW.TXT"}), 0);
  Put({"OTHER.TXT"}, "o");
  EXPECT_EQ(volume_->Rename({"OTHER.TXT"}, {"A", "B", "NEW.TXT"}), dos_error::kAccessDenied);
  EXPECT_EQ(volume_->Rename({"NONE.TXT"}, {"X.TXT"}), dos_error::kFileNotFound);
  EXPECT_EQ(volume_->Rename({"A", "B"}, {"C"}), dos_error::kAccessDenied);  // no directory moves
  EXPECT_EQ(volume_->Rename({"A", "B"}, {"A", "C"}), 0);
  // A file renamed while open keeps its handle: the writes land under the new name.
  std::unique_ptr<VolumeFile> open;
  ASSERT_EQ(volume_->Create({"OPEN.TXT"}, attr::kArchive, open), 0);
  EXPECT_EQ(volume_->Rename({"OPEN.TXT"}, {"A", "RENAMED.TXT"}), 0);
  uint32_t n = 0;
  ASSERT_EQ(open->Write(reinterpret_cast<const uint8_t*>("moved"), 5, n), 0);
  ASSERT_EQ(open->Close(), 0);
  EXPECT_EQ(McopyOut("A/RENAMED.TXT"), "moved");
  ASSERT_EQ(volume_->Remove({"A", "RENAMED.TXT"}), 0);
  std::string out;
  ASSERT_EQ(Shell("mdir -/ -b -i " + Quote(Flushed()) + " ::", &out), 0);
  EXPECT_NE(out.find("::/A/C/NEW.TXT"), std::string::npos) << out;
  ExpectClean(Flushed());
  EXPECT_EQ(volume_->RemoveDir({"A", "C"}), dos_error::kAccessDenied);
  EXPECT_EQ(volume_->Remove({"A", "C", "NEW.TXT"}), 0);
  EXPECT_EQ(volume_->RemoveDir({"A", "C"}), 0);
  EXPECT_EQ(volume_->RemoveDir({"A"}), 0);
  std::vector<DirEntryInfo> entries;
  ASSERT_EQ(volume_->List({}, entries), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "OTHER.TXT");
  ExpectClean(Flushed());
}

TEST_F(FatVolumeTest, HandlesShareOneViewAndSeekTruncate) {
  Format(360);
  std::unique_ptr<VolumeFile> writer, reader;
  ASSERT_EQ(volume_->Create({"SHARED.BIN"}, attr::kArchive, writer), 0);
  ASSERT_EQ(volume_->Open({"SHARED.BIN"}, open_mode::kRead, reader), 0);
  uint32_t n = 0;
  ASSERT_EQ(writer->Seek(3000), 0);
  ASSERT_EQ(writer->Write(reinterpret_cast<const uint8_t*>("end"), 3, n), 0);
  EXPECT_EQ(reader->Size(), 3003u);
  std::string data(4000, 'x');
  ASSERT_EQ(reader->Read(reinterpret_cast<uint8_t*>(&data[0]), 4000, n), 0);
  ASSERT_EQ(n, 3003u);
  EXPECT_EQ(data.substr(0, 3000), std::string(3000, '\0'));  // the gap reads as zeros
  EXPECT_EQ(data.substr(3000, 3), "end");
  EXPECT_EQ(volume_->Remove({"SHARED.BIN"}), dos_error::kAccessDenied);  // still open
  ASSERT_EQ(writer->Seek(10), 0);
  ASSERT_EQ(writer->Truncate(), 0);
  EXPECT_EQ(reader->Size(), 10u);
  ExpectClean(image_);
  ASSERT_EQ(writer->Seek(5000), 0);
  ASSERT_EQ(writer->Truncate(), 0);
  EXPECT_EQ(writer->Size(), 5000u);
  ExpectClean(image_);
  // Until the close, the image holds a consistent earlier state.
  ASSERT_EQ(writer->Seek(writer->Size()), 0);
  ASSERT_EQ(writer->Write(reinterpret_cast<const uint8_t*>("tail"), 4, n), 0);
  ExpectClean(image_);
  ASSERT_EQ(writer->Close(), 0);
  EXPECT_EQ(McopyOut("SHARED.BIN"), std::string(5000, '\0') + "tail");
  // A handle dropped without a close commits its writes.
  ASSERT_EQ(reader->Close(), 0);
  ASSERT_EQ(volume_->Open({"SHARED.BIN"}, open_mode::kWrite, writer), 0);
  ASSERT_EQ(writer->Write(reinterpret_cast<const uint8_t*>("HEAD"), 4, n), 0);
  writer.reset();
  EXPECT_EQ(McopyOut("SHARED.BIN").substr(0, 4), "HEAD");
  EXPECT_EQ(volume_->Remove({"SHARED.BIN"}), 0);  // closed handles do not hold it
  ExpectClean(Flushed());
}

// A file cut short keeps the clusters its new size needs, the last of them
// now the end of its chain, and the rest are free again.
TEST_F(FatVolumeTest, ACutFileEndsItsChainAtItsNewLastCluster) {
  Format(1440);  // clusters of 512 bytes
  const std::string data = Pattern(5000, 1);
  ASSERT_EQ(Put({"CUT.BIN"}, data), data.size());
  const uint64_t before = FreeBytes();
  std::unique_ptr<VolumeFile> file;
  ASSERT_EQ(volume_->Open({"CUT.BIN"}, open_mode::kReadWrite, file), 0);
  ASSERT_EQ(file->Seek(1000), 0);
  ASSERT_EQ(file->Truncate(), 0);
  ASSERT_EQ(file->Close(), 0);
  EXPECT_EQ(FreeBytes(), before + 8 * 512);
  EXPECT_EQ(McopyOut("CUT.BIN"), data.substr(0, 1000));
  ExpectClean(Flushed());
}

// A write that fails on its way to the image (here one too large to be
// gathered) gives back the clusters it took: the file keeps what it held,
// ending where it ended, and the disk its free space.
TEST_F(FatVolumeTest, AFailedWriteGivesBackTheClustersItTook) {
  for (const size_t held : {size_t{0}, size_t{5000}}) {
    std::remove(image_.c_str());
    MakeImage(image_, 1440);
    CountingGate gate;
    volume_ = std::make_unique<FatImageVolume>(image_, &gate);
    const std::string head = Pattern(held, 2);
    std::unique_ptr<VolumeFile> file;
    ASSERT_EQ(volume_->Create({"F.BIN"}, attr::kArchive, file), 0);
    uint32_t written = 0;
    ASSERT_EQ(file->Write(reinterpret_cast<const uint8_t*>(head.data()),
                          static_cast<uint32_t>(held), written),
              0);
    ASSERT_EQ(volume_->Flush(), 0);
    const uint64_t before = FreeBytes();
    gate.failAt = gate.writes + 1;
    const std::string big = Pattern(300000, 3);
    EXPECT_EQ(file->Write(reinterpret_cast<const uint8_t*>(big.data()), 300000, written),
              dos_error::kWriteFault)
        << held;
    EXPECT_EQ(file->Size(), held);
    EXPECT_EQ(FreeBytes(), before) << held;
    ASSERT_EQ(file->Close(), 0);
    EXPECT_EQ(McopyOut("F.BIN"), head) << held;
    ExpectClean(Flushed());
    volume_.reset();  // before its gate goes
  }
}

TEST_F(FatVolumeTest, LabelInDirectoryAndBootRecord) {
  Format(1440, "-n OLDLABEL -i 1234ABCD");
  std::string label;
  ASSERT_EQ(volume_->FindLabel(label), 0);
  EXPECT_EQ(label, "OLDLABEL   ");
  std::vector<DirEntryInfo> entries;
  ASSERT_EQ(volume_->List({}, entries), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].attributes, attr::kVolumeLabel);
  EXPECT_EQ(volume_->CreateLabel("SECOND"), dos_error::kAccessDenied);

  ASSERT_EQ(volume_->DeleteLabel(), 0);
  EXPECT_EQ(volume_->FindLabel(label), dos_error::kNoMoreFiles);
  EXPECT_EQ(volume_->DeleteLabel(), dos_error::kNoMoreFiles);
  ASSERT_EQ(volume_->CreateLabel("NEW LABEL"), 0);
  ASSERT_EQ(volume_->FindLabel(label), 0);
  EXPECT_EQ(label, "NEW LABEL  ");

  // The boot record's copy, through absolute sectors as DOS programs do it.
  std::string out;
  std::vector<uint8_t> sector(512);
  ASSERT_EQ(volume_->ReadSectors(0, 1, sector.data()), 0);
  fat::BootIdentity id = fat::ReadBootIdentity(sector.data());
  ASSERT_TRUE(id.present);
  EXPECT_EQ(id.serial, 0x1234ABCDu);
  EXPECT_EQ(id.label, "OLDLABEL   ");
  std::memcpy(&sector[fat::boot::kVolumeLabel], "BOOTLABEL  ", 11);
  ASSERT_EQ(volume_->WriteSectors(0, 1, sector.data()), 0);
  ASSERT_EQ(Shell("minfo -i " + Quote(image_) + " ::", &out), 0);
  EXPECT_NE(out.find("disk label=\"BOOTLABEL  \""), std::string::npos) << out;
  // fsck.fat wants both copies equal, as a labelling program leaves them.
  ASSERT_EQ(volume_->WriteBootIdentity(0xCAFE0042, "NEW LABEL"), 0);

  ASSERT_EQ(Shell("mlabel -i " + Quote(image_) + " -s ::", &out), 0);
  EXPECT_NE(out.find("Volume label is NEW LABEL"), std::string::npos) << out;
  ASSERT_EQ(Shell("minfo -i " + Quote(image_) + " ::", &out), 0);
  EXPECT_NE(out.find("serial number: CAFE0042"), std::string::npos) << out;
  EXPECT_NE(out.find("disk label=\"NEW LABEL  \""), std::string::npos) << out;
  // The medium stays usable after its boot record was rewritten.
  EXPECT_EQ(Put({"AFTER.TXT"}, "ok"), 2u);
  ExpectClean(Flushed());
}

TEST_F(FatVolumeTest, LongNameEntriesGoWithTheirShortEntry) {
  Format(1440);
  WriteHostFile(dir_.File("x"), "long one");
  ASSERT_EQ(Shell("mcopy -i " + Quote(image_) + " " + Quote(dir_.File("x")) +
                  " '::A Long File Name.txt' && mcopy -i " + Quote(image_) + " " +
                  Quote(dir_.File("x")) + " '::Another long name.text'"),
            0);
  std::vector<DirEntryInfo> entries;
  ASSERT_EQ(volume_->List({}, entries), 0);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "ALONGF~1.TXT");
  EXPECT_EQ(Get({"ALONGF~1.TXT"}), "long one");
  EXPECT_EQ(volume_->Remove({"ALONGF~1.TXT"}), 0);
  EXPECT_EQ(volume_->Rename({entries[1].name}, {"SHORT.TXT"}), 0);
  ExpectClean(Flushed());
  // No live long-name entry is left in the root directory.
  std::string image = ReadHostFile(image_);
  const size_t root = 19 * 512;
  for (size_t e = root; e < root + 224 * 32; e += 32) {
    uint8_t first = static_cast<uint8_t>(image[e]);
    if (first == 0) break;
    if (first != fat::dirent::kDeletedMarker) {
      EXPECT_NE(image[e + fat::dirent::kAttributes], fat::dirent::kLongNameAttributes) << e;
    }
  }
  std::string out;
  ASSERT_EQ(Shell("mdir -b -i " + Quote(image_) + " ::", &out), 0);
  EXPECT_EQ(out, "::/SHORT.TXT\n");
}

TEST_F(FatVolumeTest, MediaChangeTakesTheNewDiskette) {
  Format(1440);
  Put({"FIRST.TXT"}, "first");
  std::string second = dir_.File("second.img");
  MakeImage(second, 720);
  ASSERT_EQ(Shell("mcopy -i " + Quote(second) + " /dev/null ::OTHER.TXT"), 0);

  std::unique_ptr<VolumeFile> stale;
  ASSERT_EQ(volume_->Open({"FIRST.TXT"}, open_mode::kReadWrite, stale), 0);
  ASSERT_EQ(std::rename(image_.c_str(), dir_.File("first.img").c_str()), 0);
  std::vector<DirEntryInfo> entries;
  EXPECT_EQ(volume_->CheckMedium(), dos_error::kDriveNotReady);
  EXPECT_EQ(volume_->List({}, entries), dos_error::kDriveNotReady);
  uint8_t sector[512];
  EXPECT_EQ(volume_->ReadSectors(0, 1, sector), critical_error::kNotReady + 1);
  EXPECT_TRUE(volume_->DefaultRemovable());

  ASSERT_EQ(Shell("cp " + Quote(second) + " " + Quote(image_)), 0);
  std::string before = ReadHostFile(image_);
  uint32_t n = 0;
  EXPECT_NE(stale->Write(reinterpret_cast<const uint8_t*>("zz"), 2, n), 0);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(ReadHostFile(image_), before) << "the old diskette's state reached the new one";
  ASSERT_EQ(volume_->List({}, entries), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "OTHER.TXT");
  DiskGeometry geometry;
  ASSERT_EQ(volume_->GetGeometry(geometry), 0);
  EXPECT_EQ(geometry.totalSectors, 1440u);

  // Replaced by another file while the drive is idle: the new one is read.
  ASSERT_EQ(Shell("cp " + Quote(dir_.File("first.img")) + " " + Quote(dir_.File("tmp.img")) +
                  " && mv " + Quote(dir_.File("tmp.img")) + " " + Quote(image_)),
            0);
  EXPECT_EQ(Get({"FIRST.TXT"}), "first");
  ExpectClean(Flushed());
}

TEST_F(FatVolumeTest, WriteProtectedImageChangesNothing) {
  Format(1440);
  Put({"KEEP.TXT"}, "keep");
  ASSERT_EQ(volume_->MakeDir({"DIR"}), 0);
  std::unique_ptr<VolumeFile> open_before;
  ASSERT_EQ(volume_->Open({"KEEP.TXT"}, open_mode::kReadWrite, open_before), 0);
  ASSERT_EQ(chmod(image_.c_str(), 0444), 0);
  std::string before = ReadHostFile(Flushed());

  std::unique_ptr<VolumeFile> file;
  uint32_t n = 0;
  uint8_t sector[512] = {};
  EXPECT_EQ(volume_->Create({"NEW.TXT"}, 0, file), dos_error::kWriteProtected);
  EXPECT_EQ(volume_->Remove({"KEEP.TXT"}), dos_error::kWriteProtected);
  EXPECT_EQ(volume_->Rename({"KEEP.TXT"}, {"K.TXT"}), dos_error::kWriteProtected);
  EXPECT_EQ(volume_->MakeDir({"D2"}), dos_error::kWriteProtected);
  EXPECT_EQ(volume_->RemoveDir({"DIR"}), dos_error::kWriteProtected);
  EXPECT_EQ(volume_->SetAttributes({"KEEP.TXT"}, 0), dos_error::kWriteProtected);
  EXPECT_EQ(volume_->CreateLabel("X"), dos_error::kWriteProtected);
  EXPECT_EQ(volume_->WriteSectors(0, 1, sector), critical_error::kWriteProtect + 1);
  EXPECT_EQ(open_before->Write(reinterpret_cast<const uint8_t*>("zz"), 2, n),
            dos_error::kWriteProtected);
  EXPECT_EQ(open_before->SetDateTime(0), dos_error::kWriteProtected);
  EXPECT_EQ(ReadHostFile(image_), before);
  EXPECT_EQ(Get({"KEEP.TXT"}), "keep");

  // The tab moved back: writes work again.
  ASSERT_EQ(chmod(image_.c_str(), 0644), 0);
  EXPECT_EQ(Put({"NEW.TXT"}, "new"), 3u);
  ExpectClean(Flushed());
}

TEST_F(FatVolumeTest, Fat16Volume) {
  Format(20480, "-F 16");
  DiskGeometry geometry;
  ASSERT_EQ(volume_->GetGeometry(geometry), 0);
  EXPECT_GT(geometry.clusterCount, 4085u);
  std::string data = Pattern(1 << 20, 3);
  EXPECT_EQ(Put({"MEG.BIN"}, data), data.size());
  EXPECT_EQ(McopyOut("MEG.BIN"), data);
  EXPECT_FALSE(volume_->DefaultRemovable());
  ExpectClean(Flushed());
}

// Large writes into a sparse image take from the host only the blocks
// their data lands in: what is not written stays a hole.
TEST_F(FatVolumeTest, LargeWritesTakeNoMoreOfASparseImageThanTheirData) {
  Format(20480, "-F 16");
  auto held = [&] {
    struct stat st {};
    EXPECT_EQ(stat(image_.c_str(), &st), 0);
    return static_cast<uint64_t>(st.st_blocks) * 512;
  };
  const uint64_t before = held();
  if (before > (4u << 20)) GTEST_SKIP() << "the host keeps no holes in files";
  const std::string data = Pattern(3 << 20, 5);
  EXPECT_EQ(Put({"BIG.BIN"}, data, 262144), data.size());
  EXPECT_EQ(Put({"SMALL.BIN"}, data.substr(0, 1000)), 1000u);
  Flushed();
  // The data, the last cluster of each file, the FAT and directory sectors.
  EXPECT_LE(held() - before, data.size() + (64u << 10));
  EXPECT_EQ(McopyOut("BIG.BIN"), data);
  ExpectClean(image_);
}

TEST_F(FatVolumeTest, UnformattedImageHasOnlySectors) {
  WriteHostFile(image_, std::string(1440 * 1024, '\xF6'));
  volume_ = std::make_unique<FatImageVolume>(image_);
  EXPECT_EQ(volume_->CheckMedium(), 0);
  std::vector<DirEntryInfo> entries;
  EXPECT_EQ(volume_->List({}, entries), dos_error::kGeneralFailure);
  std::unique_ptr<VolumeFile> file;
  EXPECT_EQ(volume_->Create({"A.TXT"}, 0, file), dos_error::kGeneralFailure);
  uint8_t sector[512] = {};
  EXPECT_EQ(volume_->ReadSectors(2879, 1, sector), 0);
  EXPECT_EQ(sector[511], 0xF6);
  EXPECT_EQ(volume_->ReadSectors(2880, 1, sector), critical_error::kSectorNotFound + 1);

  // Sectors of a formatted layout written over it make it a FAT medium.
  std::string fresh = dir_.File("fresh.img");
  MakeImage(fresh, 1440);
  std::string layout = ReadHostFile(fresh).substr(0, 40 * 512);
  ASSERT_EQ(volume_->WriteSectors(0, 40, reinterpret_cast<const uint8_t*>(layout.data())), 0);
  EXPECT_EQ(volume_->List({}, entries), 0);
  EXPECT_EQ(Put({"A.TXT"}, "now formatted"), 13u);
  EXPECT_EQ(McopyOut("A.TXT"), "now formatted");
}

}  // namespace
}  // namespace frx::platform
