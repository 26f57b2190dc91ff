// End-to-end runs of the frx binary at the catalogue's limits: the most
// files one run takes (and one more), onto a directory drive and into one
// directory of a FAT image, a fill pass choosing among all of them, and a
// tree of 2,000 directories onto a FAT image; and paths at the length DOS
// allows, which a host directory drive can exceed.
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

// ---------------------------------------------------------------------------
// Paths at the DOS limit: a directory path holds 67 characters with its
// drive and final backslash. A longer one, cut to fit, would name another
// file: the run stops before anything is written instead.

// C:\TOP\ and six levels of eight characters: 61 characters.
const std::string kSixLevels = "DIRNAM02/DIRNAM03/DIRNAM04/DIRNAM05/DIRNAM06/DIRNAM07/";
const std::string kSixLevelsDos = "DIRNAM02\\DIRNAM03\\DIRNAM04\\DIRNAM05\\DIRNAM06\\DIRNAM07\\";
// D:\ and five levels: 48 characters; with three more of the source's, 75.
const std::string kDeepDest = "DESTDIR1/DESTDIR2/DESTDIR3/DESTDIR4/DESTDIR5/";
const std::string kDeepDestDos = "D:\\DESTDIR1\\DESTDIR2\\DESTDIR3\\DESTDIR4\\DESTDIR5";

const std::string kTooLong = "\n\aFatal Error: Path longer than DOS allows (";

struct LongPathCase {
  const char* name;
  std::string last;  // the last source level: 67 characters with "ABCDE", 68 with "ABCDEF"
  int exitCode;
};

const LongPathCase kLongPathCases[] = {
    {"at_the_limit", "ABCDE", 0},
    {"one_over", "ABCDEF", 4},
};

class LongSourcePath : public ScaleRun, public ::testing::WithParamInterface<LongPathCase> {};

// Beside the deep file lies the file its cut path names, of the same size
// and date-time: it must not arrive in the deep file's place.
TEST_P(LongSourcePath, IsCopiedUpToTheLimitAndStopsTheRunBeyondIt) {
  const LongPathCase& c = GetParam();
  const fs::path deep = dir_ / "c" / "TOP" / (kSixLevels + c.last) / "F.TXT";
  const fs::path decoy = dir_ / "c" / "TOP" / (kSixLevels + c.last.substr(0, 5) + "F.TXT");
  WriteFile(deep, "REAL");
  WriteFile(decoy, "FAKE");
  fs::last_write_time(decoy, fs::last_write_time(deep));
  const Result r = Frx({"C:\\TOP", "D:\\", "/S"});
  EXPECT_EQ(r.exitCode, c.exitCode) << Tail(r.err);
  const fs::path arrived = dir_ / "d" / (kSixLevels + c.last) / "F.TXT";
  if (c.exitCode == 0) {
    EXPECT_EQ(ReadFile(arrived), "REAL");
    EXPECT_TRUE(EndsWith(r.err, kDone)) << Tail(r.err);
  } else {
    EXPECT_NE(r.err.find(Crlf(kTooLong + "C:\\TOP\\" + kSixLevelsDos + c.last + ")\n")),
              std::string::npos)
        << Tail(r.err);
    EXPECT_EQ(EntriesIn(dir_ / "d"), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LongSourcePath, ::testing::ValuesIn(kLongPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The destination's own depth counts too: C:\TOP\DIRNAM02\DIRNAM03\DIRNAM04
// fits on the source side and not below D:\DESTDIR1\...\DESTDIR5, where its
// file would arrive cut to "LONG". Both the named destination and one typed
// in for a second copy stop the run, that one after the first copy.
TEST_F(ScaleRun, DestinationTooDeepForTheTreeStopsTheRunBeforeWritingThere) {
  WriteFile(dir_ / "c" / "TOP" / "DIRNAM02/DIRNAM03/DIRNAM04/LONGNAME.TXT", "REAL");
  const fs::path deep = dir_ / "d" / kDeepDest / "DIRNAM02/DIRNAM03/DIRNAM04";
  fs::create_directories(deep);
  const std::string error = Crlf(kTooLong + kDeepDestDos + "\\DIRNAM02\\DIRNAM03\\DIRNAM04)\n");

  Result r = Frx({"C:\\TOP", kDeepDestDos, "/S"});
  EXPECT_NE(r.err.find(error), std::string::npos) << Tail(r.err);
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(EntriesIn(deep), 0u);

  r = RunProgram(FRX_BINARY, {"C:\\TOP", "D:\\", "/S", "/MD"}, env_, dir_ / "c",
                 "Y" + kDeepDestDos + "\r", kRunLimitSeconds);
  EXPECT_TRUE(EndsWith(r.err, error)) << Tail(r.err);
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(ReadFile(dir_ / "d" / "DIRNAM02/DIRNAM03/DIRNAM04/LONGNAME.TXT"), "REAL");
  EXPECT_EQ(EntriesIn(deep), 0u);
}

}  // namespace
}  // namespace frx::e2e
