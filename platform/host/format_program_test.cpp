/*
 * Tests the format program from outside and its building blocks from inside. Most tests run the
 * built frx-format in a shell pipeline with scripted input and a drive map in the environment,
 * then examine its output, exit code and the image left behind; the others call the library
 * functions directly. Images are judged by independent readers (the mtools commands, ExpectClean,
 * FatImageVolume), and refusals by comparing the image's bytes before and after.
 */
#include "platform/host/format_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fat/fat_volume.h"
#include "testing/fat_test_support.h"

namespace frx::platform {
namespace {

using testing::ExpectClean;
using testing::MakeImage;
using testing::Quote;
using testing::ReadHostFile;
using testing::Shell;
using testing::TempDir;

const std::string kFormat = std::string(FRX_BUILD_DIR) + "/frx-format";

class FormatProgramTest : public ::testing::Test {
 protected:
  // Runs the format program with a drive map and scripted standard input.
  int Format(const std::string& drives, const std::string& arguments, const std::string& input,
             std::string* out = nullptr) {
    // The exit code is that of the pipeline's last command, the format program. Once the scripted
    // text is used up, the program sees end of input. printf takes the input as its format, so a
    // percent sign or backslash in it would be interpreted. drives stays unquoted so that it can
    // carry several settings separated by blanks.
    return Shell(
        "printf " + Quote(input) + " | env " + drives + " " + Quote(kFormat) + " " + arguments,
        out);
  }
  std::string Minfo() {
    std::string out;
    EXPECT_EQ(Shell("minfo -i " + Quote(image_) + " ::", &out), 0) << out;
    return out;
  }
  std::string Mlabel() {
    std::string out;
    Shell("mlabel -i " + Quote(image_) + " -s ::", &out);
    return out;
  }

  // The order matters: members are initialised from top to bottom, and each of the next two is
  // built from the one before. No file exists at image_ until a test makes one.
  TempDir dir_;
  std::string image_ = dir_.File("a.img");
  std::string driveA_ = "FRX_DRIVE_A=" + image_;
};

TEST_F(FormatProgramTest, EverySizeGivesACleanEmptyDiskette) {
  for (uint32_t kb : {160u, 180u, 320u, 360u, 720u, 1200u, 1440u, 2880u}) {
    const DisketteFormat* format = FindDisketteFormat(kb);
    ASSERT_NE(format, nullptr) << kb;
    std::vector<uint8_t> image = BuildDisketteImage(*format, 0x12345678, "", 0);
    EXPECT_EQ(image.size(), kb * 1024u);
    std::string path = dir_.File(std::to_string(kb) + ".img");
    testing::WriteHostFile(path, std::string(image.begin(), image.end()));
    ExpectClean(path);
    FatImageVolume volume(path);
    DiskFree free;
    ASSERT_EQ(volume.GetFree(free), 0) << kb;
    // An empty diskette has all its data space free. The next check bounds the overhead: 1440 KB
    // leaves 1,457,664 bytes, well above nine tenths of the whole, 1,327,104.
    EXPECT_EQ(free.freeBytes, free.totalBytes) << kb;
    EXPECT_GT(free.totalBytes, kb * 1024u * 9 / 10) << kb;
  }
  EXPECT_EQ(FindDisketteFormat(1000), nullptr);
}

TEST_F(FormatProgramTest, FormatsAMissingImageWithSizeAndLabel) {
  std::string out;
  ASSERT_EQ(Format(driveA_, "A: /F:360 /V:Backup1", "\n", &out), 0) << out;
  EXPECT_EQ(out.rfind("Insert new diskette for drive A: and press ENTER when ready...", 0), 0u)
      << out;
  ExpectClean(image_);
  struct stat st {};
  ASSERT_EQ(stat(image_.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 360 * 1024);
  std::string info = Minfo();
  // Typed as Backup1, the label must come back in upper case and padded with blanks to 11
  // characters.
  EXPECT_NE(info.find("disk label=\"BACKUP1    \""), std::string::npos) << info;
  EXPECT_NE(Mlabel().find("Volume label is BACKUP1"), std::string::npos);
  // The serial the program announces is the one in the boot record.
  size_t at = out.find("Volume Serial Number is ");
  ASSERT_NE(at, std::string::npos) << out;
  // The searched text is 24 characters long and the number 9, as in 1234-5678; without its hyphen
  // it has the form minfo prints.
  std::string serial = out.substr(at + 24, 9);
  serial.erase(4, 1);
  EXPECT_NE(info.find("serial number: " + serial), std::string::npos) << info << serial;
}

TEST_F(FormatProgramTest, ReformatKeepsTheSizeAndEmptiesTheDisk) {
  MakeImage(image_, 720, "-n OLD -i 11112222");
  ASSERT_EQ(Shell("mcopy -i " + Quote(image_) + " /etc/hostname ::HOST.TXT"), 0);
  std::string out;
  // Drive and switch in one word and in lower case, so this also covers the splitting in Words and
  // the change to upper case.
  ASSERT_EQ(Format(driveA_, "a:/q", "\n", &out), 0) << out;
  ExpectClean(image_);
  std::string info = Minfo();
  // 1440 sectors of 512 bytes are 720 KB: the old image's size was kept, not the default of 1440
  // KB.
  EXPECT_NE(info.find("small size: 1440 sectors"), std::string::npos) << info;
  EXPECT_NE(info.find("disk label=\"NO NAME    \""), std::string::npos) << info;
  EXPECT_EQ(info.find("serial number: 11112222"), std::string::npos) << info;
  EXPECT_NE(Mlabel().find("no label"), std::string::npos);
  ASSERT_EQ(Shell("mdir -b -i " + Quote(image_) + " ::", &out), 0);
  EXPECT_EQ(out, "");
}

TEST_F(FormatProgramTest, RefusesWithoutTouchingTheImage) {
  MakeImage(image_, 1440);
  std::string before = ReadHostFile(image_);
  const std::string directory = "FRX_DRIVE_B=" + dir_.path();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {directory, "B:"},                                // a directory drive
      {driveA_, "D:"},                                  // no drive behind the letter
      {driveA_, ""},                                    // no drive at all
      {driveA_, "A: /F:1000"},                          // no such diskette size
      {driveA_, "A: /Z"},                               // unknown switch
      {driveA_, "A: B:"},                               // two drives
      {driveA_, "A: /V:TWELVECHARSX"},                  // label too long
      {driveA_, "A:"},                                  // end of input at the prompt
      {"FRX_DRIVE_A=" + dir_.File("D%02d.IMG"), "A:"},  // a series (FRX names its image)
  };
  // The input is empty, so a plain "A:" gets past the argument checks and is stopped by end of
  // input at the first prompt. The other cases are refused before that prompt.
  for (const auto& [drives, arguments] : cases) {
    std::string out;
    EXPECT_NE(Format(drives, arguments, "", &out), 0) << arguments;
    EXPECT_FALSE(out.empty()) << arguments;
  }
  // The series pattern must not have been taken as a plain file name and created.
  EXPECT_NE(access(dir_.File("D%02d.IMG").c_str(), F_OK), 0);
  // With no write bit set the refusal holds for root too, since RunFormat looks at the mode bits
  // as well as at access.
  ASSERT_EQ(chmod(image_.c_str(), 0444), 0);
  std::string out;
  EXPECT_NE(Format(driveA_, "A:", "\n", &out), 0) << out;
  EXPECT_EQ(ReadHostFile(image_), before);
}

TEST_F(FormatProgramTest, AFixedDriveIsRefusedAndABigImageNeedsAYesOfItsOwn) {
  MakeImage(image_, 4096);
  const std::string before = ReadHostFile(image_);
  std::string out;
  EXPECT_EQ(Format(driveA_, "A:", "\n", &out), 4);
  // Comparing the whole output shows that the refusal comes before the prompt to insert a
  // diskette.
  EXPECT_EQ(out, "Drive A: is not removable: it cannot be formatted\r\n");
  EXPECT_EQ(ReadHostFile(image_), before);

  const std::string removable = driveA_ + " FRX_REMOVABLE=A";
  const std::string question =
      "Insert new diskette for drive A: and press ENTER when ready...\r\n"
      "The image in drive A: is 4,194,304 bytes, larger than any diskette.\r\n"
      "Replace it with an empty 1.44 MB diskette (Y/N)? ";
  // The first newline answers the insert prompt. What follows is a No, an empty answer, or end of
  // input, and each must leave the image alone.
  for (const char* answer : {"\nN\n", "\n\n", "\n"}) {
    EXPECT_EQ(Format(removable, "A:", answer, &out), 4) << answer;
    EXPECT_EQ(out.substr(0, question.size()), question) << out;
    EXPECT_EQ(ReadHostFile(image_), before) << answer;
  }
  // A small y counts as well. 4096 KB is no diskette size, so the new image gets the default 1440
  // KB.
  ASSERT_EQ(Format(removable, "A:", "\ny\n", &out), 0) << out;
  ExpectClean(image_);
  EXPECT_EQ(ReadHostFile(image_).size(), 1440u * 1024);

  // A size given on the command line is the user's decision already.
  ASSERT_EQ(unlink(image_.c_str()), 0);
  MakeImage(image_, 4096);
  ASSERT_EQ(Format(removable, "A: /F:720", "\n", &out), 0) << out;
  EXPECT_EQ(out.find("(Y/N)"), std::string::npos) << out;
  EXPECT_EQ(ReadHostFile(image_).size(), 720u * 1024);
}

// The diskette of a drive named in FRX_FORMAT_KEEP holds files the running
// FRX wrote: it is formatted only on a Yes of its own, even with a size given.
TEST_F(FormatProgramTest, ADisketteWithTheRunsFilesNeedsAYesOfItsOwn) {
  MakeImage(image_, 360);
  ASSERT_EQ(Shell("mcopy -i " + Quote(image_) + " /etc/hostname ::HOST.TXT"), 0);
  const std::string before = ReadHostFile(image_);
  // A stands second in the list, so the letter has to be found anywhere in the setting.
  const std::string keep = driveA_ + " FRX_FORMAT_KEEP=BA";
  const std::string question =
      "Insert new diskette for drive A: and press ENTER when ready...\r\n"
      "The diskette in drive A: (a.img) holds files written in this run.\r\n"
      "Format it all the same (Y/N)? ";
  std::string out;
  for (const char* answer : {"\nN\n", "\n"}) {
    EXPECT_EQ(Format(keep, "A: /F:360", answer, &out), 4) << answer;
    EXPECT_EQ(out.substr(0, question.size()), question) << out;
    EXPECT_EQ(ReadHostFile(image_), before) << answer;
  }
  ASSERT_EQ(Format(keep, "A: /F:360", "\nY\n", &out), 0) << out;
  EXPECT_NE(ReadHostFile(image_), before);
  ExpectClean(image_);
  // The setting now names only drive B, so drive A is formatted without a question.
  ASSERT_EQ(Format(driveA_ + " FRX_FORMAT_KEEP=B", "A:", "\n", &out), 0) << out;
  EXPECT_EQ(out.find("(Y/N)"), std::string::npos) << out;
}

// A new image never takes the place of a file that is there.
TEST_F(FormatProgramTest, CreatedImagesAreNewAndCleanWithSerialsOfTheirOwn) {
  const DisketteFormat& format = *FindDisketteFormat(720);
  uint32_t serial = 0;
  ASSERT_EQ(CreateDisketteImage(image_, format, serial), "");
  const uint32_t first = serial;
  ExpectClean(image_);
  EXPECT_EQ(ReadHostFile(image_).size(), 720u * 1024);
  testing::WriteHostFile(dir_.File("b.img"), "mine");
  // The temporary file is complete by then; it is the final no-replace step that fails and leaves
  // the existing file alone.
  EXPECT_EQ(CreateDisketteImage(dir_.File("b.img"), format, serial), std::strerror(EEXIST));
  EXPECT_EQ(ReadHostFile(dir_.File("b.img")), "mine");
  ASSERT_EQ(CreateDisketteImage(dir_.File("c.img"), format, serial), "");
  EXPECT_NE(serial, first);
  EXPECT_NE(Minfo().find("serial number: "), std::string::npos);
  // The directory is missing, so creating the temporary file already fails.
  EXPECT_EQ(CreateDisketteImage(dir_.File("none/d.img"), format, serial), std::strerror(ENOENT));
}

// An image the user may not write is a write-protected diskette, as the
// drive takes it, even in a directory the user may write.
TEST_F(FormatProgramTest, AnImageTheUserMayNotWriteStaysAsItIs) {
  if (geteuid() != 0 || Shell("command -v setpriv") != 0) {
    GTEST_SKIP() << "needs root and setpriv to run as another user";
  }
  MakeImage(image_, 1440);
  // Only root may write the image, but anyone may replace names in the directory, so a rename by
  // user 65534 would succeed. The owner's write bit is set too, which leaves the access check in
  // RunFormat as the one that must refuse.
  ASSERT_EQ(chmod(image_.c_str(), 0644), 0);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  std::string before = ReadHostFile(image_);
  std::string out;
  EXPECT_NE(
      Shell("printf '\\n' | env " + driveA_ +
                " setpriv --reuid=65534 --regid=65534 --clear-groups " + Quote(kFormat) + " A:",
            &out),
      0)
      << out;
  EXPECT_NE(out.find("Write protect error"), std::string::npos) << out;
  // Compared inside EXPECT_TRUE so that a failure does not print two whole images.
  EXPECT_TRUE(ReadHostFile(image_) == before) << "the image was replaced";
}

}  // namespace
}  // namespace frx::platform
