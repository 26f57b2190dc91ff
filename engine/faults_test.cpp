// Faults met while copying: each shows its error, sets the exit code,
// leaves no destination file that looks complete and never touches the
// source.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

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
  bool readBackFails = false;    // each destination read fails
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
    if (readBackFails && handle == destination_) {
      got = 0;
      return platform::dos_error::kReadFault;
    }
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
  // Runs just before the destination file's close (once).
  std::function<void()> beforeClose;
  platform::DosError Close(uint16_t handle) override {
    if (handle == destination_ && beforeClose) std::exchange(beforeClose, nullptr)();
    return ForwardingDos::Close(handle);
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
    {"read error in the read-back", " /V",
     [](FakeMachine&, FaultyDos& dos) { dos.readBackFails = true; },
     "Fatal Error: Device read fault (A:\\X)", 4},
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

// With the archive-clearing command, the source keeps its archive bit.
TEST(CopyFaults, EachStopsWithItsErrorAndLeavesNoIncompleteFile) {
  const std::string source = SourceBytes();
  for (const FaultCase& c : kFaults) {
    FakeSetup setup;
    setup.commandTail = std::string(" X A:\\ /M") + c.commands;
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
    EXPECT_EQ(fake.driveC->AttributesOf("X"), platform::attr::kArchive) << c.label;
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

// A file that fails its verification, or cannot be given its date-time,
// is removed without touching the old file of its name: on a drive that
// writes a file under a name of its own until the close, the old copy
// stays whole.
TEST(CopyFaults, AFileThatCannotBeCompletedLeavesTheOldCopyWhole) {
  const struct {
    const char* commands;
    std::function<void(FaultyDos&)> inject;
    const char* message;
  } cases[] = {
      {" /V /O", [](FaultyDos& dos) { dos.corruptReadBack = true; },
       "Verify failure (A:\\X) -- Data mismatch"},
      {" /O", [](FaultyDos& dos) { dos.dateTimeFails = true; },
       "Fatal Error: File access denied (A:\\X)"},
  };
  for (const auto& c : cases) {
    testing::TempDir host;
    std::ofstream(host.File("X")) << "old";
    FakeSetup setup;
    setup.commandTail = std::string(" X A:\\") + c.commands;
    FakeMachine fake(setup);
    fake.dos.Mount('A', platform::MakeDirectoryVolume(host.path()), false);
    fake.WriteFile("C:\\X", SourceBytes());
    FaultyDos dos(fake.dos);
    c.inject(dos);
    platform::Machine machine{dos, fake.bios, fake.interrupts, fake.runtime};
    frx::Run run(machine);
    EXPECT_EQ(RunProgram(run), 4) << c.message;
    EXPECT_NE(fake.Err().find(c.message), std::string::npos) << fake.Err();
    std::ifstream kept(host.File("X"));
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(kept), {}) == "old") << c.message;
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(host.path())) {
      (void)entry;
      ++entries;
    }
    EXPECT_EQ(entries, 1u) << "a temporary was left beside the old copy: " << c.message;
  }
}

// A file that cannot be put under its name at its close, because another
// program (another run at the same time) put a file there first, leaves
// that file alone: the name holds no file of this run.
TEST(CopyFaults, AFileThatCannotTakeItsNameLeavesTheFileThatTookIt) {
  testing::TempDir host;
  FakeSetup setup;
  setup.commandTail = " X A:\\";
  FakeMachine fake(setup);
  fake.dos.Mount('A', platform::MakeDirectoryVolume(host.path()), false);
  fake.WriteFile("C:\\X", SourceBytes());
  FaultyDos dos(fake.dos);
  dos.beforeClose = [&] { std::ofstream(host.File("X")) << "theirs"; };
  platform::Machine machine{dos, fake.bios, fake.interrupts, fake.runtime};
  frx::Run run(machine);
  EXPECT_EQ(RunProgram(run), 4);
  EXPECT_NE(fake.Err().find("Fatal Error: File access denied (A:\\X)"), std::string::npos)
      << fake.Err();
  std::ifstream kept(host.File("X"));
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(kept), {}) == "theirs");
  const auto entries = std::distance(std::filesystem::directory_iterator(host.path()),
                                     std::filesystem::directory_iterator());
  EXPECT_EQ(entries, 1) << "a temporary was left beside the file";
  EXPECT_EQ(fake.driveC->ReadFileBytes("X"), SourceBytes());
}

// Records what is done to the destination files' handles: each write and
// read with its byte count, each commit (one event per file it covers,
// with the number of the commit), each date-time set.
class DestinationLog : public testing::ForwardingDos {
 public:
  using ForwardingDos::ForwardingDos;
  struct Event {
    char kind;  // W write, R read, C commit, T date-time
    uint32_t count;
  };
  std::map<std::string, std::vector<Event>> events;  // by destination path
  uint32_t commits = 0;

  platform::DosError Create(const std::string& path, uint8_t attributes,
                            uint16_t& handle) override {
    platform::DosError result = ForwardingDos::Create(path, attributes, handle);
    if (result == 0 && path.rfind("A:", 0) == 0) names_[handle] = path;
    return result;
  }
  platform::DosError Close(uint16_t handle) override {
    names_.erase(handle);
    return ForwardingDos::Close(handle);
  }
  platform::DosError CloseUnfinished(uint16_t handle) override {
    names_.erase(handle);
    return ForwardingDos::CloseUnfinished(handle);
  }
  platform::DosError Write(uint16_t handle, const uint8_t* buffer, uint32_t count,
                           uint32_t& written) override {
    if (count > 0) Note(handle, 'W', count);
    return ForwardingDos::Write(handle, buffer, count, written);
  }
  platform::DosError CommitFile(uint16_t handle) override {
    Note(handle, 'C', ++commits);
    return ForwardingDos::CommitFile(handle);
  }
  platform::DosError CommitFiles(const std::vector<uint16_t>& handles) override {
    ++commits;
    for (uint16_t handle : handles) Note(handle, 'C', commits);
    return ForwardingDos::CommitFiles(handles);
  }
  platform::DosError Read(uint16_t handle, uint8_t* buffer, uint32_t count,
                          uint32_t& got) override {
    Note(handle, 'R', count);
    return ForwardingDos::Read(handle, buffer, count, got);
  }
  platform::DosError SetFileDateTime(uint16_t handle, uint32_t date_time) override {
    Note(handle, 'T', 0);
    return ForwardingDos::SetFileDateTime(handle, date_time);
  }

 private:
  void Note(uint16_t handle, char kind, uint32_t count) {
    const auto named = names_.find(handle);
    if (named != names_.end()) events[named->second].push_back({kind, count});
  }
  std::map<uint16_t, std::string> names_;
};

// Every file is read back whole after its data went through to the medium
// (nothing written to it after), in the same runs it was written in, and
// only then gets its date-time; the files of one writing phase go through
// to the medium in one commit.
TEST(Verification, ReadsEveryPieceBackAfterTheFileWentThroughToTheMedium) {
  FakeSetup setup;
  setup.commandTail = " *.* A:\\ /V";
  setup.driveA = true;
  FakeMachine fake(setup);
  const std::map<std::string, std::string> sources = {
      {"A:\\BIG", SourceBytes()}, {"A:\\SMALL", "small"}, {"A:\\EMPTY", ""}};
  for (const auto& [target, bytes] : sources) fake.WriteFile("C:" + target.substr(2), bytes);
  DestinationLog dos(fake.dos);
  platform::Machine machine{dos, fake.bios, fake.interrupts, fake.runtime};
  frx::Run run(machine);
  EXPECT_EQ(RunProgram(run), 0) << fake.Err();
  EXPECT_EQ(dos.commits, 1u);
  for (const auto& [target, bytes] : sources) {
    EXPECT_EQ(fake.driveA->ReadFileBytes(target.substr(3)), bytes) << target;
    std::vector<uint32_t> writes, reads;
    std::string order;
    for (const DestinationLog::Event& event : dos.events[target]) {
      if (order.empty() || order.back() != event.kind) order += event.kind;
      if (event.kind == 'W') writes.push_back(event.count);
      if (event.kind == 'R' && event.count > 0) reads.push_back(event.count);
    }
    EXPECT_EQ(order, bytes.empty() ? "CRT" : "WCRT") << target;
    EXPECT_EQ(reads, writes) << target;
  }
}

// Files held for their read-back take a handle each: the files of one
// writing phase go through to the medium together, a commit only when the
// DOS has no handle left for the next file (400 files need two), and each
// is still read back after its commit and only then dated.
TEST(Verification, FilesGoThroughTogetherAsLongAsTheDosHasHandlesForThem) {
  FakeSetup setup;
  setup.commandTail = " *.* A:\\ /V";
  setup.driveA = true;
  FakeMachine fake(setup);
  constexpr int kFiles = 400;
  const auto name = [](int i) { return "F" + std::to_string(i); };
  for (int i = 0; i < kFiles; ++i) fake.WriteFile("C:\\" + name(i), "file " + name(i));
  DestinationLog dos(fake.dos);
  platform::Machine machine{dos, fake.bios, fake.interrupts, fake.runtime};
  frx::Run run(machine);
  EXPECT_EQ(RunProgram(run), 0) << fake.Err();
  EXPECT_EQ(dos.commits, 2u);
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(fake.driveA->ReadFileBytes(name(i)), "file " + name(i)) << i;
    std::string order;
    for (const DestinationLog::Event& event : dos.events["A:\\" + name(i)])
      if (order.empty() || order.back() != event.kind) order += event.kind;
    EXPECT_EQ(order, "WCRT") << i;
  }
}

// A DOS whose reads of one destination file come back with their last
// byte changed.
class OneFileReadsBackWrong : public testing::ForwardingDos {
 public:
  OneFileReadsBackWrong(platform::Dos& inner, std::string path)
      : ForwardingDos(inner), path_(std::move(path)) {}
  platform::DosError Create(const std::string& path, uint8_t attributes,
                            uint16_t& handle) override {
    platform::DosError result = ForwardingDos::Create(path, attributes, handle);
    if (result == 0 && path == path_) handle_ = handle;
    return result;
  }
  platform::DosError Read(uint16_t handle, uint8_t* buffer, uint32_t count,
                          uint32_t& got) override {
    platform::DosError result = ForwardingDos::Read(handle, buffer, count, got);
    if (handle == handle_ && got > 0) buffer[got - 1] ^= 0xFF;
    return result;
  }

 private:
  std::string path_;
  uint16_t handle_ = 0xFFFF;
};

// Of files read back together, the one that differs is removed with its
// message and the run ends with an error code, erasing no source of a
// move and leaving its source's archive bit; the others, which read back
// as written, arrived whole.
TEST(Verification, AFileThatDiffersAmongOthersIsTheOneRemoved) {
  for (const char* move : {"", " /MV", " /M"}) {
    FakeSetup setup;
    setup.commandTail = std::string(" *.* A:\\ /V") + move;
    setup.driveA = true;
    FakeMachine fake(setup);
    const std::string bytes = SourceBytes();
    for (const char* name : {"C:\\ONE", "C:\\TWO", "C:\\THREE"}) fake.WriteFile(name, bytes);
    OneFileReadsBackWrong dos(fake.dos, "A:\\TWO");
    platform::Machine machine{dos, fake.bios, fake.interrupts, fake.runtime};
    frx::Run run(machine);
    EXPECT_EQ(RunProgram(run), 4) << move;
    const std::string err = fake.Err();
    const std::string message = "Verify failure (A:\\TWO) -- Data mismatch";
    ASSERT_NE(err.find(message), std::string::npos) << err;
    EXPECT_EQ(err.find(message, err.find(message) + 1), std::string::npos) << err;
    EXPECT_EQ(err.find("Verify failure (A:\\ONE"), std::string::npos) << err;
    EXPECT_FALSE(fake.driveA->Exists("TWO")) << move;
    for (const char* name : {"ONE", "THREE"}) {
      EXPECT_EQ(fake.driveA->ReadFileBytes(name), bytes) << name << move;
      EXPECT_EQ(fake.driveC->ReadFileBytes(name), bytes) << name << move;
    }
    EXPECT_EQ(fake.driveC->ReadFileBytes("TWO"), bytes) << move;
    const bool clears = std::string(move) == " /M";
    EXPECT_EQ(fake.driveC->AttributesOf("ONE"), clears ? 0 : 0x20) << move;
    EXPECT_EQ(fake.driveC->AttributesOf("TWO"), 0x20) << move;
  }
}

// A DOS that notes, whenever the program waits for a key, whether the
// destination file A:\\ONE has been given its date-time and closed.
class CompleteAtQuestions : public testing::ForwardingDos {
 public:
  using ForwardingDos::ForwardingDos;
  std::vector<bool> seen;
  platform::DosError Create(const std::string& path, uint8_t attributes,
                            uint16_t& handle) override {
    platform::DosError result = ForwardingDos::Create(path, attributes, handle);
    if (result == 0 && path == "A:\\ONE") one_ = handle;
    return result;
  }
  platform::DosError SetFileDateTime(uint16_t handle, uint32_t date_time) override {
    if (handle == one_) dated_ = true;
    return ForwardingDos::SetFileDateTime(handle, date_time);
  }
  platform::DosError Close(uint16_t handle) override {
    if (handle == one_ && dated_) complete_ = true;
    return ForwardingDos::Close(handle);
  }
  uint8_t ReadKey() override {
    seen.push_back(complete_);
    return ForwardingDos::ReadKey();
  }

 private:
  uint16_t one_ = 0xFFFF;
  bool dated_ = false;
  bool complete_ = false;
};

// The files written are read back and completed before the program asks
// anything: whether to replace an existing file, or for another disk.
TEST(Verification, TheFilesWrittenAreCompleteBeforeAQuestion) {
  for (const bool disk_full : {false, true}) {
    FakeSetup setup;
    setup.commandTail = " *.* A:\\ /V";
    setup.driveA = true;
    FakeMachine fake(setup);
    fake.WriteFile("C:\\ONE", "one");
    // Too large for the diskette, or there already.
    fake.WriteFile("C:\\TWO", std::string(disk_full ? 1500000 : 100, 'x'));
    if (!disk_full) fake.WriteFile("A:\\TWO", "old");
    fake.Keys("N");
    CompleteAtQuestions dos(fake.dos);
    platform::Machine machine{dos, fake.bios, fake.interrupts, fake.runtime};
    frx::Run run(machine);
    RunProgram(run);
    ASSERT_FALSE(dos.seen.empty()) << disk_full << fake.Err();
    EXPECT_TRUE(dos.seen.front()) << disk_full << fake.Err();
  }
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
