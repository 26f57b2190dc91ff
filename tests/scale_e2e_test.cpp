// End-to-end runs of the frx binary at the catalogue's limits: the most
// files one run takes (and one more), onto a directory drive and into one
// directory of a FAT image, a fill pass choosing among all of them, and a
// tree of 2,000 directories onto a FAT image.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/fat_test_support.h"
#include "tests/e2e.h"

namespace frx::e2e {
namespace {

namespace fat = frx::testing;
namespace fs = std::filesystem;

constexpr int kMostFiles = 16380;  // the catalogue's file list holds this many
constexpr int kTopDirs = 20;
constexpr int kSubDirs = 100;  // under each top directory: 2,000 in all
// A run at these sizes takes seconds; the limit only stops a hang.
constexpr int kRunLimitSeconds = 300;

std::string Numbered(const char* format, int number) {
  char name[32];
  std::snprintf(name, sizeof name, format, number);
  return name;
}

// The evaluation's totals.
std::string Totals(long long files, long long bytes) {
  char text[160];
  std::snprintf(text, sizeof text,
                "  Total Count            Total Size    \n"
                "                           %10lld files      %10lld bytes\n",
                files, bytes);
  return Crlf(text);
}

const std::string kDone = Crlf("\nDone copying.\n");

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The end of a long output, for a failure message.
std::string Tail(const std::string& text) {
  return text.size() > 200 ? text.substr(text.size() - 200) : text;
}

size_t EntriesIn(const fs::path& dir) {
  size_t count = 0;
  for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) ++count;
  return count;
}

class ScaleRun : public ::testing::Test {
 protected:
  ScaleRun() {
    for (const char* name : {"c", "d", "home"}) fs::create_directories(dir_ / name);
    env_ = BaseEnvironment(dir_);
    env_["FRX_DRIVE_C"] = (dir_ / "c").string();
    env_["FRX_DRIVE_D"] = (dir_ / "d").string();
  }

  Result Frx(const std::vector<std::string>& args) {
    return RunProgram(FRX_BINARY, args, env_, dir_ / "c", "", kRunLimitSeconds);
  }

  // count files C:\MANY\F00000.TXT ..., each holding its own name; answers
  // the bytes they hold.
  long long ManyFiles(int count) {
    long long bytes = 0;
    for (int i = 0; i < count; ++i) {
      const std::string name = Numbered("F%05d.TXT", i);
      WriteFile(dir_ / "c" / "MANY" / name, name);
      bytes += static_cast<long long>(name.size());
    }
    return bytes;
  }

  void ExpectAllArrived(int count) {
    EXPECT_EQ(EntriesIn(dir_ / "d"), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      const std::string name = Numbered("F%05d.TXT", i);
      ASSERT_EQ(ReadFile(dir_ / "d" / name), name);
    }
  }

  TempDir dir_;
  std::map<std::string, std::string> env_;
};

TEST_F(ScaleRun, TheMostFilesOneRunTakesAllArrive) {
  const long long bytes = ManyFiles(kMostFiles);
  const Result r = Frx({"C:\\MANY", "D:\\"});
  EXPECT_NE(r.err.find(Totals(kMostFiles, bytes)), std::string::npos) << Tail(r.err);
  EXPECT_TRUE(EndsWith(r.err, kDone)) << Tail(r.err);
  EXPECT_EQ(r.exitCode, 0);
  ExpectAllArrived(kMostFiles);
}

// The same files into one directory of a FAT image: a directory of 16,382
// entries, judged by fsck.fat and mtools.
TEST_F(ScaleRun, TheMostFilesOneRunTakesArriveInOneDirectoryOfAnImage) {
  const std::string image = (dir_ / "a.img").string();
  fat::MakeImage(image, 40000, "-F 16");
  std::string out;
  ASSERT_EQ(fat::Shell("mmd -i " + fat::Quote(image) + " ::MANY", &out), 0) << out;
  env_["FRX_DRIVE_A"] = image;
  const long long bytes = ManyFiles(kMostFiles);
  const Result r = Frx({"C:\\MANY", "A:\\MANY"});
  EXPECT_NE(r.err.find(Totals(kMostFiles, bytes)), std::string::npos) << Tail(r.err);
  EXPECT_TRUE(EndsWith(r.err, kDone)) << Tail(r.err);
  EXPECT_EQ(r.exitCode, 0);
  fat::ExpectClean(image);
  ASSERT_EQ(fat::Shell("mdir -b -i " + fat::Quote(image) + " ::MANY", &out), 0) << Tail(out);
  size_t lines = 0;
  for (char c : out) lines += c == '\n';
  EXPECT_EQ(lines, static_cast<size_t>(kMostFiles));
  for (int i : {0, kMostFiles / 2, kMostFiles - 1}) {
    const std::string name = Numbered("F%05d.TXT", i);
    ASSERT_EQ(fat::Shell("mtype -i " + fat::Quote(image) + " ::MANY/" + name, &out), 0) << out;
    EXPECT_EQ(out, name);
  }
}

// One file more ends the evaluation with the overflow error before anything
// is written.
TEST_F(ScaleRun, OneFileMoreEndsWithTheOverflowErrorAndWritesNothing) {
  ManyFiles(kMostFiles + 1);
  const Result r = Frx({"C:\\MANY", "D:\\"});
  EXPECT_TRUE(EndsWith(r.err, Crlf("\n\aFatal Error: Overflow in a collection--too many files?\n")))
      << Tail(r.err);
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(EntriesIn(dir_ / "d"), 0u);
  EXPECT_EQ(EntriesIn(dir_ / "c" / "MANY"), static_cast<size_t>(kMostFiles + 1));
}

// The fill pass picks each file out of all those still pending.
TEST_F(ScaleRun, FillPassOverTheMostFilesWritesThemAll) {
  const long long bytes = ManyFiles(kMostFiles);
  const Result r = Frx({"C:\\MANY", "D:\\", "/F"});
  EXPECT_NE(r.err.find(Totals(kMostFiles, bytes)), std::string::npos) << Tail(r.err);
  EXPECT_TRUE(EndsWith(r.err, kDone)) << Tail(r.err);
  EXPECT_EQ(r.exitCode, 0);
  ExpectAllArrived(kMostFiles);
}

// 20 directories of 100 each, a file in every one, onto a 12 MB FAT image.
TEST_F(ScaleRun, TwoThousandDirectoriesArriveOnAnImage) {
  const std::string image = (dir_ / "a.img").string();
  fat::MakeImage(image, 12000);
  env_["FRX_DRIVE_A"] = image;
  long long bytes = 0;
  for (int top = 0; top < kTopDirs; ++top) {
    for (int sub = 0; sub < kSubDirs; ++sub) {
      const std::string text = Numbered("%d", top * kSubDirs + sub);
      WriteFile(dir_ / "c" / "TREE" / Numbered("T%02d", top) / Numbered("S%03d", sub) / "F.TXT",
                text);
      bytes += static_cast<long long>(text.size());
    }
  }
  const Result r = Frx({"C:\\TREE", "A:\\", "/S"});
  EXPECT_NE(r.err.find(Totals(kTopDirs * kSubDirs, bytes)), std::string::npos) << Tail(r.err);
  EXPECT_TRUE(EndsWith(r.err, kDone)) << Tail(r.err);
  EXPECT_EQ(r.exitCode, 0);
  fat::ExpectClean(image);
  std::string listing;
  ASSERT_EQ(fat::Shell("mdir -/ -b -i " + fat::Quote(image) + " ::", &listing), 0) << listing;
  size_t lines = 0;
  for (char c : listing) lines += c == '\n';
  EXPECT_EQ(lines, static_cast<size_t>(kTopDirs + 2 * kTopDirs * kSubDirs));
  std::string out;
  ASSERT_EQ(fat::Shell("mtype -i " + fat::Quote(image) + " ::T19/S099/F.TXT", &out), 0) << out;
  EXPECT_EQ(out, "1999");
}

}  // namespace
}  // namespace frx::e2e
