// Sources with holes: a run of whole pieces that the source drive holds as
// a hole is taken as one piece of zeros holding no memory, left as a hole
// where the destination keeps holes and written as zeros where it cannot,
// compared with zeros when read back, and not copied when the source was
// written to while it was read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/program.h"
#include "driver/run.h"
#include "testing/fake_machine.h"
#include "testing/fat_test_support.h"
#include "testing/forwarding_dos.h"
#include "testing/temp_dir.h"

namespace frx {
namespace {

using testing::FakeMachine;
using testing::FakeSetup;
using testing::MemoryVolume;

constexpr uint32_t kDateTime = 0x2A6B6000;
constexpr char kSource[] = "SRC\\HOLES.DAT";
// The file ends in a hole, inside its last piece.
constexpr uint64_t kSize = 4000001;
// Its data: the start of its first piece, and a run that begins inside a
// piece and ends inside the next; holes between and up to its end.
struct Extent {
  uint64_t at;
  size_t length;
};
const Extent kData[] = {{0, 5000}, {1000010, 40000}};
// The whole pieces of its holes: 32,768 to 983,040 and 1,048,576 to
// 3,997,696; the four pieces that hold data or the file's end are read.
constexpr uint64_t kReadBytes = 3 * 32768 + 2305;

std::string SparseBytes() {
  std::string bytes(kSize, '\0');
  for (const Extent& extent : kData)
    for (size_t i = 0; i < extent.length; ++i)
      bytes[extent.at + i] = static_cast<char>(i * 13 + 7) | 1;
  return bytes;
}

void AddSparseSource(MemoryVolume& volume) {
  volume.AddFile(kSource, SparseBytes(), platform::attr::kArchive, kDateTime);
  uint64_t hole = 0;
  for (const Extent& extent : kData) {
    volume.MakeHole(kSource, hole, extent.at);
    hole = extent.at + extent.length;
  }
  volume.MakeHole(kSource, hole, kSize);
}

// Counts the calls that move the file's bytes; reads back from the
// destination may come with a byte that differs at the start of each
// read in the file's first hole, and a change may be made to the machine
// when the source drive first tells of a hole.
class HoleDos : public testing::ForwardingDos {
 public:
  using ForwardingDos::ForwardingDos;
  int sourceReads = 0, asked = 0, destinationWrites = 0;
  bool corruptHoleReadBack = false;
  std::function<void()> atFirstHole;

  platform::DosError Open(const std::string& path, uint8_t mode, uint16_t& handle) override {
    const platform::DosError result = ForwardingDos::Open(path, mode, handle);
    if (result == 0 && path.rfind("C:", 0) == 0) source_ = handle;
    return result;
  }
  platform::DosError Create(const std::string& path, uint8_t attributes,
                            uint16_t& handle) override {
    const platform::DosError result = ForwardingDos::Create(path, attributes, handle);
    if (result == 0) destination_ = handle;
    if (result == 0 && handle == source_) source_ = 0xFFFF;
    return result;
  }
  platform::DosError Read(uint16_t handle, uint8_t* buffer, uint32_t count,
                          uint32_t& got) override {
    uint64_t at = 0;
    ForwardingDos::Seek(handle, 0, platform::seek::kFromPosition, at);
    const platform::DosError result = ForwardingDos::Read(handle, buffer, count, got);
    if (handle == source_) ++sourceReads;
    if (corruptHoleReadBack && handle == destination_ && got > 0 && at >= 32768 && at < 983040)
      buffer[0] ^= 1;
    return result;
  }
  platform::DosError Write(uint16_t handle, const uint8_t* buffer, uint32_t count,
                           uint32_t& written) override {
    if (handle == destination_) ++destinationWrites;
    return ForwardingDos::Write(handle, buffer, count, written);
  }
  platform::DosError WriteZeros(uint16_t handle, uint32_t count, uint32_t& written) override {
    if (handle == destination_) ++destinationWrites;
    return ForwardingDos::WriteZeros(handle, count, written);
  }
  platform::DosError NextData(uint16_t handle, uint64_t from, uint64_t& start,
                              uint64_t& end) override {
    ++asked;
    const platform::DosError result = ForwardingDos::NextData(handle, from, start, end);
    if (start > from && atFirstHole) {
      atFirstHole();
      atFirstHole = nullptr;
    }
    return result;
  }

 private:
  uint16_t source_ = 0xFFFF;
  uint16_t destination_ = 0xFFFF;
};

// The bytes the journal shows written as data to the file.
uint64_t DataWritten(const MemoryVolume& volume) {
  uint64_t bytes = 0;
  for (const std::string& line : volume.Journal())
    if (line.rfind("write HOLES.DAT ", 0) == 0) bytes += std::stoull(line.substr(line.rfind(' ')));
  return bytes;
}

std::string HostBytes(const std::string& path) { return testing::ReadHostFile(path); }

MemoryVolume* MountMemory(FakeMachine& fake, bool keeps_holes) {
  auto volume = std::make_unique<MemoryVolume>();
  volume->SetKeepsHoles(keeps_holes);
  MemoryVolume* mounted = volume.get();
  fake.dos.Mount('D', std::move(volume), false);
  return mounted;
}

// Where the copy goes as drive D: a drive of the fake machine that keeps
// holes, or one that writes zeros as data (mount answers it), a FAT image,
// a host directory (in host); judge looks at what arrived.
struct Target {
  const char* label;
  std::function<MemoryVolume*(FakeMachine&, testing::TempDir& host)> mount;
  std::function<void(MemoryVolume*, testing::TempDir& host)> judge;
};

const Target kTargets[] = {
    {"a drive that keeps holes",
     [](FakeMachine& fake, testing::TempDir&) { return MountMemory(fake, true); },
     [](MemoryVolume* d, testing::TempDir&) {
       EXPECT_TRUE(d->ReadFileBytes("HOLES.DAT") == SparseBytes());
       const std::map<uint64_t, uint64_t> holes = {{32768, 983040}, {1048576, 3997696}};
       EXPECT_EQ(d->HolesOf("HOLES.DAT"), holes);
       EXPECT_EQ(DataWritten(*d), kReadBytes);
     }},
    {"a drive that writes zeros",
     [](FakeMachine& fake, testing::TempDir&) { return MountMemory(fake, false); },
     [](MemoryVolume* d, testing::TempDir&) {
       EXPECT_TRUE(d->ReadFileBytes("HOLES.DAT") == SparseBytes());
       EXPECT_TRUE(d->HolesOf("HOLES.DAT").empty());
       EXPECT_EQ(DataWritten(*d), kSize);
     }},
    {"a FAT image",
     [](FakeMachine& fake, testing::TempDir& host) -> MemoryVolume* {
       testing::MakeImage(host.File("d.img"), 8192);
       fake.dos.Mount('D', platform::MakeFatImageVolume(host.File("d.img")), false);
       return nullptr;
     },
     [](MemoryVolume*, testing::TempDir& host) {
       testing::ExpectClean(host.File("d.img"));
       ASSERT_EQ(testing::Shell("mcopy -n -i " + testing::Quote(host.File("d.img")) +
                                " ::HOLES.DAT " + testing::Quote(host.File("back"))),
                 0);
       EXPECT_TRUE(HostBytes(host.File("back")) == SparseBytes());
     }},
    {"a host directory",
     [](FakeMachine& fake, testing::TempDir& host) -> MemoryVolume* {
       fake.dos.Mount('D', platform::MakeDirectoryVolume(host.path()), false);
       return nullptr;
     },
     [](MemoryVolume*, testing::TempDir& host) {
       EXPECT_TRUE(HostBytes(host.File("HOLES.DAT")) == SparseBytes());
       struct stat st {};
       ASSERT_EQ(stat(host.File("HOLES.DAT").c_str(), &st), 0);
       EXPECT_LE(static_cast<uint64_t>(st.st_blocks) * 512, 512u << 10);
     }},
};

// A file larger than memory, nearly all of it holes, is read in one
// reading phase and written in one writing phase, a call for each extent,
// and arrives whole with verification on.
TEST(Holes, ASparseSourceArrivesWholeInOnePhase) {
  for (const Target& target : kTargets) {
    FakeSetup setup;
    setup.commandTail = " C:\\SRC D:\\ /V";
    setup.memory = 256u << 10;
    FakeMachine fake(setup);
    testing::TempDir host;
    AddSparseSource(*fake.driveC);
    MemoryVolume* d = target.mount(fake, host);
    HoleDos dos(fake.dos);
    platform::Machine machine{dos, fake.bios, fake.interrupts, fake.runtime};
    frx::Run run(machine);
    EXPECT_EQ(RunProgram(run), 0) << target.label << "\n" << fake.Err();
    // One reading bar: no writing phase came before the file was read.
    const std::string err = fake.Err();
    size_t bars = 0;
    for (size_t at = err.find("Reading files"); at != std::string::npos;
         at = err.find("Reading files", at + 1))
      ++bars;
    EXPECT_EQ(bars, 1u) << target.label << "\n" << err;
    EXPECT_LE(dos.sourceReads, 6) << target.label;
    EXPECT_LE(dos.asked, 4) << target.label;
    EXPECT_LE(dos.destinationWrites, 6) << target.label;
    target.judge(d, host);
  }
}

// What the run shows of a sparse source, byte for byte, is what it shows of
// the same bytes without holes, when memory holds either whole.
TEST(Holes, ASparseSourceShowsWhatTheSameFileWithoutHolesShows) {
  for (const char* switches : {"", " /V"}) {
    std::string shown[2];
    for (const bool sparse : {true, false}) {
      FakeSetup setup;
      setup.commandTail = std::string(" C:\\SRC D:\\") + switches;
      setup.memory = 16u << 20;
      FakeMachine fake(setup);
      if (sparse) {
        AddSparseSource(*fake.driveC);
      } else {
        fake.driveC->AddFile(kSource, SparseBytes(), platform::attr::kArchive, kDateTime);
      }
      MountMemory(fake, true);
      platform::Machine machine{fake.dos, fake.bios, fake.interrupts, fake.runtime};
      frx::Run run(machine);
      EXPECT_EQ(RunProgram(run), 0) << switches;
      shown[sparse] = fake.Err();
    }
    EXPECT_EQ(shown[true], shown[false]) << switches;
  }
}

// A piece of zeros is compared with what the destination gives back.
TEST(Holes, AHoleThatReadsBackOtherwiseFailsVerification) {
  for (const Target& target : kTargets) {
    FakeSetup setup;
    setup.commandTail = " C:\\SRC D:\\ /V";
    FakeMachine fake(setup);
    testing::TempDir host;
    AddSparseSource(*fake.driveC);
    target.mount(fake, host);
    HoleDos dos(fake.dos);
    dos.corruptHoleReadBack = true;
    platform::Machine machine{dos, fake.bios, fake.interrupts, fake.runtime};
    frx::Run run(machine);
    EXPECT_EQ(RunProgram(run), 4) << target.label;
    EXPECT_NE(fake.Err().find("Verify failure (D:\\HOLES.DAT) -- Data mismatch"), std::string::npos)
        << target.label << "\n"
        << fake.Err();
  }
}

// A source written to after its hole was taken for zeros (the hole filled,
// or the file grown) is not copied: no copy of it looks complete.
TEST(Holes, ASourceWrittenToWhileReadIsNotCopied) {
  const struct {
    const char* label;
    uint64_t at;
  } changes[] = {{"a hole filled", 500000}, {"the file grown", kSize}};
  for (const auto& change : changes) {
    FakeSetup setup;
    setup.commandTail = " C:\\SRC D:\\";
    FakeMachine fake(setup);
    testing::TempDir host;
    AddSparseSource(*fake.driveC);
    MemoryVolume* d = MountMemory(fake, true);
    HoleDos dos(fake.dos);
    dos.atFirstHole = [&fake, &change] {
      fake.driveC->WriteInPlace(kSource, change.at, "WRITTEN");
    };
    platform::Machine machine{dos, fake.bios, fake.interrupts, fake.runtime};
    frx::Run run(machine);
    EXPECT_EQ(RunProgram(run), 4) << change.label;
    EXPECT_NE(fake.Err().find("Source file changed since it was evaluated (C:\\SRC\\HOLES.DAT)"),
              std::string::npos)
        << change.label << "\n"
        << fake.Err();
    EXPECT_FALSE(d->Exists("HOLES.DAT")) << change.label;
  }
}

}  // namespace
}  // namespace frx
