// End-to-end runs of moves to another drive: which sources the erase phase
// removes once the whole copy has succeeded, and the runs that erase
// nothing. Sources are on the directory drive C:, destinations on D: or
// on a diskette image A:.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testing/fat_test_support.h"
#include "tests/e2e.h"

namespace frx::e2e {
namespace {

namespace fat = frx::testing;
namespace fs = std::filesystem;

constexpr time_t kStamp = 1614834368;  // 4 March 2021, an even second
constexpr time_t kDay = 24 * 3600;
constexpr fs::perms kAllWrite =
    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;

void SetTime(const fs::path& path, time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class MoveRun : public ::testing::Test {
 protected:
  MoveRun() {
    for (const char* name : {"c", "d", "home"}) fs::create_directories(dir_ / name);
    env_ = BaseEnvironment(dir_);
    env_["FRX_DRIVE_C"] = (dir_ / "c").string();
    env_["FRX_DRIVE_D"] = (dir_ / "d").string();
  }

  Result Frx(const std::vector<std::string>& args, const std::string& input = "") {
    return RunFrx(args, env_, dir_ / "c", input);
  }
  fs::path C(const std::string& name) const { return dir_ / "c" / name; }
  fs::path D(const std::string& name) const { return dir_ / "d" / name; }

  // A file of test data on a drive, with a date-time.
  std::string Put(const fs::path& path, size_t size, time_t when = kStamp) {
    const std::string data = fat::Pattern(size, static_cast<unsigned>(path.string().size() + size));
    WriteFile(path, data);
    SetTime(path, when);
    return data;
  }
  // Maps drive A to a fresh diskette image.
  std::string FloppyA(int kilobytes) {
    const std::string image = (dir_ / "a.img").string();
    fat::MakeImage(image, kilobytes);
    env_["FRX_DRIVE_A"] = image;
    return image;
  }

  TempDir dir_;
  std::map<std::string, std::string> env_;
};

// Written files and files left because the destination is not older are
// erased, once the last of two writing phases is over (100 KB of memory
// holds the I/O buffer and two pieces); the source directories stay,
// emptied.
TEST_F(MoveRun, ErasesTheWrittenSourcesAndThoseUpdateLeftAndKeepsTheDirectories) {
  env_["FRX_MEMORY"] = "100K";
  const std::string fresh = Put(C("SRC/NEW.TXT"), 3000);
  Put(C("SRC/OLD.TXT"), 200, kStamp - kDay);
  const std::string newer = Put(D("OLD.TXT"), 100, kStamp);
  const std::string deep = Put(C("SRC/SUB/DEEP.TXT"), 100000);

  const Result r = Frx({"C:\\SRC", "D:\\", "/S", "/MV", "/UP", "/W"}, "abcde");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string writing = "press any key to begin writing files";
  const size_t first_writing = r.err.find(writing);
  ASSERT_NE(first_writing, std::string::npos) << r.err;
  EXPECT_GT(r.err.rfind(writing), first_writing) << r.err;
  EXPECT_GT(r.err.find("press any key to begin erasing files"), r.err.rfind(writing)) << r.err;
  EXPECT_NE(r.err.find("Done copying."), std::string::npos) << r.err;
  EXPECT_EQ(TreeOf(C("SRC")), std::set<std::string>{"SUB/"});
  EXPECT_EQ(ReadFile(D("NEW.TXT")), fresh);
  EXPECT_EQ(ReadFile(D("OLD.TXT")), newer);
  EXPECT_TRUE(ReadFile(D("SUB/DEEP.TXT")) == deep);
}

// On one drive the files are renamed; one that update leaves because its
// destination is newer is erased, as on another drive.
TEST_F(MoveRun, OnOneDriveASourceThatUpdateLeftIsErasedToo) {
  const std::string fresh = Put(C("SRC/NEW.TXT"), 300);
  Put(C("SRC/OLD.TXT"), 200, kStamp - kDay);
  const std::string newer = Put(C("DST/OLD.TXT"), 100, kStamp);

  const Result r = Frx({"C:\\SRC", "C:\\DST", "/MV", "/UP"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(TreeOf(C("SRC")).empty());
  EXPECT_EQ(ReadFile(C("DST/NEW.TXT")), fresh);
  EXPECT_EQ(ReadFile(C("DST/OLD.TXT")), newer);
}

// A source whose destination the user kept (N at the overwrite question)
// has its data nowhere else: it stays.
TEST_F(MoveRun, ASourceDeclinedAtTheOverwriteQuestionSurvives) {
  const std::string kept = Put(C("SRC/KEPT.TXT"), 500);
  Put(C("SRC/GONE.TXT"), 600);
  WriteFile(D("KEPT.TXT"), "destination");

  const Result r = Frx({"C:\\SRC", "D:\\", "/MV"}, "N");
  EXPECT_NE(r.err.find("File exists (D:\\KEPT.TXT)\r\nOverwrite destination (?/Y/N/A/U)? N"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadFile(C("SRC/KEPT.TXT")), kept);
  EXPECT_FALSE(fs::exists(C("SRC/GONE.TXT")));
  EXPECT_EQ(ReadFile(D("KEPT.TXT")), "destination");
}

// With P every erasable source is confirmed after all of the copying; a
// file not copied is not offered for erasing.
TEST_F(MoveRun, WithPromptsEachErasureIsAskedAfterTheCopyAndNKeepsTheSource) {
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) Put(C(std::string("SRC/") + name), 100);

  const Result r = Frx({"C:\\SRC", "D:\\", "/MV", "/P"}, "YYNNY");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string copy_last = "Copy C:\\SRC\\C.TXT (Y/N)? N";
  const std::string erase_a = "Erase C:\\SRC\\A.TXT (Y/N)? N";
  const std::string erase_b = "Erase C:\\SRC\\B.TXT (Y/N)? Y";
  ASSERT_NE(r.err.find(copy_last), std::string::npos) << r.err;
  EXPECT_GT(r.err.find(erase_a), r.err.find(copy_last)) << r.err;
  EXPECT_GT(r.err.find(erase_b), r.err.find(erase_a)) << r.err;
  EXPECT_EQ(r.err.find("Erase C:\\SRC\\C.TXT"), std::string::npos) << r.err;
  EXPECT_EQ(TreeOf(C("SRC")), (std::set<std::string>{"A.TXT", "C.TXT"}));
  EXPECT_EQ(TreeOf(D("")), (std::set<std::string>{"A.TXT", "B.TXT"}));
}

TEST_F(MoveRun, AReadOnlySourceSurvivesSilently) {
  const std::string locked = Put(C("SRC/LOCKED.TXT"), 100);
  Put(C("SRC/FREE.TXT"), 100);
  fs::permissions(C("SRC/LOCKED.TXT"), kAllWrite, fs::perm_options::remove);

  const Result r = Frx({"C:\\SRC", "D:\\", "/MV"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(C("SRC/LOCKED.TXT")), locked);
  EXPECT_EQ(ReadFile(D("LOCKED.TXT")), locked);
  EXPECT_FALSE(fs::exists(C("SRC/FREE.TXT")));
}

// Two sources with one relative path: the second is declined at the
// question about the first one's copy, so only the first is erased.
TEST_F(MoveRun, OfTwoSourcesSharingARelativePathOnlyTheWrittenOneIsErased) {
  const std::string first = Put(C("X/F.TXT"), 100);
  const std::string second = Put(C("Y/F.TXT"), 200);

  const Result r = Frx({"C:\\X\\*.*", "C:\\Y\\*.*", "D:\\", "/MV"}, "N");
  EXPECT_NE(r.err.find("File exists (D:\\F.TXT)"), std::string::npos) << r.err;
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_FALSE(fs::exists(C("X/F.TXT")));
  EXPECT_EQ(ReadFile(C("Y/F.TXT")), second);
  EXPECT_EQ(ReadFile(D("F.TXT")), first);
}

// The diskette fills up and the user gives up (exit code 6): the file
// that arrived keeps its source too.
TEST_F(MoveRun, ARunThatStoppedAtAFullDiskErasesNothing) {
  const std::string image = FloppyA(160);
  const std::string small = Put(C("SRC/A.TXT"), 1000);
  const std::string big = Put(C("SRC/B.DAT"), 200000);

  const Result r = Frx({"C:\\SRC", "A:\\", "/MV"}, "N");
  EXPECT_EQ(r.exitCode, 6) << r.err;
  fat::ExpectClean(image);
  EXPECT_EQ(ReadFile(C("SRC/A.TXT")), small);
  EXPECT_TRUE(ReadFile(C("SRC/B.DAT")) == big);
}

// With several destinations, a first destination that failed (a
// write-protected diskette) keeps every source, though a second
// destination then received them all.
TEST_F(MoveRun, AFailedEarlierDestinationKeepsTheSourcesOfAMoveToSeveral) {
  const std::string image = FloppyA(1440);
  fs::permissions(image, kAllWrite, fs::perm_options::remove);
  const std::string one = Put(C("SRC/ONE.TXT"), 100);
  fs::create_directories(D("SECOND"));

  const Result r = Frx({"C:\\SRC", "A:\\", "/MV", "/MD"}, "YD:\\SECOND\rN");
  EXPECT_NE(r.err.find("Fatal Error: Disk is write protected (A:\\ONE.TXT)"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(ReadFile(D("SECOND/ONE.TXT")), one);
  EXPECT_EQ(ReadFile(C("SRC/ONE.TXT")), one);
}

// A move to several destinations on the source's own drive copies: a
// rename would leave nothing for the second destination to receive.
TEST_F(MoveRun, AMoveToSeveralDestinationsOnOneDriveCopiesToEach) {
  const std::string one = Put(C("SRC/ONE.TXT"), 100);
  fs::create_directories(C("FIRST"));
  fs::create_directories(C("SECOND"));

  const Result r = Frx({"C:\\SRC", "C:\\FIRST", "/MV", "/MD"}, "YC:\\SECOND\rN");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(C("FIRST/ONE.TXT")), one);
  EXPECT_EQ(ReadFile(C("SECOND/ONE.TXT")), one);
  EXPECT_FALSE(fs::exists(C("SRC/ONE.TXT")));
}

}  // namespace
}  // namespace frx::e2e
