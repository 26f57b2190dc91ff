/*
 * Runs the DOS services against a fake machine whose system answers each test can set. ScriptedDos
 * answers version, drive, parameter-block and absolute-sector calls from its own fields, and
 * passes seeks and reads on to the fake's files while counting them. A test sets the fields, calls
 * the service, then checks the result and, where it matters, which requests reached DOS. The
 * text-position tests use a buffer shorter than two lines, so that reading and seeking cross its
 * edges.
 */
#include "support/dos_services.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "testing/fake_machine.h"
#include "testing/forwarding_dos.h"

namespace frx {
namespace {

// The fake machine's DOS with the system answers these tests choose, and
// its seeks and reads counted or made to fail.
class ScriptedDos : public testing::ForwardingDos {
 public:
  explicit ScriptedDos(platform::Dos& inner) : ForwardingDos(inner) {}

  // With both versions at 6.22 the true one wins; a test must set trueVersion to 0 for this field
  // to matter.
  uint16_t reportedVersion = 0x1606;  // AX of 30h: AL major, AH minor
  uint16_t trueVersion = 0x1606;      // BX of 3306h: BL major, BH minor
  char switchChar = '/';
  // Counted from 0, unlike the keys of ioctl and parameterBlocks, where 1 is A.
  uint8_t currentDrive = 2;  // C:
  uint8_t lastDrive = 26;
  // IOCTL 4408h per drive number: error and answer; missing drives give 0Fh.
  std::map<int, std::pair<platform::DosError, uint8_t>> ioctl;
  // A drive without an entry is refused, as DOS does for an invalid drive.
  std::map<int, std::vector<uint8_t>> parameterBlocks;
  // As it stands by default it reports success; a test sets the carry and a code to make an access
  // fail.
  platform::AbsResult absResult;
  // Records what was sent, so a test can see the chosen form, or that nothing was sent at all.
  std::vector<platform::AbsRequest> absRequests;
  // A DOS that positions elsewhere than asked (from the start) or fails.
  std::optional<uint64_t> seekAnswer;
  platform::DosError seekError = 0;
  int seekCalls = 0;
  int readCalls = 0;

  uint16_t GetVersion() override { return reportedVersion; }
  uint16_t GetTrueVersion() override { return trueVersion; }
  char GetSwitchChar() override { return switchChar; }
  uint8_t GetCurrentDrive() override { return currentDrive; }
  uint8_t SelectDrive(uint8_t drive) override {
    // Stored so that a test can tell whether the code under test left another drive selected.
    currentDrive = drive;
    return lastDrive;
  }
  platform::DosError IoctlRemovable(uint8_t drive, uint8_t& answer) override {
    auto found = ioctl.find(drive);
    if (found == ioctl.end()) return platform::dos_error::kInvalidDrive;
    // Written even when an error goes with it, so a test can pair a failure with an answer that
    // looks valid.
    answer = found->second.second;
    return found->second.first;
  }
  bool GetDriveParameterBlock(uint8_t drive, std::vector<uint8_t>& block) override {
    auto found = parameterBlocks.find(drive);
    if (found == parameterBlocks.end()) return false;
    block = found->second;
    return true;
  }
  platform::AbsResult AbsoluteRead(const platform::AbsRequest& request) override {
    absRequests.push_back(request);
    return absResult;
  }
  platform::AbsResult AbsoluteWrite(const platform::AbsRequest& request) override {
    absRequests.push_back(request);
    return absResult;
  }
  platform::DosError Seek(uint16_t handle, int64_t offset, uint8_t method,
                          uint64_t& position) override {
    // Counted before the error check, so a seek made to fail is counted as well.
    ++seekCalls;
    if (seekError != 0) return seekError;
    // Method 0 is a seek from the start, so TextTell's zero-length seek from the current position
    // is not redirected. The changed offset is then really sought, which keeps the fake's pointer
    // in step with the answer.
    if (seekAnswer && method == 0) offset = static_cast<int64_t>(*seekAnswer);
    return ForwardingDos::Seek(handle, offset, method, position);
  }
  platform::DosError Read(uint16_t handle, uint8_t* buffer, uint32_t count,
                          uint32_t& got) override {
    ++readCalls;
    return ForwardingDos::Read(handle, buffer, count, got);
  }
};

// That DOS over a fake machine, with the run values and the drive table
// the services fill.
struct ScriptedMachine {
  // Declared first, because dos and interrupts below both refer to parts of it.
  testing::FakeMachine fake;
  ScriptedDos dos{fake.dos};
  testing::FakeInterrupts& interrupts = fake.interrupts;
  RunValues values;
  DriveTable drives;
};

TEST(DosVersionTest, PrefersTheTrueVersion) {
  struct Case {
    uint16_t trueBx;
    uint16_t reportedAx;
    uint16_t expected;
  };
  // The values carry the major version in the low byte and the minor in the high one; 16h is 22,
  // so the last row is 6.22 winning over a reported 5.0.
  const Case cases[] = {
      {0x0000, 0x1E03, 0x031E},  // DOS 3.30 does not answer 3306h
      {0x0005, 0x0003, 0x0500},  // true 5.00 behind a faked 3.00
      {0x1606, 0x0005, 0x0616},
  };
  for (const Case& c : cases) {
    ScriptedMachine m;
    m.dos.trueVersion = c.trueBx;
    m.dos.reportedVersion = c.reportedAx;
    EXPECT_EQ(DosVersion(m.dos), c.expected) << std::hex << c.trueBx;
  }
}

TEST(DriveTableTest, SwitchCharClearsTheTable) {
  ScriptedMachine m;
  m.dos.switchChar = '-';
  // Marked by hand, so there is something for the call to clear.
  m.drives[3].Valid = true;
  ReadSwitchChar(m.dos, m.values, m.drives);
  EXPECT_EQ(m.values.SwitchChar, '-');
  EXPECT_FALSE(m.drives[3].Valid);
}

TEST(DriveTableTest, QueriesEachDriveUpToLastDrive) {
  ScriptedMachine m;
  m.dos.trueVersion = 0x0005;
  // Five drives, A to E, which puts the entry for drive 6 out of reach.
  m.dos.lastDrive = 5;
  m.dos.ioctl[1] = {0, 0};                                      // A: diskette
  m.dos.ioctl[3] = {0, 1};                                      // C: fixed
  m.dos.ioctl[4] = {platform::dos_error::kInvalidDrive, 0x0F};  // network drive
  m.dos.ioctl[5] = {platform::dos_error::kInvalidFunction, 1};  // error 1 is no "fixed"
  m.dos.ioctl[6] = {0, 1};                                      // beyond LASTDRIVE
  BuildDriveTable(m.dos, m.drives);
  EXPECT_TRUE(m.drives[1].Valid);
  EXPECT_TRUE(m.drives[1].Removable);
  // Drive 2 has no entry in ioctl, so its query fails with the invalid-drive error.
  EXPECT_FALSE(m.drives[2].Valid);
  EXPECT_TRUE(m.drives[3].Valid);
  EXPECT_FALSE(m.drives[3].Removable);
  EXPECT_FALSE(m.drives[4].Valid);
  EXPECT_FALSE(m.drives[5].Valid);
  EXPECT_FALSE(m.drives[6].Valid);
  EXPECT_EQ(m.dos.currentDrive, 2);  // reselected, not changed
}

TEST(DriveTableTest, NothingIsValidBeforeDos3) {
  ScriptedMachine m;
  // No true version, so DosVersion falls back to the reported 1402h, giving 0214h, which is below
  // 0300h.
  m.dos.trueVersion = 0;
  m.dos.reportedVersion = 0x1402;  // 2.20
  // Drive C would answer as a fixed disk, so the version test alone is what keeps the table empty.
  m.dos.ioctl[3] = {0, 1};
  BuildDriveTable(m.dos, m.drives);
  for (int drive = 1; drive <= 26; ++drive) EXPECT_FALSE(m.drives[drive].Valid);
}

// A drive parameter block with a 2-byte sectors-per-FAT (DOS 4 layout) or,
// with one_byte_fat, the one-byte form of DOS 3.
std::vector<uint8_t> ParameterBlock(uint16_t bytes_per_sector, uint8_t highest_sector,
                                    uint16_t highest_cluster, bool one_byte_fat) {
  // The older form is one byte shorter, and the zero fill supplies the high byte of the longer
  // form's sectors-per-FAT count.
  std::vector<uint8_t> block(one_byte_fat ? 0x20 : 0x21, 0);
  block[0x02] = static_cast<uint8_t>(bytes_per_sector);
  block[0x03] = static_cast<uint8_t>(bytes_per_sector >> 8);
  block[0x04] = highest_sector;
  block[0x0D] = static_cast<uint8_t>(highest_cluster);
  block[0x0E] = static_cast<uint8_t>(highest_cluster >> 8);
  block[0x0F] = 9;                           // sectors per FAT
  // A marker just behind the count: it must end up at 11h whichever form the block started in.
  block[one_byte_fat ? 0x10 : 0x11] = 0x13;  // first directory sector
  return block;
}

TEST(DiskParamsTest, AddsAndSubtractsOneAndFixesTheOldLayout) {
  struct Case {
    uint16_t trueBx;
    bool oneByteFat;
  };
  // Version 3.30 and version 10 come with the one-byte count, 5.0 with the two-byte one.
  const Case cases[] = {{0x1E03, true}, {0x0005, false}, {0x000A, true}};
  for (const Case& c : cases) {
    ScriptedMachine m;
    m.dos.trueVersion = c.trueBx;
    m.dos.parameterBlocks[1] = ParameterBlock(512, 0, 2848, c.oneByteFat);
    DiskParams params = GetDiskParams(m.dos, 1);
    // Fatal on failure, because an invalid record has an empty Block and the indexing below would
    // run outside it.
    ASSERT_TRUE(params.Valid);
    EXPECT_EQ(params.BytesPerSector, 512);
    EXPECT_EQ(params.SectorsPerCluster, 1);
    EXPECT_EQ(params.ClusterCount, 2847);
    EXPECT_EQ(params.Block[0x0F], 9);
    EXPECT_EQ(params.Block[0x10], 0);
    EXPECT_EQ(params.Block[0x11], 0x13);
  }
}

TEST(DiskParamsTest, RefusedDriveGivesAnEmptyRecord) {
  ScriptedMachine m;
  // No block is scripted for drive 7, so the query is refused.
  DiskParams params = GetDiskParams(m.dos, 7);
  EXPECT_FALSE(params.Valid);
  EXPECT_EQ(params.SectorsPerCluster, 0);
  EXPECT_EQ(params.ClusterCount, 0);
}

TEST(AbsAccessTest, ChoosesTheLargePartitionFormAsDosRequires) {
  struct Case {
    const char* what;
    uint16_t trueBx;
    uint8_t highestSector;
    uint16_t highestCluster;
    uint32_t sector;
    bool packet;
  };
  // A highest sector of 3 and a highest cluster of 20481 mean 4 * 20480 = 81920 sectors, above the
  // limit of 65534, while the diskette has 2847. In the DOS 4 row the disk is small, and sector
  // 70000 alone calls for the packet form.
  const Case cases[] = {
      {"40 MB partition, DOS 5", 0x0005, 3, 20481, 0, true},
      {"1.44 MB diskette, DOS 5", 0x0005, 0, 2848, 0, false},
      {"40 MB partition, DOS 3.30", 0x1E03, 3, 20481, 0, false},
      {"high sector, DOS 4", 0x0004, 0, 2848, 70000, true},
      {"40 MB partition, DOS 10", 0x000A, 3, 20481, 0, false},
  };
  for (const Case& c : cases) {
    ScriptedMachine m;
    m.dos.trueVersion = c.trueBx;
    // Key 3 and the drive 2 passed to AbsRead below are both C:, counted from 1 and from 0.
    m.dos.parameterBlocks[3] =
        ParameterBlock(512, c.highestSector, c.highestCluster, (c.trueBx & 0xFF) < 4);
    uint8_t buffer[512] = {};
    EXPECT_EQ(AbsRead(m.dos, 2, c.sector, buffer, 1), 0) << c.what;
    // Must stop the test if nothing was recorded, since the next line takes the first element.
    ASSERT_EQ(m.dos.absRequests.size(), 1u) << c.what;
    const platform::AbsRequest& request = m.dos.absRequests[0];
    EXPECT_EQ(request.packetForm, c.packet) << c.what;
    EXPECT_EQ(request.drive, 2);
    EXPECT_EQ(request.firstSector, c.sector);
    EXPECT_EQ(request.count, 1);
    EXPECT_EQ(request.buffer, buffer);
  }
}

TEST(AbsAccessTest, CriticalErrorsAndUnreachableSectors) {
  ScriptedMachine m;
  m.dos.trueVersion = 0x0005;
  m.dos.parameterBlocks[1] = ParameterBlock(512, 0, 2848, false);
  uint8_t buffer[512] = {};
  // Write protect is code 0, so the expected 150 shows that a failure is not lost when its code is
  // zero.
  m.dos.absResult = {true, platform::critical_error::kWriteProtect};
  EXPECT_EQ(AbsWrite(m.dos, 0, 0, buffer, 1), 150);
  m.dos.absResult = {true, platform::critical_error::kNotReady};
  EXPECT_EQ(AbsRead(m.dos, 0, 0, buffer, 1), 152);

  // The classic form cannot name a sector above FFFFh: refused, not sent.
  m.dos.trueVersion = 0x1E03;
  // The block has to match the version set above, so it is replaced by the one-byte form.
  m.dos.parameterBlocks[1] = ParameterBlock(512, 0, 2848, true);
  // Drops the two earlier requests, so that an empty list afterwards proves the write was never
  // sent.
  m.dos.absRequests.clear();
  // 10000h is the first sector number that needs more than 16 bits; sector not found is code 8,
  // hence 158.
  EXPECT_EQ(AbsWrite(m.dos, 0, 0x10000, buffer, 1), 158);
  EXPECT_TRUE(m.dos.absRequests.empty());
}

TEST(ShellQueryTest, VectorAndAnswers) {
  ScriptedMachine m;
  // The fake machine has a multiplex handler from the start, which the queries below depend on.
  EXPECT_TRUE(VectorInstalled(m.interrupts, 0x2F));
  m.interrupts.IretVector(0x28);
  m.interrupts.NullVector(0x29);
  EXPECT_FALSE(VectorInstalled(m.interrupts, 0x28));
  EXPECT_FALSE(VectorInstalled(m.interrupts, 0x29));

  // No shell: the query comes back unchanged.
  EXPECT_EQ(ShellPspPrimary(m.interrupts), 0);
  EXPECT_EQ(ShellPspSecondary(m.interrupts), 0);
  // The third value is CX, which carries the PSP segment.
  m.interrupts.answers[0xD44D] = {0x44DD, 0, 0x2345, 0};
  m.interrupts.answers[0xE44D] = {0x44DD, 0, 0x3456, 0};  // the wrong answer
  EXPECT_EQ(ShellPspPrimary(m.interrupts), 0x2345);
  EXPECT_EQ(ShellPspSecondary(m.interrupts), 0);
  m.interrupts.answers[0xE44D].ax = 0x44EE;
  EXPECT_EQ(ShellPspSecondary(m.interrupts), 0x3456);

  // Without a multiplex handler nothing is asked.
  m.interrupts.calls.clear();
  m.interrupts.IretVector(0x2F);
  EXPECT_EQ(ShellPspPrimary(m.interrupts), 0);
  EXPECT_TRUE(m.interrupts.calls.empty());
}

class TextPositionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lines of 10 bytes each (8 characters and CR LF).
    for (int i = 0; i < 10; ++i) content += "LINE" + std::to_string(1000 + i) + "\r\n";
    m.fake.WriteFile("C:\\T.TXT", content);
    file.Assign("C:\\T.TXT");
    // Reset opens the file for input, the one mode TextTell and TextSeek accept; a failure here
    // keeps the test body from running.
    ASSERT_EQ(file.Reset(), 0);
  }
  std::string content;
  // Must be declared before file, which is built on m.dos.
  ScriptedMachine m;
  // 16 bytes hold one 10-byte line and the first 6 bytes of the next, so lines straddle buffer
  // loads.
  TextFile file{m.dos, 16};
};

TEST_F(TextPositionTest, TellFollowsTheLinesRead) {
  Text line;
  EXPECT_EQ(TextTell(file), 0u);  // nothing loaded yet
  for (uint32_t i = 0; i < 10; ++i) {
    // DOS has read ahead of the line by now, so this holds only if the unread part of the buffer
    // is subtracted. After the first line it is 16 - 16 + 10 = 10.
    EXPECT_EQ(TextTell(file), i * 10);
    ASSERT_TRUE(file.ReadLine(line));
    EXPECT_EQ(line, "LINE" + std::to_string(1000 + i));
  }
  EXPECT_EQ(TextTell(file), 100u);
  EXPECT_EQ(file.TakeResult(), 0);
}

TEST_F(TextPositionTest, SeekInsideTheBufferMakesNoDosCall) {
  Text line;
  ASSERT_TRUE(file.ReadLine(line));  // loads bytes 0-15
  // Taken after the first load, so that only what follows is compared.
  int seeks = m.dos.seekCalls;
  int reads = m.dos.readCalls;
  TextSeek(file, 3);
  EXPECT_EQ(m.dos.seekCalls, seeks);
  ASSERT_TRUE(file.ReadLine(line));
  // Offset 3 falls inside LINE1000, so the rest of that line is returned. It ends within the 16
  // loaded bytes, which is why no further read is expected either.
  EXPECT_EQ(line, "E1000");
  EXPECT_EQ(m.dos.readCalls, reads);
  EXPECT_EQ(file.TakeResult(), 0);
}

TEST_F(TextPositionTest, SeekOutsideTheBufferGoesToDos) {
  Text line;
  ASSERT_TRUE(file.ReadLine(line));
  // The buffer covers offsets 0 to 16, so 70 has to go to DOS.
  TextSeek(file, 70);
  EXPECT_EQ(file.TakeResult(), 0);
  // Asked before anything is read again, so a count left over from the old buffer would show up as
  // a wrong offset.
  EXPECT_EQ(TextTell(file), 70u);
  ASSERT_TRUE(file.ReadLine(line));
  EXPECT_EQ(line, "LINE1007");
  TextSeek(file, 10);  // back before the buffer
  ASSERT_TRUE(file.ReadLine(line));
  EXPECT_EQ(line, "LINE1001");
}

TEST_F(TextPositionTest, Failures) {
  m.dos.seekAnswer = 100;  // DOS leaves the file at its end
  TextSeek(file, 500);
  // The seek itself reports no error; the result comes from DOS answering 100 when 500 was asked
  // for.
  EXPECT_EQ(file.TakeResult(), kDiskReadError);
  m.dos.seekAnswer.reset();

  m.dos.seekError = platform::dos_error::kInvalidHandle;
  // Even asking for the position goes through a DOS seek, so this call can fail as well.
  TextTell(file);
  EXPECT_EQ(file.TakeResult(), platform::dos_error::kInvalidHandle);
  // 500 lies beyond the loaded part, so the call cannot be settled in the buffer and meets the
  // error.
  TextSeek(file, 500);
  EXPECT_EQ(file.TakeResult(), platform::dos_error::kInvalidHandle);
  m.dos.seekError = 0;

  file.Close();
  TextTell(file);
  EXPECT_EQ(file.TakeResult(), kFileNotOpenForInput);
  // Open again, but for output, which must be refused just like a closed file.
  ASSERT_EQ(file.Rewrite(), 0);
  TextSeek(file, 0);
  EXPECT_EQ(file.TakeResult(), kFileNotOpenForInput);
}

}  // namespace
}  // namespace frx
