/*
 * Drives the emulated DOS calls against memory drives, a real host directory and floppy images,
 * and compares the error codes, data and volume contents that come back. Most tests share a
 * fixture with a fixed C: and a removable D:, prepare files straight on the volumes, act through
 * the DOS calls, then look at the volume again from behind. Drive numbers follow two conventions:
 * SelectDrive, GetCurrentDrive and the absolute sector calls count A: as 0, while the other drive
 * queries take 0 for the current drive and 1 for A:. Further groups build their own instance to
 * check version-dependent parameter blocks, sector access, staying inside a host directory, and
 * committing several files at once.
 */
#include "platform/dos/emulated_dos.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/process.h"
#include "testing/fake_console.h"
#include "testing/fat_test_support.h"
#include "testing/memory_volume.h"
#include "testing/temp_dir.h"

namespace frx::platform {
namespace {

using testing::FakeConsole;
using testing::MemoryVolume;

// C: a fixed memory drive with a label, D: a removable one.
class EmulatedDosTest : public ::testing::Test {
 protected:
  // The raw pointers are taken before Mount receives ownership, so a test can still prepare and
  // inspect a volume that the DOS object owns. C: starts in its root, which is what relative names
  // in the tests build on.
  EmulatedDosTest() : dos_(Config(), console_) {
    auto c = std::make_unique<MemoryVolume>();
    auto d = std::make_unique<MemoryVolume>(1 << 20, 512, true);
    c_ = c.get();
    d_ = d.get();
    dos_.Mount('C', std::move(c), false);
    dos_.Mount('D', std::move(d), true);
    dos_.SetCurrent('C', {});
  }

  // Static, because it runs while the members are still being constructed.
  static DosConfig Config() {
    DosConfig config;
    config.environment["PATH"] = "C:\\DOS";
    return config;
  }

  // Runs a whole search and returns the names sorted, so expected lists do not depend on directory
  // order. A failed FindFirst gives an empty list; first_error then tells an empty result from a
  // bad path.
  std::vector<std::string> Find(const std::string& pattern, uint16_t mask,
                                DosError* first_error = nullptr) {
    std::vector<std::string> names;
    FindRecord record;
    DosError error = dos_.FindFirst(pattern, mask, record);
    if (first_error != nullptr) *first_error = error;
    if (error != 0) return names;
    while (error == 0) {
      names.push_back(record.name);
      error = dos_.FindNext(record);
    }
    // The loop stops at any error, so without this check a search that broke off halfway would
    // pass as a short listing.
    EXPECT_EQ(error, dos_error::kNoMoreFiles);
    std::sort(names.begin(), names.end());
    return names;
  }

  // Returns the count actually written, since a successful call may still write less than asked.
  uint32_t WriteText(uint16_t handle, const std::string& text) {
    uint32_t written = 0;
    EXPECT_EQ(dos_.Write(handle, reinterpret_cast<const uint8_t*>(text.data()),
                         static_cast<uint32_t>(text.size()), written),
              0);
    return written;
  }

  // Reads up to count bytes and cuts the string to what arrived, so a shorter result means the end
  // of the data, not an error.
  std::string ReadText(uint16_t handle, uint32_t count) {
    std::string bytes(count, '\0');
    uint32_t got = 0;
    EXPECT_EQ(dos_.Read(handle, reinterpret_cast<uint8_t*>(&bytes[0]), count, got), 0);
    bytes.resize(got);
    return bytes;
  }

  // Declared before dos_, which keeps working with it: members are built in this order and
  // destroyed in reverse.
  FakeConsole console_;
  EmulatedDos dos_;
  MemoryVolume* c_;
  MemoryVolume* d_;
};

TEST_F(EmulatedDosTest, SearchesShowEntriesByTheAttributeMask) {
  c_->AddFile("A.TXT", "a");
  c_->AddFile("RO.TXT", "r", attr::kReadOnly);
  c_->AddFile("H.TXT", "h", attr::kHidden);
  c_->AddFile("S.SYS", "s", attr::kSystem | attr::kHidden);
  c_->AddDir("DIR");
  c_->SetLabel("MYDISK");
  // Hidden, system and directory bits in the mask add entries to the plain files, while read-only
  // and archive change nothing. An entry needs each of its special bits allowed: S.SYS is both
  // system and hidden, so the hidden mask alone leaves it out. The label bit by itself shows just
  // the label, without any files.
  const struct {
    uint16_t mask;
    std::vector<std::string> names;
  } cases[] = {
      {0x00, {"A.TXT", "RO.TXT"}},
      {attr::kReadOnly | attr::kArchive, {"A.TXT", "RO.TXT"}},
      {attr::kHidden, {"A.TXT", "H.TXT", "RO.TXT"}},
      {attr::kHidden | attr::kSystem, {"A.TXT", "H.TXT", "RO.TXT", "S.SYS"}},
      {attr::kDirectory, {"A.TXT", "DIR", "RO.TXT"}},
      {attr::kVolumeLabel, {"MYDISK"}},
      {0x3F, {"A.TXT", "DIR", "H.TXT", "MYDISK", "RO.TXT", "S.SYS"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Find("C:\\*.*", c.mask), c.names) << c.mask;

  c_->AddFile("DIR\\IN.TXT", "");
  EXPECT_EQ(Find("C:\\DIR\\*.*", attr::kDirectory),
            (std::vector<std::string>{".", "..", "IN.TXT"}));
  EXPECT_EQ(Find("C:\\DIR\\*.*", 0), (std::vector<std::string>{"IN.TXT"}));
  // Without a wildcard the search finds the directory's own entry, not what is in it.
  EXPECT_EQ(Find("c:\\dir", attr::kDirectory), (std::vector<std::string>{"DIR"}));
  // The question mark stands for one character, so RO.TXT is too long; H.TXT would fit but is
  // hidden and the mask is 0.
  EXPECT_EQ(Find("?.TXT", 0), (std::vector<std::string>{"A.TXT"}));
}

TEST_F(EmulatedDosTest, SearchErrorsAreTheOnesDosGives) {
  c_->AddFile("DIR\\X.TXT", "");
  DosError error = 0;
  // A name missing from an existing directory just ends the search. A missing directory, a file
  // used as a directory and an unmounted drive count as a bad path instead.
  EXPECT_TRUE(Find("C:\\DIR\\MISSING.TXT", 0x3F, &error).empty());
  EXPECT_EQ(error, dos_error::kNoMoreFiles);
  EXPECT_TRUE(Find("C:\\NODIR\\*.*", 0x3F, &error).empty());
  EXPECT_EQ(error, dos_error::kPathNotFound);
  EXPECT_TRUE(Find("C:\\DIR\\X.TXT\\*.*", 0x3F, &error).empty());
  EXPECT_EQ(error, dos_error::kPathNotFound);
  EXPECT_TRUE(Find("Q:\\*.*", 0x3F, &error).empty());
  EXPECT_EQ(error, dos_error::kPathNotFound);
  // A record that no FindFirst has filled must end at once rather than continue some other search.
  FindRecord never_started;
  EXPECT_EQ(dos_.FindNext(never_started), dos_error::kNoMoreFiles);
}

TEST_F(EmulatedDosTest, KeepsACurrentDirectoryPerDriveAndCanonicalNames) {
  c_->AddDir("WORK\\SUB");
  d_->AddDir("DATA");
  EXPECT_EQ(dos_.ChangeDirectory("\\work\\sub"), 0);
  // Changes D:'s own directory only; the current drive stays C:, number 2 counted from 0.
  EXPECT_EQ(dos_.ChangeDirectory("D:DATA"), 0);
  EXPECT_EQ(dos_.GetCurrentDrive(), 2);
  std::string dir;
  EXPECT_EQ(dos_.GetCurrentDirectory(0, dir), 0);
  EXPECT_EQ(dir, "WORK\\SUB");
  // Here 0 is the current drive and 4 is D:, one more than the number SelectDrive would take for
  // it.
  EXPECT_EQ(dos_.GetCurrentDirectory(4, dir), 0);
  EXPECT_EQ(dir, "DATA");
  EXPECT_EQ(dos_.GetCurrentDirectory(5, dir), dos_error::kInvalidDrive);

  std::string name;
  // Resolved from C:\WORK\SUB, the current directory, so one step up leaves C:\WORK. Neither
  // FILE.TXT nor D:'s X directory exists: names are resolved without being looked up.
  EXPECT_EQ(dos_.TrueName("..\\file.txt", name), 0);
  EXPECT_EQ(name, "C:\\WORK\\FILE.TXT");
  // A star widens to question marks filling the rest of its field, eight for the name and three
  // for the extension.
  EXPECT_EQ(dos_.TrueName("d:x\\*.*", name), 0);
  EXPECT_EQ(name, "D:\\DATA\\X\\????????.???");
  // Steps above the root stay at the root instead of failing.
  EXPECT_EQ(dos_.TrueName("C:\\..\\..\\..", name), 0);
  EXPECT_EQ(name, "C:\\");
  EXPECT_EQ(dos_.TrueName("Q:\\X", name), dos_error::kInvalidDrive);

  EXPECT_EQ(dos_.ChangeDirectory("C:\\NOPE"), dos_error::kPathNotFound);
  EXPECT_EQ(dos_.RemoveDirectory("C:\\WORK\\SUB"), dos_error::kCurrentDirectory);
  // A parent of the current directory is refused too, since removing it would take the current
  // directory along.
  EXPECT_EQ(dos_.RemoveDirectory("C:\\WORK"), dos_error::kCurrentDirectory);
  EXPECT_EQ(dos_.MakeDirectory("C:\\WORK"), dos_error::kAccessDenied);
  EXPECT_EQ(dos_.MakeDirectory("C:\\NO\\NEW"), dos_error::kPathNotFound);
  EXPECT_EQ(dos_.MakeDirectory("NEW"), 0);
  EXPECT_TRUE(c_->IsDirectory("WORK\\SUB\\NEW"));
  EXPECT_EQ(dos_.RemoveDirectory("NEW"), 0);
  EXPECT_EQ(dos_.RemoveDirectory("NEW"), dos_error::kPathNotFound);
}

TEST_F(EmulatedDosTest, SelectsOnlyMountedDrivesAndAnswersTheDriveQueries) {
  // The answer is the LASTDRIVE count, not success. A refused drive gives the same 26, so a caller
  // has to ask for the current drive to learn whether the change took place.
  EXPECT_EQ(dos_.SelectDrive(3), 26);  // D:
  EXPECT_EQ(dos_.GetCurrentDrive(), 3);
  EXPECT_EQ(dos_.SelectDrive(0), 26);  // A: is not there
  EXPECT_EQ(dos_.GetCurrentDrive(), 3);
  uint8_t answer = 9;
  // Drive 0 is the current one, by now D:, and 0 means removable; C: as number 3 answers 1 for
  // fixed.
  EXPECT_EQ(dos_.IoctlRemovable(0, answer), 0);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(dos_.IoctlRemovable(3, answer), 0);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(dos_.IoctlRemovable(1, answer), dos_error::kInvalidDrive);
  DiskFree free;
  EXPECT_EQ(dos_.GetDiskFree(4, free), 0);
  EXPECT_EQ(free.freeBytes, 1u << 20);
  EXPECT_EQ(dos_.GetDiskFree(1, free), dos_error::kInvalidDrive);
  // A mounted drive without a medium gives a different error from a letter with no drive at all.
  d_->SetNotReady(true);
  EXPECT_EQ(dos_.GetDiskFree(4, free), dos_error::kDriveNotReady);
}

TEST_F(EmulatedDosTest, FileHandlesReadWriteSeekAndTruncate) {
  uint16_t handle = 0;
  ASSERT_EQ(dos_.Create("C:\\NEW.TXT", 0, handle), 0);
  // Handles 0 to 4 are the standard DOS devices, so the first file gets 5.
  EXPECT_EQ(handle, 5);
  EXPECT_EQ(WriteText(handle, "hello world"), 11u);
  uint64_t position = 0;
  ASSERT_EQ(dos_.Seek(handle, 5, 0, position), 0);
  uint32_t written = 0;
  // A write of zero bytes sets the file's length to the current position: 11 bytes become 5,
  // leaving \"hello\". No buffer is needed.
  EXPECT_EQ(dos_.Write(handle, nullptr, 0, written), 0);  // cuts the file here
  // Method 2 counts from the end, 5 - 2 = 3. The read then takes \"lo\" and stops at position 5,
  // so going back 10 from there would land before the start and fails.
  ASSERT_EQ(dos_.Seek(handle, -2, 2, position), 0);
  EXPECT_EQ(position, 3u);
  EXPECT_EQ(ReadText(handle, 10), "lo");
  EXPECT_EQ(dos_.Seek(handle, -10, 1, position), dos_error::kSeekError);
  EXPECT_EQ(dos_.Close(handle), 0);
  EXPECT_EQ(dos_.Close(handle), dos_error::kInvalidHandle);
  EXPECT_EQ(c_->ReadFileBytes("NEW.TXT"), "hello");
  EXPECT_EQ(c_->AttributesOf("NEW.TXT"), attr::kArchive);

  ASSERT_EQ(dos_.Open("new.txt", open_mode::kRead, handle), 0);
  EXPECT_EQ(dos_.Write(handle, reinterpret_cast<const uint8_t*>("x"), 1, written),
            dos_error::kAccessDenied);
  EXPECT_EQ(dos_.Open("new.txt", 3, handle), dos_error::kInvalidAccessCode);
  EXPECT_EQ(dos_.Open("C:\\GONE.TXT", 0, handle), dos_error::kFileNotFound);
  EXPECT_EQ(dos_.Open("C:\\GONE\\X.TXT", 0, handle), dos_error::kPathNotFound);
  EXPECT_EQ(dos_.Read(77, nullptr, 1, written), dos_error::kInvalidHandle);

  std::vector<uint16_t> handles;
  DosError error = 0;
  // The size limit keeps the loop finite should handles never run out. The handle opened for
  // reading above is still in use and takes one of the slots.
  while ((error = dos_.Open("new.txt", 0, handle)) == 0 && handles.size() < 1000) {
    handles.push_back(handle);
  }
  EXPECT_EQ(error, dos_error::kTooManyOpenFiles);
  EXPECT_GE(handles.size(), 240u);
  for (uint16_t h : handles) dos_.Close(h);
}

TEST_F(EmulatedDosTest, ConsoleHandlesWriteOneMessagePerCallAndReadKeys) {
  WriteText(kStdErr, "one\r\n");
  WriteText(kStdOut, "two");
  // The text arrives as one write with its line end included, not split into characters.
  EXPECT_EQ(console_.Writes(kStdErr), (std::vector<std::string>{"one\r\n"}));
  EXPECT_EQ(console_.Output(kStdOut), "two");
  console_.AddKeys("yes\rN");
  // A line read ends at Enter and returns it as CR LF, leaving the N for the key calls that
  // follow.
  EXPECT_EQ(ReadText(kStdIn, 10), "yes\r\n");
  EXPECT_TRUE(dos_.InputStatus());
  EXPECT_EQ(dos_.ReadKey(), 'N');
  EXPECT_EQ(ReadText(kStdIn, 10), "");  // end of file, not of the run
}

TEST_F(EmulatedDosTest, InputThatEndsWhileAQuestionWaitsStopsTheRun) {
  console_.AddKeys("new destination\r\n");
  // The answer is cut to 8 characters and the rest of the line is used up; otherwise ReadKey below
  // would get a leftover character instead of the end of input.
  EXPECT_EQ(dos_.ReadLine(8), "new dest");
  try {
    dos_.ReadKey();
    FAIL() << "ReadKey returned at end of input";
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.code, 4);
  }
  EXPECT_EQ(console_.Writes(kStdErr).size(), 1u);
  EXPECT_NE(console_.Output(kStdErr).find("Input ended"), std::string::npos);
  // The end of input is lasting: a later question stops the run again rather than returning an
  // empty answer.
  EXPECT_THROW(dos_.ReadLine(10), ProcessExit);
}

TEST_F(EmulatedDosTest, ReadOnlyFilesRefuseWritingAndDeletingUntilCleared) {
  c_->AddFile("LOCK.TXT", "keep", attr::kReadOnly);
  uint16_t handle = 0;
  EXPECT_EQ(dos_.Open("LOCK.TXT", open_mode::kWrite, handle), dos_error::kAccessDenied);
  // Create would empty an existing file, so it has to refuse before touching the contents, which
  // the byte check below confirms.
  EXPECT_EQ(dos_.Create("LOCK.TXT", 0, handle), dos_error::kAccessDenied);
  EXPECT_EQ(dos_.Delete("LOCK.TXT"), dos_error::kAccessDenied);
  EXPECT_EQ(c_->ReadFileBytes("LOCK.TXT"), "keep");
  uint16_t attributes = 0;
  ASSERT_EQ(dos_.GetAttributes("LOCK.TXT", attributes), 0);
  EXPECT_EQ(attributes, attr::kReadOnly);
  EXPECT_EQ(dos_.SetAttributes("LOCK.TXT", attr::kVolumeLabel), dos_error::kAccessDenied);
  EXPECT_EQ(dos_.SetAttributes("LOCK.TXT", attr::kDirectory), dos_error::kAccessDenied);
  ASSERT_EQ(dos_.SetAttributes("LOCK.TXT", attr::kArchive), 0);
  EXPECT_EQ(dos_.Delete("LOCK.TXT"), 0);
  EXPECT_EQ(dos_.Delete("LOCK.TXT"), dos_error::kFileNotFound);
  EXPECT_EQ(dos_.GetAttributes("C:\\NO\\LOCK.TXT", attributes), dos_error::kPathNotFound);
}

TEST_F(EmulatedDosTest, RenamesOnlyWithinADriveAndNeverOntoAnExistingName) {
  c_->AddFile("A.TXT", "a");
  c_->AddFile("B.TXT", "b");
  c_->AddDir("SUB");
  EXPECT_EQ(dos_.Rename("C:\\A.TXT", "D:\\A.TXT"), dos_error::kNotSameDevice);
  // D:\A.TXT does not exist, yet the answer is about the drives: they are compared before a
  // missing source is reported.
  EXPECT_EQ(dos_.Rename("D:\\A.TXT", "A.TXT"), dos_error::kNotSameDevice);
  EXPECT_EQ(dos_.Rename("A.TXT", "b.txt"), dos_error::kAccessDenied);
  // A rename may move a file to another directory on the same drive.
  EXPECT_EQ(dos_.Rename("A.TXT", "SUB\\C.TXT"), 0);
  EXPECT_EQ(c_->ReadFileBytes("SUB\\C.TXT"), "a");
  EXPECT_EQ(c_->ReadFileBytes("B.TXT"), "b");
  EXPECT_EQ(dos_.Rename("A.TXT", "X.TXT"), dos_error::kFileNotFound);
}

TEST_F(EmulatedDosTest, AFullDiskGivesAShortWriteWithoutAnError) {
  c_->SetDiskFullAfter(10);
  uint16_t handle = 0;
  ASSERT_EQ(dos_.Create("FULL.TXT", 0, handle), 0);
  uint32_t written = 99;
  const std::string data(100, 'x');
  // A full disk returns success, so the written count is the sole sign of lost data: 10 of 100
  // bytes here, then 0 on the next try.
  EXPECT_EQ(dos_.Write(handle, reinterpret_cast<const uint8_t*>(data.data()), 100, written), 0);
  EXPECT_EQ(written, 10u);
  EXPECT_EQ(dos_.Write(handle, reinterpret_cast<const uint8_t*>(data.data()), 100, written), 0);
  EXPECT_EQ(written, 0u);
  dos_.Close(handle);
  EXPECT_EQ(c_->ReadFileBytes("FULL.TXT"), std::string(10, 'x'));

  // The medium's own size limits writes the same way.
  ASSERT_EQ(dos_.Create("D:\\BIG.BIN", 0, handle), 0);
  const std::string big((1 << 20) + 100, 'y');
  EXPECT_EQ(dos_.Write(handle, reinterpret_cast<const uint8_t*>(big.data()),
                       static_cast<uint32_t>(big.size()), written),
            0);
  EXPECT_EQ(written, 1u << 20);
  dos_.Close(handle);
}

TEST_F(EmulatedDosTest, TheDateTimeSetOnAHandleIsKeptAtClose) {
  // Packed DOS form with the date in the high word: years since 1980 from bit 25, month from bit
  // 21, day from bit 16, hour from bit 11. This is 3 February 2001, 04:00.
  const uint32_t stamp = ((2001u - 1980u) << 25) | (2u << 21) | (3u << 16) | (4u << 11);
  uint16_t handle = 0;
  ASSERT_EQ(dos_.Create("T.TXT", 0, handle), 0);
  ASSERT_EQ(dos_.SetFileDateTime(handle, stamp), 0);
  // A write after the stamp was set must not replace it with the current time, neither now nor at
  // close.
  WriteText(handle, "later write");
  uint32_t seen = 0;
  EXPECT_EQ(dos_.GetFileDateTime(handle, seen), 0);
  EXPECT_EQ(seen, stamp);
  ASSERT_EQ(dos_.Close(handle), 0);
  EXPECT_EQ(c_->DateTimeOf("T.TXT"), stamp);
}

TEST_F(EmulatedDosTest, WriteProtectionAndMissingMediaFailAsDosFailsThem) {
  c_->AddFile("A.TXT", "a");
  c_->SetWriteProtected(true);
  uint16_t handle = 0;
  EXPECT_EQ(dos_.Create("NEW.TXT", 0, handle), dos_error::kWriteProtected);
  EXPECT_EQ(dos_.Delete("A.TXT"), dos_error::kWriteProtected);
  d_->SetNotReady(true);
  // The missing medium is reported ahead of the missing file.
  EXPECT_EQ(dos_.Open("D:\\X", 0, handle), dos_error::kDriveNotReady);
  FindRecord record;
  EXPECT_EQ(dos_.FindFirst("D:\\*.*", 0x3F, record), dos_error::kDriveNotReady);
}

TEST_F(EmulatedDosTest, VersionsAndSystemAnswers) {
  DosConfig config;
  config.trueVersion = 0x0316;
  config.reportedVersion = 0x031E;
  EmulatedDos old_dos(config, console_);
  EXPECT_EQ(old_dos.GetTrueVersion(), 0);  // function 3306h did not exist
  // The configured value holds the major version in the high byte, but DOS returns it in the low
  // one: 0x031E, version 3.30, comes back as 0x1E03.
  EXPECT_EQ(old_dos.GetVersion(), 0x1E03);
  EXPECT_EQ(dos_.GetTrueVersion(), 0x1606);
  EXPECT_EQ(dos_.GetEnvironment("PATH"), "C:\\DOS");
  // Variable names are matched with their case.
  EXPECT_EQ(dos_.GetEnvironment("path"), "");
  EXPECT_EQ(dos_.DesqviewCheck(), 0xFF);
  uint16_t ax = 0;
  EXPECT_FALSE(dos_.ConcurrentDosVersion(ax));
}

TEST_F(EmulatedDosTest, TodaysDateComesFromTheClock) {
  DosConfig config;
  config.today = [] { return DosDate{2024, 2, 29, 4}; };
  EmulatedDos clocked(config, console_);
  const DosDate today = clocked.GetDate();
  EXPECT_EQ(today.year, 2024);
  EXPECT_EQ(today.month, 2);
  EXPECT_EQ(today.day, 29);
  EXPECT_EQ(today.dayOfWeek, 4);
  const DosDate unset = dos_.GetDate();  // a PC without a clock starts in 1980
  EXPECT_EQ(unset.year, 1980);
  EXPECT_EQ(unset.month, 1);
  EXPECT_EQ(unset.day, 1);
  EXPECT_EQ(unset.dayOfWeek, 2);
}

TEST_F(EmulatedDosTest, RunsProgramsThroughTheHandlerOnlyWhenTheyExist) {
  uint16_t code = 0;
  c_->AddFile("DOS\\FORMAT.COM", "");
  // The file exists, but without a handler nothing can run it, and the caller sees the same error
  // as for a missing program.
  EXPECT_EQ(dos_.Exec("C:\\DOS\\FORMAT.COM", " A:", code), dos_error::kFileNotFound);
  std::string ran;
  dos_.SetExecHandler([&](const std::string& program, const std::string& tail, uint16_t& exit) {
    ran = program + tail;
    exit = 3;
    return dos_error::kNone;
  });
  // The handler receives the resolved upper-case path and the tail unchanged, with its leading
  // blank.
  EXPECT_EQ(dos_.Exec("c:\\dos\\format.com", " A:", code), 0);
  EXPECT_EQ(ran, "C:\\DOS\\FORMAT.COM A:");
  EXPECT_EQ(code, 3);
  EXPECT_EQ(dos_.Exec("C:\\DOS\\NONE.COM", "", code), dos_error::kFileNotFound);
}

TEST_F(EmulatedDosTest, LabelsGoThroughTheVolume) {
  std::string label;
  // An unlabelled drive answers like a search that found nothing, so callers can tell it from a
  // drive that is not there.
  EXPECT_EQ(dos_.FindVolumeLabel(3, label), dos_error::kNoMoreFiles);
  EXPECT_EQ(dos_.CreateVolumeLabel(4, "BACKUP"), 0);
  EXPECT_EQ(dos_.FindVolumeLabel(4, label), 0);
  EXPECT_EQ(label, "BACKUP");
  EXPECT_EQ(dos_.DeleteVolumeLabel(4), 0);
  EXPECT_EQ(d_->Label(), "");
  EXPECT_EQ(dos_.FindVolumeLabel(2, label), dos_error::kInvalidDrive);
}

// A medium with a fixed geometry, for the layout of the parameter block.
class GeometryVolume : public MemoryVolume {
 public:
  explicit GeometryVolume(DiskGeometry geometry) : geometry_(geometry) {}
  DosError GetGeometry(DiskGeometry& geometry) override {
    geometry = geometry_;
    return 0;
  }
  // Fills the buffer with a recognisable byte and keeps the full 32-bit sector number, so a test
  // can see that a large number was not cut to 16 bits. The buffer must hold count times 512
  // bytes.
  uint16_t ReadSectors(uint32_t first, uint16_t count, uint8_t* buffer) override {
    lastFirst = first;
    std::fill(buffer, buffer + count * 512, 0xAB);
    return 0;
  }
  uint32_t lastFirst = 0;

 private:
  DiskGeometry geometry_;
};

// Reads a little-endian word; the block must reach at least to offset + 1.
uint16_t Word(const std::vector<uint8_t>& block, size_t offset) {
  return static_cast<uint16_t>(block[offset] | block[offset + 1] << 8);
}

TEST(EmulatedDosParameterBlock, FollowsTheLayoutOfTheTrueVersion) {
  DiskGeometry floppy;  // 1.44 MB
  floppy.sectorsPerCluster = 1;
  floppy.clusterCount = 2847;
  floppy.sectorsPerFat = 9;
  floppy.firstRootSector = 19;
  floppy.firstDataSector = 33;
  floppy.totalSectors = 2880;
  for (uint16_t version : {0x0314, 0x0616, 0x0A00}) {
    DosConfig config;
    config.trueVersion = version;
    FakeConsole console;
    EmulatedDos dos(config, console);
    dos.Mount('A', std::make_unique<GeometryVolume>(floppy), true);
    std::vector<uint8_t> block;
    ASSERT_TRUE(dos.GetDriveParameterBlock(1, block));
    // Of these versions, 3.20, 6.22 and 10.0, just 6.22 stores the sectors per FAT as a word. The
    // extra byte moves the later fields up by one, the root sector from 0x10 to 0x11; reading them
    // at the wrong offset gives mixed-up numbers.
    const bool word_fat = version == 0x0616;
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(Word(block, 2), 512);
    EXPECT_EQ(block[4], 0);  // highest sector number in a cluster
    EXPECT_EQ(Word(block, 0x0B), 33);
    // The highest cluster number, not the count: clusters are numbered from 2, so 2847 of them end
    // at 2848.
    EXPECT_EQ(Word(block, 0x0D), 2848);
    EXPECT_EQ(word_fat ? Word(block, 0x0F) : block[0x0F], 9);
    EXPECT_EQ(Word(block, word_fat ? 0x11 : 0x10), 19) << version;
    EXPECT_EQ(block[word_fat ? 0x17 : 0x16], 0xF0) << version;
    EXPECT_FALSE(dos.GetDriveParameterBlock(2, block));
  }
}

TEST(EmulatedDosParameterBlock, MakesUpPlausibleNumbersForADriveWithoutSectors) {
  FakeConsole console;
  EmulatedDos dos(DosConfig{}, console);
  dos.Mount('C', std::make_unique<MemoryVolume>(40ull << 20, 2048), false);
  dos.Mount('E', std::make_unique<MemoryVolume>(8ull << 30, 4096), false);
  std::vector<uint8_t> block;
  ASSERT_TRUE(dos.GetDriveParameterBlock(3, block));
  // Byte 4 holds the sectors per cluster less one: 2048 / 512 = 4, stored as 3.
  EXPECT_EQ(block[4] + 1, 4);               // 2048-byte clusters
  EXPECT_EQ(Word(block, 0x0D) - 1, 20480);  // 40 MB of them
  ASSERT_TRUE(dos.GetDriveParameterBlock(5, block));
  EXPECT_EQ(block[4] + 1, 8);
  // 8 GB in 4096-byte clusters makes 2097152, too many for a word, so the field stops at its
  // maximum instead of wrapping to a small number.
  EXPECT_EQ(Word(block, 0x0D), 0xFFFF);  // held within a word
}

TEST(EmulatedDosAbsolute, LargePartitionsNeedThePacketFormFromDosFour) {
  DiskGeometry large;
  large.sectorsPerCluster = 4;
  large.clusterCount = 20000;
  large.totalSectors = 80000;
  FakeConsole console;
  EmulatedDos dos(DosConfig{}, console);
  auto volume = std::make_unique<GeometryVolume>(large);
  GeometryVolume* raw = volume.get();
  dos.Mount('C', std::move(volume), false);
  std::vector<uint8_t> sector(512);
  // Drive 2 is C: here, counted from 0. The 80000 sectors exceed what a 16-bit sector number can
  // address, so the plain form is refused and the same request succeeds once it is marked as a
  // packet.
  AbsRequest request{2, false, 70000, 1, sector.data()};
  AbsResult result = dos.AbsoluteRead(request);
  EXPECT_TRUE(result.carry);
  EXPECT_EQ(result.al, critical_error::kUnknownMedia);
  request.packetForm = true;
  result = dos.AbsoluteRead(request);
  EXPECT_FALSE(result.carry);
  EXPECT_EQ(raw->lastFirst, 70000u);
  EXPECT_EQ(sector[0], 0xAB);
  request.drive = 0;
  EXPECT_TRUE(dos.AbsoluteRead(request).carry);

  // A medium without sectors answers with a critical error.
  dos.Mount('D', std::make_unique<MemoryVolume>(), false);
  request.drive = 3;
  result = dos.AbsoluteWrite(request);
  EXPECT_TRUE(result.carry);
  EXPECT_EQ(result.al, critical_error::kGeneralFailure);
}

// The same services over a real host directory.
class EmulatedDosDirectoryTest : public ::testing::Test {
 protected:
  // Lays a secret file beside the drive's root and a link inside the drive that leads back out to
  // it, so both \"..\" and the link can be tried as ways out.
  void SetUp() override {
    std::filesystem::create_directories(base_ + "/drive/sub");
    std::ofstream(base_ + "/secret.txt") << "secret";
    std::ofstream(base_ + "/drive/sub/Long Report.text") << "report";
    std::filesystem::create_symlink(base_, base_ + "/drive/up");
    dos_ = std::make_unique<EmulatedDos>(DosConfig{}, console_);
    dos_->Mount('C', MakeDirectoryVolume(base_ + "/drive"), false);
    dos_->SetCurrent('C', {"SUB"});
  }
  testing::TempDir temp_;
  // Must follow temp_, because its value is taken from it during construction.
  const std::string base_ = temp_.path();
  FakeConsole console_;
  std::unique_ptr<EmulatedDos> dos_;
};

TEST_F(EmulatedDosDirectoryTest, NoPathReachesAHostFileOutsideTheDrive) {
  const char* const escapes[] = {"..\\..\\..\\SECRET.TXT", "C:\\..\\SECRET.TXT",
                                 "C:/../../secret.txt", "C:\\UP\\SECRET.TXT",
                                 "..\\UP\\DRIVE\\SUB\\LONGRE~1.TEX"};
  uint16_t handle = 0;
  // Has to run before the creating loop: paths clamped to the root name C:\SECRET.TXT, which does
  // not exist yet, and once created it would open normally.
  for (const char* path : escapes) {
    EXPECT_NE(dos_->Open(path, open_mode::kRead, handle), 0) << path;
    EXPECT_NE(dos_->Delete(path), 0) << path;
    EXPECT_NE(dos_->SetAttributes(path, attr::kReadOnly), 0) << path;
  }
  // Creating through ".." lands inside the drive; through the link, nowhere.
  for (const char* path : escapes) {
    if (dos_->Create(path, 0, handle) == 0) {
      WriteText(*dos_, handle, "overwritten?");
      dos_->Close(handle);
    }
  }
  EXPECT_EQ(dos_->HostPath("..\\..\\SECRET.TXT"), base_ + "/drive/SECRET.TXT");
  EXPECT_TRUE(std::filesystem::exists(base_ + "/drive/SECRET.TXT"));
  std::vector<std::string> outside;
  for (const auto& entry : std::filesystem::directory_iterator(base_)) {
    outside.push_back(entry.path().filename());
  }
  std::sort(outside.begin(), outside.end());
  // The directory above the drive still holds just its two original entries, and the secret keeps
  // its text.
  EXPECT_EQ(outside, (std::vector<std::string>{"drive", "secret.txt"}));
  std::ifstream secret(base_ + "/secret.txt");
  std::string text;
  secret >> text;
  EXPECT_EQ(text, "secret");
}

TEST_F(EmulatedDosDirectoryTest, LongHostNamesAreFoundAndOpenedUnderTheirAlias) {
  FindRecord record;
  ASSERT_EQ(dos_->FindFirst("*.TEX", 0, record), 0);
  // The alias drops the blank, takes the first six letters plus ~1, and cuts the extension to
  // three: Long Report.text becomes LONGRE~1.TEX.
  EXPECT_EQ(record.name, "LONGRE~1.TEX");
  EXPECT_EQ(record.size, 6u);
  uint16_t handle = 0;
  ASSERT_EQ(dos_->Open(record.name, open_mode::kRead, handle), 0);
  uint8_t bytes[16];
  uint32_t got = 0;
  ASSERT_EQ(dos_->Read(handle, bytes, sizeof bytes, got), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), got), "report");
  dos_->Close(handle);
  std::string name;
  // The resolved name keeps the alias and does not turn into the long host name.
  ASSERT_EQ(dos_->TrueName("longre~1.tex", name), 0);
  EXPECT_EQ(name, "C:\\SUB\\LONGRE~1.TEX");
}

// Files committed together, on a directory drive and on two images: each
// is committed even after a handle that is not open, which answers the
// first failure; the images then show their files as being written.
TEST(EmulatedDosCommit, CommitsEveryFileNamedOnEveryMedium) {
  testing::TempDir temp;
  std::filesystem::create_directories(temp.path() + "/drive");
  FakeConsole console;
  EmulatedDos dos(DosConfig{}, console);
  dos.Mount('C', MakeDirectoryVolume(temp.path() + "/drive"), false);
  for (const char* image : {"a.img", "b.img"}) testing::MakeImage(temp.path() + "/" + image, 1440);
  dos.Mount('A', MakeFatImageVolume(temp.path() + "/a.img"), true);
  dos.Mount('B', MakeFatImageVolume(temp.path() + "/b.img"), true);
  const std::string data = testing::Pattern(5000, 3);
  // Handle 200 was never opened and stands first on purpose: a commit that stopped at the first
  // failure would leave the real files uncommitted.
  std::vector<uint16_t> handles = {200};
  for (const char* path :
       {"C:\\ONE.DAT", "A:\\ONE.DAT", "A:\\TWO.DAT", "B:\\ONE.DAT", "C:\\TWO.DAT"}) {
    uint16_t handle = 0;
    ASSERT_EQ(dos.Create(path, 0, handle), 0) << path;
    uint32_t written = 0;
    ASSERT_EQ(dos.Write(handle, reinterpret_cast<const uint8_t*>(data.data()), 5000, written), 0);
    handles.push_back(handle);
  }
  EXPECT_EQ(dos.CommitFiles(handles), dos_error::kInvalidHandle);
  for (const char* image : {"a.img", "b.img"}) {
    std::string listing;
    testing::Shell("mdir -i " + testing::Quote(temp.path() + "/" + image) + " ::", &listing);
    // After the commit but before the close, the image already lists the file, with size 0
    // although 5000 bytes were written.
    EXPECT_NE(listing.find("ONE      DAT         0 1980-01-01"), std::string::npos) << listing;
  }
  // Drops the bad handle, so the same files now commit without an error.
  handles.erase(handles.begin());
  EXPECT_EQ(dos.CommitFiles(handles), 0);
  for (uint16_t handle : handles) EXPECT_EQ(dos.Close(handle), 0);
  EXPECT_EQ(dos.DiskReset(), 0);
  EXPECT_EQ(testing::ReadHostFile(temp.path() + "/drive/TWO.DAT"), data);
  testing::ExpectClean(temp.path() + "/a.img");
}

}  // namespace
}  // namespace frx::platform
