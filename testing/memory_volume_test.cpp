/*
 * Exercises the in-memory drive through both its faces: the helpers that take DOS path strings and
 * the volume calls that take a path as a list of names. One test follows a file from creation to
 * rename, compares the journal line by line, then turns a read fault on and off. The other changes
 * the diskette while a handle is open on the old one.
 */
#include "testing/memory_volume.h"

#include <gtest/gtest.h>

namespace frx::testing {

using platform::DiskFree;
using platform::VolumeFile;
namespace dos_error = platform::dos_error;
namespace open_mode = platform::open_mode;
namespace {

TEST(MemoryVolume, RecordsWhatWasDoneAndInjectsReadErrors) {
  MemoryVolume volume(8192, 1024);
  volume.AddFile("dir\\sub\\a.txt", "abc");
  EXPECT_TRUE(volume.IsDirectory("DIR\\SUB"));
  EXPECT_EQ(volume.AllPaths(), (std::vector<std::string>{"DIR", "DIR\\SUB", "DIR\\SUB\\A.TXT"}));
  DiskFree free;
  ASSERT_EQ(volume.GetFree(free), 0);
  // The 3 bytes of A.TXT round up to one 1024-byte cluster, which leaves 7168; the two directories
  // made on the way cost nothing.
  EXPECT_EQ(free.freeBytes, 8192u - 1024u);  // one cluster taken

  std::unique_ptr<VolumeFile> file;
  ASSERT_EQ(volume.Create({"B.TXT"}, 0, file), 0);
  uint32_t count = 0;
  ASSERT_EQ(file->Write(reinterpret_cast<const uint8_t*>("hello"), 5, count), 0);
  ASSERT_EQ(file->Seek(2), 0);
  // Truncation cuts at the handle's position, so the seek to 2 is what leaves "he" of "hello".
  ASSERT_EQ(file->Truncate(), 0);
  ASSERT_EQ(file->Close(), 0);
  EXPECT_EQ(file->Close(), dos_error::kInvalidHandle);
  ASSERT_EQ(volume.Rename({"B.TXT"}, {"DIR", "C.TXT"}), 0);
  // The comparison is exact, so it also proves that AddFile, the seek and the refused second close
  // leave no line.
  EXPECT_EQ(volume.Journal(),
            (std::vector<std::string>{"create B.TXT", "write B.TXT 0 5", "truncate B.TXT 2",
                                      "close B.TXT", "rename B.TXT DIR\\C.TXT"}));
  EXPECT_EQ(volume.ReadFileBytes("dir\\c.txt"), "he");

  volume.SetReadError("DIR\\SUB\\A.TXT");
  ASSERT_EQ(volume.Open({"DIR", "SUB", "A.TXT"}, open_mode::kRead, file), 0);
  uint8_t buffer[8];
  EXPECT_EQ(file->Read(buffer, sizeof buffer, count), dos_error::kReadFault);
  volume.ClearReadError();
  // The failed read must not have moved the position: the same handle still delivers all 3 bytes.
  EXPECT_EQ(file->Read(buffer, sizeof buffer, count), 0);
  EXPECT_EQ(count, 3u);
}

TEST(MemoryVolume, ANewDisketteIsEmptyAndHandlesOnTheOldOneFail) {
  MemoryVolume volume(1457664, 512, true);
  volume.AddFile("OLD.TXT", "old");
  volume.SetLabel("FIRST");
  std::unique_ptr<VolumeFile> file;
  ASSERT_EQ(volume.Create({"NEW.TXT"}, 0, file), 0);

  volume.InsertNewMedium();
  EXPECT_TRUE(volume.AllPaths().empty());
  EXPECT_EQ(volume.Label(), "");
  uint32_t count = 0;
  EXPECT_EQ(file->Write(reinterpret_cast<const uint8_t*>("x"), 1, count),
            dos_error::kGeneralFailure);
  EXPECT_EQ(file->Close(), dos_error::kGeneralFailure);
  // Neither the failed write nor the failed close may carry NEW.TXT over to the new diskette.
  EXPECT_TRUE(volume.AllPaths().empty());

  volume.AddFile("SECOND.TXT", "2");
  EXPECT_EQ(volume.AllPaths(), std::vector<std::string>{"SECOND.TXT"});
  EXPECT_EQ(volume.Journal().back(), "medium");
}

}  // namespace
}  // namespace frx::testing
