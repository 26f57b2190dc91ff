// Directories that grow on a FAT disk: a new entry that needs a further
// cluster of its directory counts as taking it, so a file that fits only
// without that cluster goes to the next disk; a disk found full as a
// directory grows is a full disk, never a failed write, and leaves nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver/program.h"
#include "driver/run.h"
#include "testing/fake_machine.h"
#include "testing/fat_test_support.h"
#include "testing/forwarding_dos.h"

namespace frx {
namespace {

using testing::FakeMachine;
using testing::FakeSetup;

constexpr char kDiskFull[] = "is a new disk available (?/Y/N/F/D)? ";
// A 160 KB diskette of 313 clusters of 512 bytes.
constexpr uint32_t kCluster = 512;
constexpr uint32_t kSourceTime = 0x1E4C6000;

// A user who answers every disk-full question with a fresh diskette.
class DiskChanger : public testing::ForwardingDos {
 public:
  DiskChanger(FakeMachine& fake, std::function<void()> change)
      : ForwardingDos(fake.dos), fake_(fake), change_(std::move(change)) {}
  uint8_t ReadKey() override {
    if (fake_.console.script.PendingKeys().empty()) {
      const size_t at = fake_.Err().rfind(kDiskFull);
      if (at != std::string::npos && at >= answeredAt_) {
        answeredAt_ = fake_.Err().size();
        change_();
        fake_.Keys("Y");
      }
    }
    return ForwardingDos::ReadKey();
  }

 private:
  FakeMachine& fake_;
  std::function<void()> change_;
  size_t answeredAt_ = 0;
};

std::string ReadThroughDos(platform::Dos& dos, const std::string& path) {
  std::string bytes;
  uint16_t handle = 0;
  if (dos.Open(path, 0, handle) != 0) return bytes;
  uint8_t buffer[4096];
  uint32_t got = 0;
  while (dos.Read(handle, buffer, sizeof buffer, got) == 0 && got > 0)
    bytes.append(reinterpret_cast<char*>(buffer), got);
  dos.Close(handle);
  return bytes;
}

// The files of SUB on a diskette image, by name, read through DOS.
std::map<std::string, std::string> FilesInSub(const std::string& image) {
  FakeMachine fake;
  fake.dos.Mount('A', platform::MakeFatImageVolume(image), true);
  std::map<std::string, std::string> files;
  platform::FindRecord found;
  for (auto e = fake.dos.FindFirst("A:\\SUB\\*.*", 0x27, found); e == 0;
       e = fake.dos.FindNext(found))
    files[found.name] = ReadThroughDos(fake.dos, "A:\\SUB\\" + found.name);
  return files;
}

TEST(DirectoryGrowth, AFillIntoASubdirectoryGoesOnToTheNextDiskWhenItsDirectoryMustGrow) {
  testing::TempDir dir;
  const std::string image = dir.File("a.img");
  testing::MakeImage(image, 160, "-s 1 -r 64");
  const std::string pristine = testing::ReadHostFile(image);
  std::map<std::string, std::string> sources;
  std::vector<std::string> disks;
  std::string err;
  {
    FakeSetup setup;
    setup.commandTail = " C:\\SRC\\*.* A:\\SUB /F /AMD";
    FakeMachine fake(setup);
    for (int i = 0; i < 400; ++i) {
      const std::string name = "F" + std::to_string(i) + ".DAT";
      sources[name] = testing::Pattern(kCluster, static_cast<unsigned>(i));
      fake.driveC->AddFile("SRC\\" + name, sources[name], platform::attr::kArchive, kSourceTime);
    }
    fake.dos.Mount('A', platform::MakeFatImageVolume(image), true);
    DiskChanger dos(fake, [&] {
      disks.push_back(dir.File("disk" + std::to_string(disks.size()) + ".img"));
      testing::WriteHostFile(disks.back(), testing::ReadHostFile(image));
      testing::WriteHostFile(image, pristine);
    });
    platform::Machine machine{dos, fake.bios, fake.interrupts, fake.runtime};
    frx::Run run(machine);
    EXPECT_EQ(RunProgram(run), 0) << fake.Err();
    err = fake.Err();
  }
  disks.push_back(image);
  EXPECT_EQ(err.find("Fatal Error"), std::string::npos) << err;
  // 313 clusters: 294 files and the 19 clusters their directory takes.
  ASSERT_EQ(disks.size(), 2u) << err;
  std::map<std::string, std::string> arrived;
  std::vector<size_t> counts;
  for (const std::string& disk : disks) {
    testing::ExpectClean(disk);
    const auto files = FilesInSub(disk);
    counts.push_back(files.size());
    arrived.insert(files.begin(), files.end());
  }
  EXPECT_EQ(counts, (std::vector<size_t>{294, 106}));
  EXPECT_EQ(arrived, sources);
}

struct FitCase {
  const char* label;
  int shortNames;    // empty files in SUB, one entry each
  int longNames;     // empty files in SUB with a long name, two entries each
  int clustersLeft;  // free on the disk before the copy
  int64_t size;      // of the file copied into SUB
  const char* commands;
  bool written;
  int64_t oldCopy = -1;  // the size of SUB's copy of the file there before, -1 for none
};

// SUB's first cluster holds 16 entries, "." and ".." among them.
const FitCase kFits[] = {
    {"a file exactly the free space, its directory with a free entry", 13, 0, 4, 4 * kCluster, "",
     true},
    {"a file exactly the free space, its directory full", 14, 0, 4, 4 * kCluster, "", false},
    {"the same in a fill", 14, 0, 4, 4 * kCluster, " /F", false},
    {"a file a cluster short of the free space, its directory full", 14, 0, 4, 3 * kCluster, "",
     true},
    {"the same in a fill", 14, 0, 4, 3 * kCluster, " /F", true},
    {"a directory full of long names, a file exactly the free space", 0, 7, 4, 4 * kCluster, "",
     false},
    {"a directory full of long names, an empty file on a full disk", 0, 7, 0, 0, "", false},
    {"an empty file on a full disk, its directory full", 14, 0, 0, 0, " /F", false},
    // The old copy's clusters and entry are free once it is replaced.
    {"a file that fits only in place of its old copy", 13, 0, 2, 4 * kCluster, " /O", true,
     2 * kCluster},
    {"a file a cluster larger than the free space and its old copy", 13, 0, 2, 5 * kCluster, " /O",
     false, 2 * kCluster},
};

TEST(DirectoryGrowth, AFileFitsOnlyWithTheClusterItsDirectoryMustGrowBy) {
  for (const FitCase& c : kFits) {
    testing::TempDir dir;
    const std::string image = dir.File("a.img");
    testing::MakeImage(image, 160, "-s 1 -r 64");
    const std::string empty = dir.File("empty");
    testing::WriteHostFile(empty, "");
    std::string script = "mmd -i " + testing::Quote(image) + " ::SUB";
    for (int i = 0; i < c.shortNames; ++i)
      script +=
          " && mcopy -i " + testing::Quote(image) + " " + empty + " ::SUB/E" + std::to_string(i);
    for (int i = 0; i < c.longNames; ++i)
      script += " && mcopy -i " + testing::Quote(image) + " " + empty + " ::SUB/longername" +
                std::to_string(i);
    std::string out;
    ASSERT_EQ(testing::Shell(script, &out), 0) << out;
    const std::string source = testing::Pattern(static_cast<size_t>(c.size), 7);
    const std::string old_copy(static_cast<size_t>(std::max<int64_t>(0, c.oldCopy)), 'o');
    std::string err;
    {
      FakeSetup setup;
      setup.commandTail = std::string(" C:\\X A:\\SUB") + c.commands;
      FakeMachine fake(setup);
      fake.dos.Mount('A', platform::MakeFatImageVolume(image), true);
      if (c.oldCopy >= 0) fake.WriteFile("A:\\SUB\\X", old_copy);
      platform::DiskFree free;
      ASSERT_EQ(fake.dos.GetDiskFree(1, free), 0);
      fake.WriteFile("A:\\FILLER", std::string(free.freeBytes - c.clustersLeft * kCluster, 'f'));
      fake.WriteFile("C:\\X", source);
      fake.Keys("N");
      frx::Run run(fake.machine);
      EXPECT_EQ(RunProgram(run), c.written ? 0 : 6) << c.label << "\n" << fake.Err();
      err = fake.Err();
    }
    EXPECT_EQ(err.find("Fatal Error"), std::string::npos) << c.label << "\n" << err;
    const auto files = FilesInSub(image);
    if (c.written) {
      EXPECT_EQ(files.count("X") ? files.at("X") : "(missing)", source) << c.label;
    } else if (c.oldCopy >= 0) {
      EXPECT_EQ(files.count("X") ? files.at("X") : "(missing)", old_copy) << c.label;
    } else {
      EXPECT_EQ(files.count("X"), 0u) << c.label;
    }
    if (!c.written) {
      EXPECT_NE(err.find("Insufficient disk space"), std::string::npos) << c.label;
    }
    testing::ExpectClean(image);
  }
}

}  // namespace
}  // namespace frx
