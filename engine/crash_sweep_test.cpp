// The crash sweep: whole runs onto FAT images and host directories (a plain
// copy, a copy with verification, a fill over two diskettes, a move by
// renaming within one drive, a move from another drive, copies between a
// host directory and an image, a file larger than memory over its old
// copy), each stopped for good after its k-th write to the host, for every
// k up to the last write of the run: a power cut, after which nothing more
// reaches a drive and nothing is cleaned up.
// What each cut leaves must hold: every source as it was, or gone only
// where a whole copy of it stands; no file that looks complete and is not;
// in a host directory, every old copy as it was until a whole copy
// replaces it; every image clean for fsck.fat but for clusters that no
// file reaches; in a host directory nothing DOS does not see but the
// temporaries of files being written. The same command run again with UP then leaves every file
// whole, and no temporary where it wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "driver/program.h"
#include "driver/run.h"
#include "engine/writing.h"
#include "platform/volume.h"
#include "testing/fake_machine.h"
#include "testing/fat_test_support.h"
#include "testing/forwarding_dos.h"

namespace frx {
namespace {

using testing::FakeMachine;
using testing::FakeSetup;

// The power cut after a number of writes to the images (never: -1).
class PowerCut : public platform::HostWriteGate {
 public:
  explicit PowerCut(int after) : after_(after) {}
  bool AllowWrite() override {
    if (after_ >= 0 && writes_ >= after_) stopped_ = true;
    if (stopped_) return false;
    ++writes_;
    return true;
  }
  bool Stopped() const override { return stopped_; }
  int writes() const { return writes_; }

 private:
  int after_;
  int writes_ = 0;
  bool stopped_ = false;
};

struct File {
  std::string path;  // from the drive's root
  std::string bytes;
  uint32_t dateTime;
};

// What stands behind a drive letter.
enum class Medium { kMemory, kImage, kDirectory };

struct Scenario {
  const char* name;
  std::string tail;  // the command tail; the rerun adds UP
  std::vector<File> sources;
  Medium destination;  // A:
  Medium sourceDrive;  // C:, or A: itself when sourcesOnA
  bool sourcesOnA;
  std::string destDir;    // where the sources' tree arrives on A:
  std::vector<File> old;  // on A: before the run
  int kilobytes;          // of an image in A:
  bool move;
  uint64_t memory = 4u << 20;  // with less, a file is written in several phases
};

constexpr uint32_t kSourceTime = 0x1E4C6000;  // 1995-02-12 12:00:00
constexpr uint32_t kOldTime = 0x1A210000;     // 1993-01-01 00:00:00
constexpr int kSourceImageKilobytes = 360;
const std::string kSourceDir = "SRC\\";
const std::string kDiskFull = "is a new disk available (?/Y/N/F/D)? ";

std::vector<File> Tree() {
  return {{"SRC\\BIG.DAT", testing::Pattern(70000, 1), kSourceTime},
          {"SRC\\SMALL.TXT", testing::Pattern(100, 2), kSourceTime + 1},
          {"SRC\\SUB\\NOTE.TXT", testing::Pattern(5000, 3), kSourceTime + 2}};
}

std::vector<Scenario> Scenarios() {
  using M = Medium;
  const std::vector<File> old = {{"SMALL.TXT", "old contents", kOldTime}};
  const std::string copy = " C:\\SRC\\*.* A:\\ /S /O";
  const std::string move = " C:\\SRC\\*.* A:\\ /S /MV /O";
  const std::string rename = " A:\\SRC\\*.* A:\\DST\\ /S /MV";
  return {
      {"plain copy", copy, Tree(), M::kImage, M::kMemory, false, "", old, 360, false},
      {"copy with verification", copy + " /V", Tree(), M::kImage, M::kMemory, false, "", old, 360,
       false, 120000},
      {"fill over two diskettes",
       " C:\\SRC\\*.* A:\\ /F",
       {{"SRC\\A.DAT", testing::Pattern(50000, 4), kSourceTime},
        {"SRC\\B.DAT", testing::Pattern(40000, 5), kSourceTime + 1},
        {"SRC\\C.DAT", testing::Pattern(30000, 6), kSourceTime + 2}},
       M::kImage,
       M::kMemory,
       false,
       "",
       {},
       100,
       false},
      {"move by renaming on one drive",
       rename,
       Tree(),
       M::kImage,
       M::kImage,
       true,
       "DST\\",
       {},
       360,
       true},
      {"move to another drive", move, Tree(), M::kImage, M::kMemory, false, "", old, 360, true},
      {"plain copy between host directories", copy, Tree(), M::kDirectory, M::kDirectory, false, "",
       old, 0, false},
      {"copy with verification between host directories", copy + " /V", Tree(), M::kDirectory,
       M::kDirectory, false, "", old, 0, false, 120000},
      {"move by renaming in a host directory",
       rename,
       Tree(),
       M::kDirectory,
       M::kDirectory,
       true,
       "DST\\",
       {},
       0,
       true},
      {"move between host directories", move, Tree(), M::kDirectory, M::kDirectory, false, "", old,
       0, true},
      {"copy from a host directory onto an image", copy, Tree(), M::kImage, M::kDirectory, false,
       "", old, 360, false},
      {"move from an image into a host directory", move, Tree(), M::kDirectory, M::kImage, false,
       "", old, 0, true},
      {"copy over an old copy larger than memory between host directories",
       copy,
       {Tree()[0]},
       M::kDirectory,
       M::kDirectory,
       false,
       "",
       {{"BIG.DAT", testing::Pattern(60000, 7), kOldTime}},
       0,
       false,
       100000},
  };
}

// A user who answers the disk-full question with a fresh diskette and
// types nothing else.
class DiskChanger : public testing::ForwardingDos {
 public:
  DiskChanger(FakeMachine& fake, std::function<void()> change)
      : ForwardingDos(fake.dos), fake_(fake), change_(std::move(change)) {}
  bool InputStatus() override {
    Answer();
    return ForwardingDos::InputStatus();
  }
  uint8_t ReadKey() override {
    Answer();
    return ForwardingDos::ReadKey();
  }
  std::string ReadLine(size_t max_length) override {
    Answer();
    return ForwardingDos::ReadLine(max_length);
  }

 private:
  void Answer() {
    if (!fake_.console.script.PendingKeys().empty()) return;
    const std::string err = fake_.Err();
    const size_t at = err.rfind(kDiskFull);
    if (at == std::string::npos || at < answeredAt_ || ++changes_ > 4) return;
    answeredAt_ = err.size();
    change_();
    fake_.Keys("Y");
  }

  FakeMachine& fake_;
  std::function<void()> change_;
  size_t answeredAt_ = 0;
  int changes_ = 0;
};

using Files = std::map<std::string, File>;

// Every file of a drive, read through the DOS.
Files FilesOf(platform::Dos& dos, char drive) {
  Files files;
  std::vector<std::string> pending = {""};
  while (!pending.empty()) {
    const std::string dir = pending.back();
    pending.pop_back();
    const std::string base = std::string(1, drive) + ":\\" + dir;
    platform::FindRecord found;
    for (auto e = dos.FindFirst(base + "*.*", 0x37, found); e == 0; e = dos.FindNext(found)) {
      if (found.name == "." || found.name == ".." || (found.attributes & 0x08)) continue;
      if (found.attributes & platform::attr::kDirectory) {
        pending.push_back(dir + found.name + "\\");
        continue;
      }
      File file{dir + found.name, "", found.dateTime};
      uint16_t handle = 0;
      if (dos.Open(base + found.name, 0, handle) == 0) {
        uint8_t buffer[4096];
        uint32_t got = 0;
        while (dos.Read(handle, buffer, sizeof buffer, got) == 0 && got > 0)
          file.bytes.append(reinterpret_cast<char*>(buffer), got);
        dos.Close(handle);
      }
      files[file.path] = file;
    }
  }
  return files;
}

// Every file of a medium, mounted on its own.
Files FilesOn(std::unique_ptr<platform::Volume> volume) {
  FakeMachine fake;
  fake.dos.Mount('A', std::move(volume), true);
  return FilesOf(fake.dos, 'A');
}

void Put(FakeMachine& fake, const std::string& path, const File& f) {
  fake.WriteFile(path, f.bytes);
  uint16_t handle = 0;
  fake.dos.Open(path, 2, handle);
  fake.dos.SetFileDateTime(handle, f.dateTime);
  fake.dos.Close(handle);
}

// Lays directories, then files, on a medium.
void Lay(std::unique_ptr<platform::Volume> volume, const std::vector<std::string>& dirs,
         const std::vector<File>& files) {
  FakeMachine fake;
  fake.dos.Mount('A', std::move(volume), true);
  for (const std::string& dir : dirs) fake.MakeDir("A:\\" + dir);
  for (const File& f : files) Put(fake, "A:\\" + f.path, f);
}

const std::vector<std::string> kSourceDirs = {"SRC", "SRC\\SUB"};

// The temporary a host directory holds a file under while it is written.
bool IsTemporary(const std::string& name) {
  static const std::regex kTemporary(R"(\.frx~[0-9a-f]{16}\.part)");
  return std::regex_match(name, kTemporary);
}

// What a host directory holds that DOS does not see as a file: the
// temporaries (counted), and any other file missing from what DOS shows
// (named in *unseen).
int TemporariesIn(const std::string& root, const Files& shown, std::string* unseen) {
  int temporaries = 0;
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    if (IsTemporary(entry.path().filename().string())) {
      ++temporaries;
    } else {
      ++files;
    }
  }
  if (files != shown.size()) *unseen += root + " holds files DOS does not show\n";
  return temporaries;
}

class CrashSweep {
 public:
  explicit CrashSweep(const Scenario& scenario) : s_(scenario) {
    if (s_.destination == Medium::kImage) {
      const std::string pristine = dir_.File("pristine.img");
      testing::MakeImage(pristine, s_.kilobytes, "-i 12345678");
      pristine_ = testing::ReadHostFile(pristine);
    }
    if (s_.sourceDrive == Medium::kImage && !s_.sourcesOnA) {
      const std::string empty = dir_.File("source-pristine.img");
      testing::MakeImage(empty, kSourceImageKilobytes, "-i 87654321");
      sourcePristine_ = testing::ReadHostFile(empty);
    }
    std::vector<File> put = s_.old;
    if (s_.sourcesOnA) put.insert(put.end(), s_.sources.begin(), s_.sources.end());
    if (s_.destination == Medium::kImage) {
      // The diskette in the drive at the start, with what stands on it.
      testing::WriteHostFile(Image(), pristine_);
      Lay(platform::MakeFatImageVolume(Image()), DirsOfA(), put);
      start_ = testing::ReadHostFile(Image());
    }
    startOfA_ = put;
  }

  // A run with the power cut after `cut` writes (-1: none): the writes it
  // made, and each diskette it left in *disks (taken out, then the one in
  // the drive).
  int Run(int cut, bool update, std::vector<std::string>* disks) {
    if (!update) Reset();
    PowerCut gate(cut);
    FakeSetup setup;
    setup.commandTail = s_.tail + (update ? " /UP" : "");
    setup.memory = s_.memory;
    FakeMachine fake(setup);
    if (s_.sourceDrive == Medium::kMemory) {
      for (const File& f : s_.sources)
        if (update ? sourcesLeft_.count(f.path) > 0 : true) {
          fake.driveC->AddFile(f.path, f.bytes, platform::attr::kArchive, f.dateTime);
        }
    } else if (!s_.sourcesOnA) {
      fake.dos.Mount('C', Mount(s_.sourceDrive, SourceHost(), &gate), false);
    }
    fake.dos.Mount('A', Mount(s_.destination, DestinationHost(), &gate),
                   s_.destination == Medium::kImage);
    DiskChanger dos(fake, [&] {
      disks->push_back(testing::ReadHostFile(Image()));
      testing::WriteHostFile(Image(), pristine_);
    });
    {
      platform::Machine machine{dos, fake.bios, fake.interrupts, fake.runtime};
      frx::Run run(machine);
      RunProgram(run);
    }
    err_ = fake.Err();
    if (s_.sourceDrive == Medium::kMemory) {
      sourcesLeft_.clear();
      for (const auto& [path, file] : FilesOf(fake.dos, 'C')) sourcesLeft_[path] = file;
    }
    if (s_.destination == Medium::kImage) disks->push_back(testing::ReadHostFile(Image()));
    return gate.writes();
  }

  // What a cut (or the rerun) left must hold.
  void Check(const std::vector<std::string>& disks, bool whole, const std::string& label) {
    std::vector<Files> contents;
    for (size_t i = 0; i < disks.size(); ++i) {
      const std::string copy = dir_.File("left" + std::to_string(i) + ".img");
      testing::WriteHostFile(copy, disks[i]);
      EXPECT_EQ(BeyondAMoveInBothPlaces(testing::FindingsBeyondUnreachableClusters(copy)), "")
          << label << ", diskette " << i << "\n"
          << err_;
      contents.push_back(FilesOn(platform::MakeFatImageVolume(copy)));
    }
    if (s_.destination == Medium::kDirectory) {
      contents.push_back(FilesOn(platform::MakeDirectoryVolume(DestinationHost())));
      CheckHostDirectory(DestinationHost(), contents.back(), whole, label);
    }
    if (!s_.sourcesOnA && s_.sourceDrive != Medium::kMemory) {
      sourcesLeft_ = FilesOn(Mount(s_.sourceDrive, SourceHost(), nullptr));
      if (s_.sourceDrive == Medium::kImage) {
        EXPECT_EQ(testing::FindingsBeyondUnreachableClusters(SourceHost()), "") << label << "\n"
                                                                                << err_;
      } else {
        CheckHostDirectory(SourceHost(), sourcesLeft_, whole, label);
      }
    }
    for (const File& source : s_.sources) {
      const std::string rel = source.path.substr(kSourceDir.size());
      bool copied = false;
      for (const Files& files : contents) {
        auto it = files.find(s_.destDir + rel);
        copied = copied || (it != files.end() && it->second.bytes == source.bytes &&
                            it->second.dateTime == source.dateTime);
      }
      bool kept = false;
      if (s_.sourcesOnA) {
        auto it = contents.back().find(source.path);
        kept = it != contents.back().end() && it->second.bytes == source.bytes;
      } else {
        auto it = sourcesLeft_.find(source.path);
        kept = it != sourcesLeft_.end() && it->second.bytes == source.bytes &&
               it->second.dateTime == source.dateTime;
        if (!kept) {
          EXPECT_TRUE(it == sourcesLeft_.end()) << label << ": " << source.path;
        }
      }
      if (whole) {
        EXPECT_TRUE(copied) << label << ": " << rel << " not whole\n" << err_;
        if (s_.move) {
          EXPECT_FALSE(kept) << label << ": " << source.path << " not moved";
        }
      } else {
        EXPECT_TRUE(kept || (s_.move && copied)) << label << ": " << source.path << " lost\n"
                                                 << err_;
      }
    }
    for (const Files& files : contents) CheckNothingLooksComplete(files, label);
    if (s_.destination == Medium::kDirectory) CheckOldCopiesStay(contents.back(), label);
  }

 private:
  std::string Image() const { return dir_.File("a.img"); }
  std::string DestinationHost() const {
    return s_.destination == Medium::kImage ? Image() : dir_.File("a");
  }
  std::string SourceHost() const {
    return dir_.File(s_.sourceDrive == Medium::kImage ? "c.img" : "c");
  }

  // The directories on A: before a run: the sources' and the one they
  // move into, when they stand there.
  std::vector<std::string> DirsOfA() const {
    if (!s_.sourcesOnA) return {};
    std::vector<std::string> dirs = kSourceDirs;
    dirs.push_back(s_.destDir.substr(0, s_.destDir.size() - 1));
    return dirs;
  }

  static std::unique_ptr<platform::Volume> Mount(Medium medium, const std::string& host,
                                                 platform::HostWriteGate* gate) {
    return medium == Medium::kImage ? platform::MakeFatImageVolume(host, gate)
                                    : platform::MakeDirectoryVolume(host, gate);
  }

  // What stands on the drives before a run.
  void Reset() {
    sourcesLeft_.clear();
    if (s_.destination == Medium::kImage) {
      testing::WriteHostFile(Image(), start_);
    } else {
      std::filesystem::remove_all(DestinationHost());
      std::filesystem::create_directory(DestinationHost());
      Lay(platform::MakeDirectoryVolume(DestinationHost()), DirsOfA(), startOfA_);
    }
    if (s_.sourcesOnA || s_.sourceDrive == Medium::kMemory) return;
    if (s_.sourceDrive == Medium::kImage) {
      testing::WriteHostFile(SourceHost(), sourcePristine_);
    } else {
      std::filesystem::remove_all(SourceHost());
      std::filesystem::create_directory(SourceHost());
    }
    Lay(Mount(s_.sourceDrive, SourceHost(), nullptr), kSourceDirs, s_.sources);
  }

  // A host directory holds nothing DOS does not see but temporaries of
  // files being written, and none once a run that wrote there has ended.
  void CheckHostDirectory(const std::string& root, const Files& shown, bool whole,
                          const std::string& label) {
    std::string unseen;
    const int temporaries = TemporariesIn(root, shown, &unseen);
    EXPECT_EQ(unseen, "") << label;
    if (whole) {
      EXPECT_EQ(temporaries, 0) << label << ": temporaries left in " << root << "\n" << err_;
    }
  }

  // A move by renaming within an image writes the entry's new place before
  // it erases the old one: cut between the two, the file stands in both
  // places, which disk checkers report as two files sharing clusters. What
  // the checker finds beyond that one file (its report on it taken out).
  std::string BeyondAMoveInBothPlaces(const std::string& findings) const {
    if (!(s_.move && s_.sourcesOnA)) return findings;
    static const char* const kAboutTheSecond[] = {
        "  share clusters.", "  Truncating second to 0 bytes.", "cluster chain length is 0 bytes.",
        "  Truncating file to 0 bytes."};
    std::string rest;
    int pairs = 0;
    size_t start = 0;
    while (start < findings.size()) {
      size_t end = findings.find('\n', start);
      if (end == std::string::npos) end = findings.size();
      const std::string line = findings.substr(start, end - start);
      start = end + 1;
      bool about = line.rfind("/SRC/", 0) == 0 || line.rfind("/DST/", 0) == 0;
      for (const char* text : kAboutTheSecond)
        about = about || line.find(text) != std::string::npos;
      if (line == "  share clusters.") ++pairs;
      if (!about) rest += line + "\n";
    }
    return pairs <= 1 ? rest : findings;
  }

  // An old copy stands as it was until its replacement is whole, where the
  // drive writes a file under a name of its own until then.
  void CheckOldCopiesStay(const Files& files, const std::string& label) {
    for (const File& o : s_.old) {
      const auto it = files.find(o.path);
      bool kept = it != files.end() && it->second.bytes == o.bytes;
      for (const File& source : s_.sources) {
        kept = kept || (it != files.end() && o.path == source.path.substr(kSourceDir.size()) &&
                        it->second.bytes == source.bytes);
      }
      EXPECT_TRUE(kept) << label << ": the old A:\\" << o.path << " is gone\n" << err_;
    }
  }

  // A file on a destination is a whole copy, an old file as it was, a
  // source still at its place, or dated as unfinished.
  void CheckNothingLooksComplete(const Files& files, const std::string& label) {
    for (const auto& [path, file] : files) {
      if (file.dateTime == kEarliestDateTime) continue;
      bool known = false;
      for (const File& o : s_.old) known = known || (o.path == path && o.bytes == file.bytes);
      for (const File& source : s_.sources) {
        const std::string rel = source.path.substr(kSourceDir.size());
        const bool place = path == s_.destDir + rel || (s_.sourcesOnA && path == source.path);
        known = known || (place && file.bytes == source.bytes && file.dateTime == source.dateTime);
      }
      EXPECT_TRUE(known) << label << ": A:\\" << path << " looks complete and is not ("
                         << file.bytes.size() << " bytes)\n"
                         << err_;
    }
  }

  const Scenario& s_;
  testing::TempDir dir_;
  std::string pristine_;
  std::string sourcePristine_;
  std::string start_;
  std::vector<File> startOfA_;
  std::string err_;
  std::map<std::string, File> sourcesLeft_;
};

TEST(CrashSweep, EveryWriteToTheHostIsAPowerCutOnce) {
  for (const Scenario& scenario : Scenarios()) {
    CrashSweep sweep(scenario);
    std::vector<std::string> clean;
    const int writes = sweep.Run(-1, false, &clean);
    sweep.Check(clean, true, std::string(scenario.name) + ", clean");
    ASSERT_GT(writes, 0) << scenario.name;
    for (int cut = 0; cut < writes; ++cut) {
      const std::string label =
          std::string(scenario.name) + ", cut after write " + std::to_string(cut);
      std::vector<std::string> disks;
      sweep.Run(cut, false, &disks);
      sweep.Check(disks, false, label);
      sweep.Run(-1, true, &disks);
      sweep.Check(disks, true, label + ", then again with UP");
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace frx
