// Faults met while copying: each shows its error, sets the exit code,
// leaves no destination file that looks complete and never touches the
// source.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "driver/program.h"
#include "driver/run.h"
#include "testing/fake_machine.h"
#include "testing/forwarding_dos.h"
#include "testing/temp_dir.h"

namespace frx {
namespace {

using testing::FakeMachine;
using testing::FakeSetup;

// Three pieces: 32,768, 32,768 and 4,464 bytes.
std::string SourceBytes() {
  std::string bytes(70000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  return bytes;
}

// A DOS that changes what the program sees of one file: its catalogued
// size, the bytes read back from the destination, whether the search for
// it or the setting of its date-time at the destination works.
class FaultyDos : public testing::ForwardingDos {
 public:
  using ForwardingDos::ForwardingDos;
  int64_t sizeChange = 0;        // added to the size a search reports for X
  bool corruptReadBack = false;  // the last byte of each destination read differs
  bool searchFails = false;      // the source drive is not ready for the search for X
  bool dateTimeFails = false;    // the destination refuses X its date-time
  bool resetFails = false;       // what the drives hold back cannot reach their disks

  platform::DosError FindFirst(const std::string& pattern, uint16_t mask,
                               platform::FindRecord& record) override {
    if (searchFails && pattern == "C:\\X.*") return platform::dos_error::kDriveNotReady;
    platform::DosError result = ForwardingDos::FindFirst(pattern, mask, record);
    if (result == 0 && record.name == "X" && pattern.rfind("C:", 0) == 0)
      record.size = static_cast<uint64_t>(static_cast<int64_t>(record.size) + sizeChange);
    return result;
  }
  platform::DosError FindNext(platform::FindRecord& record) override {
    return ForwardingDos::FindNext(record);
  }
  platform::DosError Open(const std::string& path, uint8_t mode, uint16_t& handle) override {
    platform::DosError result = ForwardingDos::Open(path, mode, handle);
    if (result == 0 && path.rfind("A:", 0) == 0) destination_ = handle;
    return result;
  }
  platform::DosError Create(const std::string& path, uint8_t attributes,
                            uint16_t& handle) override {
    platform::DosError result = ForwardingDos::Create(path, attributes, handle);
    if (result == 0 && path.rfind("A:", 0) == 0) destination_ = handle;
    return result;
  }
  platform::DosError Read(uint16_t handle, uint8_t* buffer, uint32_t count,
                          uint32_t& got) override {
    platform::DosError result = ForwardingDos::Read(handle, buffer, count, got);
    if (corruptReadBack && handle == destination_ && got > 0) buffer[got - 1] ^= 0xFF;
    return result;
  }
  platform::DosError SetFileDateTime(uint16_t handle, uint32_t date_time) override {
    if (dateTimeFails && handle == destination_) return platform::dos_error::kAccessDenied;
    return ForwardingDos::SetFileDateTime(handle, date_time);
  }
  platform::DosError DiskReset() override {
    if (resetFails) return platform::dos_error::kWriteFault;
    return ForwardingDos::DiskReset();
  }

 private:
  uint16_t destination_ = 0xFFFF;
};

struct FaultCase {
  const char* label;
  const char* commands;
  std::function<void(FakeMachine&, FaultyDos&)> inject;
  const char* message;
  uint16_t exitCode;
};

const FaultCase kFaults[] = {
    {"disk full in the middle of the file", "",
     [](FakeMachine& fake, FaultyDos&) { fake.driveA->SetDiskFullAfter(40000); },
     "Fatal Error: Disk write error (A:\\X)", 4},
    {"write-protected destination", "",
     [](FakeMachine& fake, FaultyDos&) { fake.driveA->SetWriteProtected(true); },
     "Fatal Error: Disk is write protected (A:\\X)", 4},
    {"read error on the source", "",
     [](FakeMachine& fake, FaultyDos&) { fake.driveC->SetReadError("X"); },
     "Fatal Error: Device read fault (C:\\X)", 4},
    {"verify mismatch in a piece's last byte", " /V",
     [](FakeMachine&, FaultyDos& dos) { dos.corruptReadBack = true; },
     "Verify failure (A:\\X) -- Data mismatch", 4},
    {"source grown since evaluation", "",
     [](FakeMachine&, FaultyDos& dos) { dos.sizeChange = -10; },
     "Fatal Error: Source file changed since it was evaluated (C:\\X)", 4},
    {"source shrunk since evaluation", "",
     [](FakeMachine&, FaultyDos& dos) { dos.sizeChange = 10; },
     "Fatal Error: Source file changed since it was evaluated (C:\\X)", 4},
    {"source drive failing in the search", "",
     [](FakeMachine&, FaultyDos& dos) { dos.searchFails = true; },
     "Fatal Error: Drive not ready (C:\\X.*)", 4},
    {"destination refusing the file its date-time", "",
     [](FakeMachine&, FaultyDos& dos) { dos.dateTimeFails = true; },
     "Fatal Error: File access denied (A:\\X)", 4},
};

TEST(CopyFaults, EachStopsWithItsErrorAndLeavesNoIncompleteFile) {
  const std::string source = SourceBytes();
  for (const FaultCase& c : kFaults) {
    FakeSetup setup;
    setup.commandTail = std::string(" X A:\\") + c.commands;
    setup.driveA = true;
    FakeMachine fake(setup);
    fake.WriteFile("C:\\X", source);
    FaultyDos dos(fake.dos);
    c.inject(fake, dos);
    platform::Machine machine{dos, fake.bios, fake.interrupts, fake.runtime};
    frx::Run run(machine);
    EXPECT_EQ(RunProgram(run), c.exitCode) << c.label;
    EXPECT_NE(fake.Err().find(c.message), std::string::npos) << c.label << "\n" << fake.Err();
    EXPECT_EQ(fake.Err().find("Done copying."), std::string::npos) << c.label;
    EXPECT_FALSE(fake.driveA->Exists("X")) << c.label;
    EXPECT_EQ(fake.driveC->ReadFileBytes("X"), source) << c.label;
  }
}

// A writing phase whose directory and FAT sectors cannot reach the disk
// ends the run with that error, and a move then erases no source.
TEST(CopyFaults, AWritingPhaseThatCannotReachItsDiskErasesNoSource) {
  FakeSetup setup;
  setup.commandTail = " X A:\\ /MV";
  setup.driveA = true;
  FakeMachine fake(setup);
  fake.WriteFile("C:\\X", SourceBytes());
  FaultyDos dos(fake.dos);
  dos.resetFails = true;
  platform::Machine machine{dos, fake.bios, fake.interrupts, fake.runtime};
  frx::Run run(machine);
  EXPECT_EQ(RunProgram(run), 4);
  EXPECT_NE(fake.Err().find("Fatal Error: Device write fault (A:\\)"), std::string::npos)
      << fake.Err();
  EXPECT_EQ(fake.driveC->ReadFileBytes("X"), SourceBytes());
}

// A file that fails its verification is removed without touching the old
// file of its name: on a drive that writes a file under a name of its own
// until the close, the old copy stays whole.
TEST(CopyFaults, AFileThatFailsVerificationLeavesTheOldCopyWhole) {
  testing::TempDir host;
  std::ofstream(host.File("X")) << "old";
  FakeSetup setup;
  setup.commandTail = " X A:\\ /V /O";
  FakeMachine fake(setup);
  fake.dos.Mount('A', platform::MakeDirectoryVolume(host.path()), false);
  fake.WriteFile("C:\\X", SourceBytes());
  FaultyDos dos(fake.dos);
  dos.corruptReadBack = true;
  platform::Machine machine{dos, fake.bios, fake.interrupts, fake.runtime};
  frx::Run run(machine);
  EXPECT_EQ(RunProgram(run), 4);
  EXPECT_NE(fake.Err().find("Verify failure (A:\\X) -- Data mismatch"), std::string::npos)
      << fake.Err();
  std::ifstream kept(host.File("X"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old");
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(host.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1u) << "a temporary was left beside the old copy";
}

// Records what is done to the destination file's handle.
class DestinationLog : public testing::ForwardingDos {
 public:
  using ForwardingDos::ForwardingDos;
  std::string log;

  platform::DosError Create(const std::string& path, uint8_t attributes,
                            uint16_t& handle) override {
    platform::DosError result = ForwardingDos::Create(path, attributes, handle);
    if (result == 0 && path.rfind("A:", 0) == 0) destination_ = handle;
    return result;
  }
  platform::DosError Write(uint16_t handle, const uint8_t* buffer, uint32_t count,
                           uint32_t& written) override {
    if (handle == destination_ && count > 0) log += "W";
    return ForwardingDos::Write(handle, buffer, count, written);
  }
  platform::DosError CommitFile(uint16_t handle) override {
    if (handle == destination_) log += "C";
    return ForwardingDos::CommitFile(handle);
  }
  platform::DosError Read(uint16_t handle, uint8_t* buffer, uint32_t count,
                          uint32_t& got) override {
    if (handle == destination_) log += "R";
    return ForwardingDos::Read(handle, buffer, count, got);
  }

 private:
  uint16_t destination_ = 0xFFFF;
};

TEST(Verification, ReadsEveryPieceBackAfterTheFileWentThroughToTheMedium) {
  FakeSetup setup;
  setup.commandTail = " X A:\\ /V";
  setup.driveA = true;
  FakeMachine fake(setup);
  fake.WriteFile("C:\\X", SourceBytes());
  DestinationLog dos(fake.dos);
  platform::Machine machine{dos, fake.bios, fake.interrupts, fake.runtime};
  frx::Run run(machine);
  EXPECT_EQ(RunProgram(run), 0) << fake.Err();
  // The pieces are written (in one call or several), the file committed,
  // then every piece read back.
  EXPECT_NE(dos.log.find("WCRRR"), std::string::npos) << dos.log;
  EXPECT_EQ(dos.log.find_first_not_of('W'), dos.log.find('C')) << dos.log;
  EXPECT_EQ(dos.log.substr(dos.log.find('C')), "CRRR") << dos.log;
}

TEST(CopyFaults, EndOfInputAtTheOverwriteQuestionLeavesTheOldFileAlone) {
  FakeSetup setup;
  setup.commandTail = " X A:\\";
  setup.driveA = true;
  FakeMachine fake(setup);
  fake.WriteFile("C:\\X", SourceBytes());
  fake.WriteFile("A:\\X", "old");
  frx::Run run(fake.machine);
  EXPECT_EQ(RunProgram(run), 4);
  EXPECT_EQ(fake.driveA->ReadFileBytes("X"), "old");
}

TEST(CopyFaults, AFileThatArrivedWholeCarriesItsSourceDateAndAttributes) {
  FakeSetup setup;
  setup.commandTail = " X A:\\ /V /I:RHA";  // hidden files are selected too
  setup.driveA = true;
  FakeMachine fake(setup);
  fake.WriteFile("C:\\X", SourceBytes());
  fake.dos.SetAttributes("C:\\X", 0x03);  // read-only and hidden
  platform::FindRecord found;
  fake.dos.FindFirst("C:\\X", 0x37, found);
  frx::Run run(fake.machine);
  EXPECT_EQ(RunProgram(run), 0) << fake.Err();
  EXPECT_EQ(fake.driveA->ReadFileBytes("X"), SourceBytes());
  EXPECT_EQ(fake.driveA->AttributesOf("X"), 0x22);  // read-only cleared, archive set
  EXPECT_EQ(fake.driveA->DateTimeOf("X"), found.dateTime);
}

}  // namespace
}  // namespace frx
