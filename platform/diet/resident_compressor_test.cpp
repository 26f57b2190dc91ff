/*
 * Drives the compressor through the emulated DOS as a program would, with files on a memory drive.
 * CompressorDos sets up one machine per starting state, and ReadAll opens, seeks, reads and closes
 * in a single call. The tests compare what comes back with either the original data or the packed
 * bytes, which shows whether expansion took place. The service calls, the switching, damaged files
 * and the behaviour of an open expanded file are covered in turn.
 */
#include "platform/diet/resident_compressor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/diet/compressed_file.h"
#include "platform/diet_layout.h"
#include "platform/dos/emulated_dos.h"
#include "testing/fake_console.h"
#include "testing/memory_volume.h"

namespace frx::platform {
namespace {

using testing::FakeConsole;
using testing::MemoryVolume;

// 40007 bytes in all: the long run packs small, and the distinct ending shows whether a seek
// landed at the right place in the expanded data.
const std::string kData = std::string(40000, 'a') + "the end";

std::string Packed(const std::string& data) {
  std::vector<uint8_t> packed;
  // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void; ReadAll
  // does the same.
  EXPECT_EQ(diet::Pack({data.begin(), data.end()}, packed), diet::PackResult::kPacked);
  return {packed.begin(), packed.end()};
}

// The emulated DOS over one memory drive, with the compressor in the given
// state at start.
class CompressorDos {
 public:
  explicit CompressorDos(DietState state) : dos_(Config(state), console_) {
    auto c = std::make_unique<MemoryVolume>();
    // The pointer is taken before the volume is moved into dos_, since c is null afterwards. It
    // serves only while dos_ keeps the volume.
    c_ = c.get();
    dos_.Mount('C', std::move(c), false);
    dos_.SetCurrent('C', {});
  }

  EmulatedDos& dos() { return dos_; }
  MemoryVolume& c() { return *c_; }

  // What a program reads from the file opened with the mode, after a seek.
  std::string ReadAll(const std::string& path, uint8_t mode, uint64_t from = 0) {
    uint16_t handle = 0;
    EXPECT_EQ(dos_.Open(path, mode, handle), 0);
    uint64_t at = 0;
    dos_.Seek(handle, static_cast<int64_t>(from), 0, at);
    std::string bytes;
    uint8_t buffer[4096];
    uint32_t got = 0;
    // Stops at an error or at a read of 0 bytes. The 40007 bytes of kData need ten reads of up to
    // 4096 bytes, and one more to see the end.
    while (dos_.Read(handle, buffer, sizeof buffer, got) == 0 && got > 0)
      bytes.append(reinterpret_cast<char*>(buffer), got);
    EXPECT_EQ(dos_.Close(handle), 0);
    return bytes;
  }

 private:
  static DosConfig Config(DietState state) {
    DosConfig config;
    config.diet = state;
    return config;
  }

  // Declared before dos_ because members are built in this order and dos_ receives the console in
  // its constructor.
  FakeConsole console_;
  EmulatedDos dos_;
  MemoryVolume* c_ = nullptr;
};

struct ServiceCase {
  DietState start;
  uint16_t ax;
  uint16_t cx;
  uint8_t dl;
};

const ServiceCase kServiceCases[] = {
    {DietState::kAbsent, 0x37FF, 0, 0xFF},
    {DietState::kOn, 0, diet::kSignature, 0},
    {DietState::kOff, 0, diet::kSignature, 1},
};

TEST(ResidentCompressor, AnswersItsServicesAsItsStateAtStartSays) {
  for (const ServiceCase& c : kServiceCases) {
    CompressorDos machine(c.start);
    // Neither value is an expected answer, so a call that left a register untouched would show.
    uint16_t ax = 0x1234, cx = 0x5678;
    machine.dos().DietInstallCheck(ax, cx);
    EXPECT_EQ(ax, c.ax);
    EXPECT_EQ(cx, c.cx);
    EXPECT_EQ(machine.dos().DietGetExpansion(), c.dl);
  }
}

TEST(ResidentCompressor, SwitchesItsExpansionWithZeroAndOneOnly) {
  CompressorDos machine(DietState::kOn);
  machine.dos().DietSetExpansion(1);
  EXPECT_EQ(machine.dos().DietGetExpansion(), 1);
  // A value other than 0 and 1 must leave the state alone; expansion is off at this point and
  // stays off.
  machine.dos().DietSetExpansion(7);
  EXPECT_EQ(machine.dos().DietGetExpansion(), 1);
  machine.dos().DietSetExpansion(0);
  EXPECT_EQ(machine.dos().DietGetExpansion(), 0);
  CompressorDos absent(DietState::kAbsent);
  absent.dos().DietSetExpansion(0);
  // Switching on has no effect when the compressor was absent at the start: the answer is still
  // FFh.
  EXPECT_EQ(absent.dos().DietGetExpansion(), 0xFF);
}

TEST(ResidentCompressor, ReadingOnlyWhileExpansionIsOnGivesTheData) {
  const std::string packed = Packed(kData);
  CompressorDos machine(DietState::kOn);
  machine.c().AddFile("PACKED.TXT", packed);
  EXPECT_EQ(machine.ReadAll("C:\\PACKED.TXT", 0), kData);
  // The offset counts expanded bytes; the packed file is far shorter than 40000.
  EXPECT_EQ(machine.ReadAll("C:\\PACKED.TXT", 0, 40000), "the end");
  EXPECT_EQ(machine.ReadAll("C:\\PACKED.TXT", 2), packed);  // read-write: as stored
  FindRecord found;
  ASSERT_EQ(machine.dos().FindFirst("C:\\PACKED.TXT", 0, found), 0);
  EXPECT_EQ(found.size, packed.size());  // the directory shows what is stored
  // The switch applies to files opened from now on, so the same path now gives the packed bytes.
  machine.dos().DietSetExpansion(1);
  EXPECT_EQ(machine.ReadAll("C:\\PACKED.TXT", 0), packed);
  for (DietState other : {DietState::kOff, DietState::kAbsent}) {
    CompressorDos plain(other);
    plain.c().AddFile("PACKED.TXT", packed);
    EXPECT_EQ(plain.ReadAll("C:\\PACKED.TXT", 0), packed);
  }
}

TEST(ResidentCompressor, AFileThatIsNotOneWholeCompressedFileReadsAsStored) {
  const std::string packed = Packed(kData);
  // None of these gets as far as decompression. The first two differ from the recorded size by one
  // byte, the third records 0 but is 23 bytes long, and the last, at 10 bytes, is shorter than a
  // header.
  const std::string cases[] = {
      packed + "x",                         // more than the header's stored size
      packed.substr(0, packed.size() - 1),  // less
      "dlz" + std::string(20, '\0'),        // a header whose sizes fit nothing
      "plain text",
  };
  CompressorDos machine(DietState::kOn);
  for (const std::string& bytes : cases) {
    machine.c().AddFile("F.TXT", bytes);
    EXPECT_EQ(machine.ReadAll("C:\\F.TXT", 0), bytes);
  }
}

TEST(ResidentCompressor, AnExpandedFileKeepsItsDateAndRefusesWrites) {
  CompressorDos machine(DietState::kOn);
  machine.c().AddFile("PACKED.TXT", Packed(kData));
  // Taken from the drive before the file is opened, so the comparison shows that the expanded file
  // passes on the stored file's own stamp.
  const uint32_t stamp = machine.c().DateTimeOf("PACKED.TXT");
  uint16_t handle = 0;
  ASSERT_EQ(machine.dos().Open("C:\\PACKED.TXT", 0, handle), 0);
  uint32_t date_time = 0, written = 0;
  EXPECT_EQ(machine.dos().GetFileDateTime(handle, date_time), 0);
  EXPECT_EQ(date_time, stamp);
  const uint8_t byte = 'x';
  EXPECT_EQ(machine.dos().Write(handle, &byte, 1, written), dos_error::kAccessDenied);
  uint64_t end = 0;
  // Method 2 counts from the end, so offset 0 answers the size the program sees: that of the
  // expanded data, not of the stored file.
  EXPECT_EQ(machine.dos().Seek(handle, 0, 2, end), 0);
  EXPECT_EQ(end, kData.size());
  EXPECT_EQ(machine.dos().Close(handle), 0);
}

}  // namespace
}  // namespace frx::platform
