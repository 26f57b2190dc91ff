// The DOS services over an image drive, as the program uses them: files
// through handles, directory searches, and the label in the directory and
// the boot record. mtools and fsck.fat judge the result.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "platform/dos/emulated_dos.h"
#include "platform/fat/fat_layout.h"
#include "platform/fat/fat_volume.h"
#include "testing/fake_console.h"
#include "testing/fat_test_support.h"

namespace frx::platform {
namespace {

using testing::ExpectClean;
using testing::FakeConsole;
using testing::MakeImage;
using testing::Pattern;
using testing::Quote;
using testing::Shell;
using testing::TempDir;

constexpr uint8_t kDriveA = 1;  // drive numbers of the FCB and disk-free calls

class FatDosTest : public ::testing::Test {
 protected:
  FatDosTest() : dos_(DosConfig{}, console_) {
    MakeImage(image_, 1440, "-n SOURCE -i 0BADF00D");
    dos_.Mount('A', MakeFatImageVolume(image_), true);
    dos_.SetCurrent('A', {});
  }

  std::string Mtool(const std::string& command) {
    std::string out;
    EXPECT_EQ(Shell(command + " -i " + Quote(image_) + " ::", &out), 0) << out;
    return out;
  }

  TempDir dir_;
  std::string image_ = dir_.File("a.img");
  FakeConsole console_;
  EmulatedDos dos_;
};

// What an image drive holds back reaches its image before anything is
// taken away on another drive (a moved file's copy stands before its source
// goes), and before the program waits for a key.
TEST_F(FatDosTest, AnotherDrivesErasureAndAKeyWaitComeAfterTheImageIsWritten) {
  TempDir host;
  testing::WriteHostFile(host.File("SOURCE.TXT"), "source");
  testing::WriteHostFile(host.File("OTHER.TXT"), "other");
  dos_.Mount('C', MakeDirectoryVolume(host.path()), false);
  uint16_t handle = 0;
  uint32_t written = 0;
  ASSERT_EQ(dos_.Create("A:\\COPY.TXT", attr::kArchive, handle), 0);
  ASSERT_EQ(dos_.Write(handle, reinterpret_cast<const uint8_t*>("source"), 6, written), 0);
  ASSERT_EQ(dos_.Close(handle), 0);
  EXPECT_EQ(testing::ImageNames(image_), std::set<std::string>{});
  ASSERT_EQ(dos_.Delete("C:\\SOURCE.TXT"), 0);
  EXPECT_EQ(testing::ImageNames(image_), std::set<std::string>{"COPY.TXT"});

  ASSERT_EQ(dos_.MakeDirectory("A:\\SUB"), 0);
  EXPECT_EQ(testing::ImageNames(image_), std::set<std::string>{"COPY.TXT"});
  dos_.InputStatus();
  EXPECT_EQ(testing::ImageNames(image_), (std::set<std::string>{"COPY.TXT", "SUB/"}));
  ExpectClean(image_);
}

TEST_F(FatDosTest, FilesThroughHandlesAndSearches) {
  ASSERT_EQ(dos_.MakeDirectory("A:\\DOCS"), 0);
  std::string data = Pattern(100000, 5);
  uint16_t handle = 0;
  ASSERT_EQ(dos_.Create("A:\\DOCS\\REPORT.TXT", attr::kArchive, handle), 0);
  for (size_t at = 0; at < data.size(); at += 32768) {
    uint32_t count = static_cast<uint32_t>(std::min<size_t>(32768, data.size() - at));
    uint32_t written = 0;
    ASSERT_EQ(
        dos_.Write(handle, reinterpret_cast<const uint8_t*>(data.data() + at), count, written), 0);
    ASSERT_EQ(written, count);
  }
  const uint32_t stamp = (12u << 9 | 3 << 5 | 4) << 16 | (10 << 11 | 20 << 5);
  ASSERT_EQ(dos_.SetFileDateTime(handle, stamp), 0);
  ASSERT_EQ(dos_.Close(handle), 0);

  FindRecord record;
  ASSERT_EQ(dos_.FindFirst("A:\\DOCS\\*.*", 0x3F, record), 0);
  std::vector<std::string> names;
  do {
    names.push_back(record.name);
    if (record.name == "REPORT.TXT") {
      EXPECT_EQ(record.size, data.size());
      EXPECT_EQ(record.dateTime, stamp);
    }
  } while (dos_.FindNext(record) == 0);
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "REPORT.TXT"}));

  DiskFree free;
  ASSERT_EQ(dos_.GetDiskFree(kDriveA, free), 0);
  EXPECT_EQ(free.bytesPerCluster, 512u);
  EXPECT_EQ(free.totalBytes - free.freeBytes, (1 + 196) * 512u);  // DOCS and the file
  ASSERT_EQ(dos_.DiskReset(), 0);
  ASSERT_EQ(
      Shell("mcopy -n -i " + Quote(image_) + " ::DOCS/REPORT.TXT " + Quote(dir_.File("r.txt"))), 0);
  EXPECT_EQ(testing::ReadHostFile(dir_.File("r.txt")), data);
  ASSERT_EQ(dos_.Rename("A:\\DOCS\\REPORT.TXT", "A:\\REPORT.OLD"), 0);
  ASSERT_EQ(dos_.Delete("A:\\REPORT.OLD"), 0);
  ASSERT_EQ(dos_.RemoveDirectory("A:\\DOCS"), 0);
  ASSERT_EQ(dos_.GetDiskFree(kDriveA, free), 0);
  EXPECT_EQ(free.freeBytes, free.totalBytes);
  ExpectClean(image_);
}

// An open file on an image tells the key its name has, made or opened,
// in the root or a subdirectory, without a look at the drive; once the
// drive has seen another diskette, a handle of the one before answers an
// error. A file of a directory drive tells the key of its host file.
TEST_F(FatDosTest, AnOpenFileTellsTheKeyOfItsName) {
  ASSERT_EQ(dos_.MakeDirectory("A:\\SUB"), 0);
  uint16_t handle = 0;
  ASSERT_EQ(dos_.Create("A:\\OLD.TXT", attr::kArchive, handle), 0);
  ASSERT_EQ(dos_.Close(handle), 0);
  struct Case {
    const char* path;
    bool create;
  };
  for (const Case& c : {Case{"A:\\NEW.TXT", true}, Case{"A:\\SUB\\DEEP.TXT", true},
                        Case{"A:\\OLD.TXT", false}, Case{"A:\\SUB\\DEEP.TXT", false}}) {
    SCOPED_TRACE(c.path);
    ASSERT_EQ(c.create ? dos_.Create(c.path, attr::kArchive, handle)
                       : dos_.Open(c.path, open_mode::kReadWrite, handle),
              0);
    FileKey by_handle, by_name;
    ASSERT_EQ(dos_.GetHandleKey(handle, by_handle), 0);
    ASSERT_EQ(dos_.GetFileKey(c.path, by_name), 0);
    EXPECT_TRUE(by_handle == by_name);
    ASSERT_EQ(dos_.Close(handle), 0);
    FileKey gone;
    EXPECT_EQ(dos_.GetHandleKey(handle, gone), dos_error::kInvalidHandle);
  }
  FileKey first, second;
  ASSERT_EQ(dos_.GetFileKey("A:\\NEW.TXT", first), 0);
  ASSERT_EQ(dos_.GetFileKey("A:\\OLD.TXT", second), 0);
  EXPECT_FALSE(first == second);

  ASSERT_EQ(dos_.Open("A:\\OLD.TXT", open_mode::kRead, handle), 0);
  std::string other = dir_.File("b.img");
  MakeImage(other, 1440);
  ASSERT_EQ(std::rename(other.c_str(), image_.c_str()), 0);
  FileKey key;
  EXPECT_NE(dos_.GetFileKey("A:\\OLD.TXT", key), 0);
  EXPECT_EQ(dos_.GetHandleKey(handle, key), dos_error::kGeneralFailure);
  dos_.Close(handle);

  TempDir host;
  testing::WriteHostFile(host.File("HOST.TXT"), "host");
  dos_.Mount('C', MakeDirectoryVolume(host.path()), false);
  ASSERT_EQ(dos_.Open("C:\\HOST.TXT", open_mode::kRead, handle), 0);
  FileKey host_key;
  ASSERT_EQ(dos_.GetHandleKey(handle, key), 0);
  ASSERT_EQ(dos_.GetFileKey("C:\\HOST.TXT", host_key), 0);
  EXPECT_TRUE(key == host_key);
  ASSERT_EQ(dos_.Close(handle), 0);
}

// The label steps a copier takes to give a destination disk a new label:
// read the boot record, delete the old label in both places, write the new
// one in both places.
TEST_F(FatDosTest, RelabelInDirectoryAndBootRecord) {
  std::string label;
  ASSERT_EQ(dos_.FindVolumeLabel(kDriveA, label), 0);
  EXPECT_EQ(label.substr(0, 6), "SOURCE");

  std::vector<uint8_t> sector(512);
  AbsRequest request{0, false, 0, 1, sector.data()};
  ASSERT_FALSE(dos_.AbsoluteRead(request).carry);
  ASSERT_EQ(sector[fat::boot::kExtendedSignature], fat::boot::kExtendedSignatureValue);
  EXPECT_EQ(fat::Get32(&sector[fat::boot::kSerialNumber]), 0x0BADF00Du);

  std::memcpy(&sector[fat::boot::kVolumeLabel], "BACKUP 2   ", 11);
  ASSERT_FALSE(dos_.AbsoluteWrite(request).carry);
  ASSERT_EQ(dos_.DeleteVolumeLabel(kDriveA), 0);
  EXPECT_EQ(dos_.FindVolumeLabel(kDriveA, label), dos_error::kNoMoreFiles);
  ASSERT_EQ(dos_.CreateVolumeLabel(kDriveA, "BACKUP 2"), 0);

  EXPECT_NE(Mtool("mlabel -s").find("Volume label is BACKUP 2"), std::string::npos);
  std::string info = Mtool("minfo");
  EXPECT_NE(info.find("disk label=\"BACKUP 2   \""), std::string::npos) << info;
  EXPECT_NE(info.find("serial number: 0BADF00D"), std::string::npos) << info;
  ExpectClean(image_);
}

}  // namespace
}  // namespace frx::platform
