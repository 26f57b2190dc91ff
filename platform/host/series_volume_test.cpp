/*
 * Tests the series drive on real image files in a temporary directory, partly through the drive
 * and partly from outside with host tools. The tests follow the drive through new images, an
 * existing one, and next images it cannot take. Changes are flushed before the image files are
 * read from outside, so that the files hold what the drive was told to write.
 */
#include "platform/host/series_volume.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "testing/fat_test_support.h"

namespace frx::platform {
namespace {

namespace fs = std::filesystem;
using testing::ExpectClean;
using testing::ReadHostFile;
using testing::Shell;

class SeriesVolumeTest : public ::testing::Test {
 protected:
  SeriesVolume Series(uint32_t first = 1) {
    // Built directly in the caller's variable: the class holds a unique_ptr and declares its
    // destructor, so it can be neither copied nor moved.
    return SeriesVolume(*ParseSeriesName(dir_.File("D%02d.IMG")), *FindDisketteFormat(360), first);
  }
  std::string Serial(const std::string& image) {
    std::string out;
    // Keeps the whole line with the serial number; the tests only compare such lines with each
    // other.
    Shell("minfo -i " + testing::Quote(image) + " :: | grep serial", &out);
    return out;
  }
  void Write(Volume& volume, const std::string& name, const std::string& data) {
    std::unique_ptr<VolumeFile> file;
    ASSERT_EQ(volume.Create({name}, attr::kArchive, file), 0);
    uint32_t written = 0;
    ASSERT_EQ(file->Write(reinterpret_cast<const uint8_t*>(data.data()),
                          static_cast<uint32_t>(data.size()), written),
              0);
    // The file is closed here, so the data is handed over before the test changes the diskette or
    // looks at the image.
    ASSERT_EQ(file->Close(), 0);
  }

  testing::TempDir dir_;
};

// Each image is made when missing: formatted at the series' size, clean,
// with a serial number of its own; the drive takes it as a changed diskette.
TEST_F(SeriesVolumeTest, ImagesAreMadeInTurnAndTheDriveTakesEach) {
  SeriesVolume volume = Series();
  EXPECT_TRUE(volume.DefaultRemovable());
  ASSERT_EQ(volume.Insert(), "");
  // 360 KB are 368640 bytes, the full size from the start, although the diskette is still empty.
  EXPECT_EQ(fs::file_size(dir_.File("D01.IMG")), 360u * 1024);
  ExpectClean(dir_.File("D01.IMG"));
  EXPECT_TRUE(volume.Empty());
  Write(volume, "A.TXT", "first");
  EXPECT_FALSE(volume.Empty());

  ASSERT_EQ(volume.Change(), "");
  ExpectClean(dir_.File("D02.IMG"));
  EXPECT_NE(Serial(dir_.File("D01.IMG")), Serial(dir_.File("D02.IMG")));
  EXPECT_TRUE(volume.Empty());
  DirEntryInfo entry;
  // The file stayed behind on D01.IMG; the drive now shows only the second diskette.
  EXPECT_EQ(volume.Stat({"A.TXT"}, entry), dos_error::kFileNotFound);
  Write(volume, "B.TXT", "second");
  ASSERT_EQ(volume.Flush(), 0);
  EXPECT_EQ(testing::ImageNames(dir_.File("D01.IMG")), std::set<std::string>{"A.TXT"});
  EXPECT_EQ(testing::ImageNames(dir_.File("D02.IMG")), std::set<std::string>{"B.TXT"});

  ASSERT_EQ(volume.images().size(), 2u);
  EXPECT_EQ(volume.images()[0].number, 1u);
  EXPECT_EQ(volume.images()[1].path, dir_.File("D02.IMG"));
  EXPECT_TRUE(volume.images()[1].written);
}

// An image that is there already is the diskette as it is; reading one
// writes nothing.
TEST_F(SeriesVolumeTest, AnExistingImageIsTakenAsItIs) {
  // A 720 KB image in a series of 360 KB ones: the format applies only to images the drive makes
  // itself. The series also starts at 0 here, which gives D00.
  testing::MakeImage(dir_.File("D00.IMG"), 720);
  ASSERT_EQ(Shell("mcopy -i " + testing::Quote(dir_.File("D00.IMG")) + " /etc/hostname ::H"), 0);
  // Taken before the drive opens the image, to show below that inserting, listing and reading
  // leave every byte as it was.
  const std::string before = ReadHostFile(dir_.File("D00.IMG"));
  SeriesVolume volume = Series(0);
  ASSERT_EQ(volume.Insert(), "");
  EXPECT_FALSE(volume.Empty());
  std::unique_ptr<VolumeFile> file;
  ASSERT_EQ(volume.Open({"H"}, open_mode::kRead, file), 0);
  file->Close();
  EXPECT_FALSE(volume.images()[0].written);
  EXPECT_EQ(ReadHostFile(dir_.File("D00.IMG")), before);
  // The first real change sets the mark that the read-only open left unset.
  ASSERT_EQ(volume.MakeDir({"SUB"}), 0);
  EXPECT_TRUE(volume.images()[0].written);
}

TEST_F(SeriesVolumeTest, WhatIsNoImageStaysAndTheDriveKeepsItsDiskette) {
  SeriesVolume volume = Series();
  ASSERT_EQ(volume.Insert(), "");
  // A directory under the next image's name exists but is no regular file, so Make refuses it
  // before anything is opened.
  fs::create_directory(dir_.File("D02.IMG"));
  EXPECT_EQ(volume.Change(), dir_.File("D02.IMG") + " is not a diskette image file");
  EXPECT_EQ(volume.images().size(), 1u);
  // The first diskette must still take changes after the failed one, and the image must show them.
  ASSERT_EQ(volume.MakeDir({"STILL"}), 0);
  ASSERT_EQ(volume.Flush(), 0);
  EXPECT_EQ(testing::ImageNames(dir_.File("D01.IMG")), std::set<std::string>{"STILL/"});

  // An image another program holds (locked) is not taken.
  testing::MakeImage(dir_.File("D03.IMG"), 360);
  fs::remove(dir_.File("D02.IMG"));
  // The failed change used up no number, so with the directory gone the drive makes and takes
  // number 2.
  ASSERT_EQ(volume.Change(), "");
  const int held = ::open(dir_.File("D03.IMG").c_str(), O_RDWR);
  // A flock lock belongs to the opened file, not the process, so this second open stands in for
  // another program.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(volume.Change(),
            "the image " + dir_.File("D03.IMG") + " is in use by another program (it is locked)");
  ::close(held);
  // The refused image is not on the list; once the lock is gone with the closed file, the same
  // call takes number 3.
  EXPECT_EQ(volume.images().back().number, 2u);
  EXPECT_EQ(volume.Change(), "");

  // Starts at the highest number, 99999, so the next one, 100000, is past the end and the list
  // keeps its single image.
  SeriesVolume last(*ParseSeriesName(dir_.File("L%d")), *FindDisketteFormat(160),
                    kLastSeriesNumber);
  ASSERT_EQ(last.Insert(), "");
  EXPECT_NE(last.Change(), "");
  EXPECT_EQ(last.images().size(), 1u);
}

}  // namespace
}  // namespace frx::platform
