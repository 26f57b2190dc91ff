// End-to-end runs of the copy engine with the real frx binary: what the
// evaluation prints, which files are selected, and what arrives at the
// destination (contents, date-times, attributes) on directory drives and on
// FAT images judged by fsck.fat and mtools.
//
// The expected texts hold everything the runs print: the evaluation, the
// status display (by default a bar while reading and the names while
// writing), the questions and the error displays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testing/fat_test_support.h"
#include "tests/e2e.h"
#include "tests/run_text.h"

namespace frx::e2e {
namespace {

namespace fat = frx::testing;
using fat::ImageNames;
namespace fs = std::filesystem;

// 4 March 2021, 5:06:08 UTC: an even second, so the DOS form keeps it.
constexpr time_t kStamp = 1614834368;
constexpr time_t kYear = 365 * 24 * 3600;
constexpr uint8_t kReadOnly = 0x01, kHidden = 0x02, kSystem = 0x04, kArchive = 0x20;
constexpr char kDosAttributeXattr[] = "user.DOSATTRIB";
constexpr fs::perms kAllWrite =
    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;

const std::string kInputEnded = "\nInput ended while a question was waiting; stopping.\n";

// A 70,000-byte file read in three pieces.
const std::string kReading70000 =
    "\n" + BarRun("Reading", {"OOOOo     ", "OOOOOOOOO.", "OOOOOOOOOO"}) + kBarErased;

// Twelve files of the same size, read (or written) one after the other.
const std::vector<std::string> kTwelveSteps = {
    "o         ", "Oo        ", "OO.       ", "OOO.      ", "OOOO      ", "OOOOO     ",
    "OOOOOo    ", "OOOOOOo   ", "OOOOOOO.  ", "OOOOOOOO. ", "OOOOOOOOO ", "OOOOOOOOOO"};

// The disk-full dialogue up to its question's answer.
const std::string kDiskFullKeys = "is a new disk available (?/Y/N/F/D)? ";
std::string DiskFullQuestion(const std::string& what, const std::string& key) {
  return "\n\aInsufficient disk space (" + what +
         ")\nThe destination is removeable, is a new disk available (?/Y/N/F/D)? " + key +
         (key.empty() ? "" : "\b\n");
}

std::string OverwriteQuestion(const std::string& target, const std::string& key) {
  return "\n\aFile exists (" + target + ")\nOverwrite destination (?/Y/N/A/U)? " + key;
}

std::string FatalError(const std::string& message, const std::string& context) {
  return "\n\aFatal Error: " + message + " (" + context + ")\n";
}

void SetTime(const fs::path& path, time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

time_t TimeOf(const fs::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return st.st_mtime;
}

ino_t InodeOf(const fs::path& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The DOS attribute a directory drive shows for a host file: read-only is
// the owner's write permission; hidden, system and archive come from the
// extended attribute, and a file without one shows archive.
int DosAttributes(const fs::path& path) {
  char value[32] = {};
  const ssize_t length = getxattr(path.c_str(), kDosAttributeXattr, value, sizeof value - 1);
  int bits = length > 0 ? std::stoi(std::string(value, length), nullptr, 16) : kArchive;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR)) bits |= kReadOnly;
  return bits;
}

void SetDosAttributes(const fs::path& path, int bits) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", bits & (kHidden | kSystem | kArchive));
  ASSERT_EQ(setxattr(path.c_str(), kDosAttributeXattr, text, std::strlen(text), 0), 0) << path;
  if (bits & kReadOnly) fs::permissions(path, kAllWrite, fs::perm_options::remove);
}

// Makes a fresh FAT image with mkfs.fat or the project's format program.
bool MakeImage(const std::string& maker, const std::string& image, int kilobytes) {
  std::string out;
  const std::string size = std::to_string(kilobytes);
  const std::string command = maker == "frx-format"
                                  ? "printf '\\n' | env FRX_DRIVE_A=" + fat::Quote(image) + " " +
                                        fat::Quote(std::string(FRX_BUILD_DIR) + "/frx-format") +
                                        " A: /F:" + size
                                  : "mkfs.fat -C " + fat::Quote(image) + " " + size;
  const bool made = fat::Shell(command, &out) == 0;
  EXPECT_TRUE(made) << out;
  return made;
}

// The attribute letters mattrib shows for a file of an image.
std::string ImageAttributes(const std::string& image, const std::string& name) {
  std::string out;
  EXPECT_EQ(fat::Shell("mattrib -i " + fat::Quote(image) + " ::" + name, &out), 0) << out;
  std::string letters;
  for (char c : out.substr(0, out.find("::")))
    if (c != ' ') letters += c;
  return letters;
}

struct ImageFile {
  std::string data;
  time_t time = -1;  // the DOS date-time, as mtools gives it to a host copy
};

// Reads a file out of an image through mtools.
ImageFile FromImage(const std::string& image, const std::string& name, const fs::path& host) {
  fs::remove(host);
  std::string out;
  EXPECT_EQ(fat::Shell("TZ=UTC mcopy -n -m -i " + fat::Quote(image) + " ::" + name + " " +
                           fat::Quote(host.string()),
                       &out),
            0)
      << out;
  return {ReadFile(host), TimeOf(host)};
}

class EngineRun : public ::testing::Test {
 protected:
  EngineRun() {
    for (const char* name : {"c", "d", "home"}) fs::create_directories(dir_ / name);
    env_ = BaseEnvironment(dir_);
    env_["FRX_DRIVE_C"] = (dir_ / "c").string();
    env_["FRX_DRIVE_D"] = (dir_ / "d").string();
  }

  Result Frx(const std::vector<std::string>& args, const std::string& input = "",
             int limit_seconds = 60) {
    return RunProgram(FRX_BINARY, args, env_, dir_ / "c", input, limit_seconds);
  }

  fs::path C(const std::string& name) const { return dir_ / "c" / name; }
  fs::path D(const std::string& name) const { return dir_ / "d" / name; }

  // Puts a file of test data with the given date-time on drive C.
  std::string Source(const std::string& name, size_t size, time_t when = kStamp) {
    const std::string data = fat::Pattern(size, static_cast<unsigned>(name.size() * 131 + size));
    WriteFile(C(name), data);
    SetTime(C(name), when);
    return data;
  }

  // Maps drive A to a fresh image; empty when it could not be made.
  std::string FloppyA(int kilobytes, const std::string& maker = "mkfs.fat") {
    const std::string image = (dir_ / "a.img").string();
    if (!MakeImage(maker, image, kilobytes)) return "";
    env_["FRX_DRIVE_A"] = image;
    return image;
  }

  // Runs frx holding a conversation on its standard input.
  Result Converse(const std::vector<std::string>& args, const std::vector<Turn>& turns,
                  int limit_seconds = 60) {
    return RunConversation(FRX_BINARY, args, env_, dir_ / "c", turns, limit_seconds);
  }

  // The diskette change: the image in drive A is moved to keep_as, and a
  // fresh one of the size (none when 0) takes its place.
  void ChangeDiskette(const std::string& keep_as, int kilobytes, const std::string& options = "") {
    const fs::path image = dir_ / "a.img";
    fs::rename(image, keep_as);
    if (kilobytes > 0) fat::MakeImage(image.string(), kilobytes, options);
  }

  bool XattrsWork() {
    const fs::path probe = dir_ / "probe";
    WriteFile(probe, "");
    const bool works = setxattr(probe.c_str(), "user.frx", "1", 1, 0) == 0;
    fs::remove(probe);
    return works;
  }

  TempDir dir_;
  std::map<std::string, std::string> env_;
};

// ---------------------------------------------------------------------------
// Evaluation: the exact lines, and the catalogue it builds, seen through
// the files that arrive.

struct SourceFile {
  std::string name;  // on drive C
  size_t size;
  std::string copyAs;  // on drive D; empty when the file is not selected
};

struct EvaluationCase {
  const char* name;
  std::vector<SourceFile> files;
  std::vector<std::string> args;
  std::string err;
};

std::vector<SourceFile> Numbered(int count, const std::string& dir, const std::string& copy_dir) {
  std::vector<SourceFile> files;
  for (int i = 1; i <= count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d.TXT", i);
    files.push_back({dir + name, 100, copy_dir + name});
  }
  return files;
}

const EvaluationCase kEvaluationCases[] = {
    {"plain",
     {{"SRC/REPORT.TXT", 70000, "REPORT.TXT"}, {"SRC/NOTES.DOC", 10, ""}},
     {"C:\\SRC\\*.TXT", "D:\\"},
     Evaluation({"C:\\SRC\\*.TXT"}, "D:\\", 1, 70000) + kReading70000 + "Writing D:\\REPORT.TXT" +
         kDone},
    // The spinner moves on after every tenth directory entry.
    {"spinner_after_ten_entries",
     Numbered(12, "SRC/", ""),
     {"C:\\SRC\\*.TXT", "D:\\"},
     Evaluation({"C:\\SRC\\*.TXT"}, "D:\\", 12, 1200, "/\b-\b") + "\n" +
         BarRun("Reading", kTwelveSteps) + kBarErased +
         // A name that would reach the 80th column starts a new line.
         "Writing D:\\F01.TXT, D:\\F02.TXT, D:\\F03.TXT, D:\\F04.TXT, D:\\F05.TXT, D:\\F06.TXT\n"
         "Writing D:\\F07.TXT, D:\\F08.TXT, D:\\F09.TXT, D:\\F10.TXT, D:\\F11.TXT, D:\\F12.TXT" +
         kDone},
    // Quiet: one bar line per status, each erased in place.
    {"quiet",
     Numbered(12, "SRC/", ""),
     {"/Q", "C:\\SRC\\*.TXT", "D:\\"},
     CopyingLines({"C:\\SRC\\*.TXT"}, "D:\\") + "\n" + BarRun("Reading", kTwelveSteps) +
         kBarErased + BarRun("Writing", kTwelveSteps) + kBarErased + "Done copying.\n"},
    // Sources are evaluated in sorted order; without S all files go
    // straight into the destination directory.
    {"sources_sorted_into_one_directory",
     {{"B/X.TXT", 10, "X.TXT"}, {"A/Y.TXT", 20, "Y.TXT"}},
     {"C:\\B\\*.TXT", "C:\\A\\*.TXT", "D:\\"},
     Evaluation({"C:\\A\\*.TXT", "C:\\B\\*.TXT"}, "D:\\", 2, 30) + "\n" +
         BarRun("Reading", {"OOOOOOo   ", "OOOOOOOOOO"}) + kBarErased +
         "Writing D:\\Y.TXT, D:\\X.TXT" + kDone},
    // A name without extension is searched with any extension.
    {"name_without_extension",
     {{"DOCS/README.TXT", 11, "README.TXT"},
      {"DOCS/README.DOC", 12, "README.DOC"},
      {"DOCS/OTHER.TXT", 13, ""}},
     {"C:\\DOCS\\README", "D:\\"},
     Evaluation({"C:\\DOCS\\README"}, "D:\\", 2, 23) + "\n" +
         BarRun("Reading", {"OOOOO     ", "OOOOOOOOOO"}) + kBarErased +
         "Writing D:\\README.DOC, D:\\README.TXT" + kDone},
};

class EvaluationRun : public EngineRun, public ::testing::WithParamInterface<EvaluationCase> {};

TEST_P(EvaluationRun, PrintsItsLinesAndCopiesWhatItSelected) {
  const EvaluationCase& c = GetParam();
  std::map<std::string, std::string> expected;
  for (const SourceFile& file : c.files) {
    const std::string data = Source(file.name, file.size);
    if (!file.copyAs.empty()) expected[file.copyAs] = data;
  }
  const Result r = Frx(c.args);
  EXPECT_EQ(r.err, Crlf(c.err));
  EXPECT_EQ(r.exitCode, 0);
  std::set<std::string> names;
  for (const auto& [name, data] : expected) {
    names.insert(name);
    EXPECT_EQ(ReadFile(D(name)), data) << name;
  }
  EXPECT_EQ(TreeOf(dir_ / "d"), names);
}

INSTANTIATE_TEST_SUITE_P(Cases, EvaluationRun, ::testing::ValuesIn(kEvaluationCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A tree with subdirectories, empty directories, a hidden file and name
// lists: S copies the tree, E makes the empty directories too, XF excludes
// and IF takes back, and a hidden file is not selected by default.
class TreeRun : public EngineRun, public ::testing::WithParamInterface<bool> {};

TEST_P(TreeRun, CopiesTheSelectedTree) {
  if (!XattrsWork()) GTEST_SKIP() << "no extended attributes for the hidden file";
  const bool empty_dirs = GetParam();
  const std::string a = Source("TOP/A.TXT", 100);
  const std::string keep = Source("TOP/KEEP.BAK", 200);
  Source("TOP/OLD.BAK", 300);
  Source("TOP/HID.TXT", 400);
  SetDosAttributes(C("TOP/HID.TXT"), kHidden | kArchive);
  const std::string b = Source("TOP/SUB/B.TXT", 500);
  fs::create_directories(C("TOP/EMPTY"));
  fs::create_directories(C("TOP/SUB/DEEP"));

  std::vector<std::string> args = {"C:\\TOP", "D:\\OUT", "/S", "/XF:*.BAK", "/IF:KEEP.BAK", "/AMD"};
  if (empty_dirs) args.push_back("/E");
  const Result r = Frx(args);
  // Subdirectories are scanned before the files of their parent.
  EXPECT_EQ(r.err, Crlf(Evaluation({"C:\\TOP"}, "D:\\OUT", 3, 800) + "\n" +
                        BarRun("Reading", {"OOOOOO    ", "OOOOOOO.  ", "OOOOOOOOOO"}) + kBarErased +
                        "Writing D:\\OUT\\SUB\\B.TXT, D:\\OUT\\A.TXT, D:\\OUT\\KEEP.BAK" + kDone));
  EXPECT_EQ(r.exitCode, 0);

  std::set<std::string> tree = {"A.TXT", "KEEP.BAK", "SUB/", "SUB/B.TXT"};
  if (empty_dirs) tree.insert({"EMPTY/", "SUB/DEEP/"});
  EXPECT_EQ(TreeOf(D("OUT")), tree);
  EXPECT_EQ(ReadFile(D("OUT/A.TXT")), a);
  EXPECT_EQ(ReadFile(D("OUT/KEEP.BAK")), keep);
  EXPECT_EQ(ReadFile(D("OUT/SUB/B.TXT")), b);
}

INSTANTIATE_TEST_SUITE_P(EmptyDirs, TreeRun, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithE" : "WithoutE"; });

// The source directory is level 1; 16 levels are followed, a 17th stops
// the evaluation with a message naming the directory.
struct DepthCase {
  const char* name;
  int levels;
  std::string err;
  int exitCode;
};

std::string Levels(int from, int to, const std::string& separator) {
  std::string path;
  for (int level = from; level <= to; ++level)
    path += "L" + std::to_string(level) + (level < to ? separator : "");
  return path;
}

const DepthCase kDepthCases[] = {
    {"sixteen_levels", 16,
     Evaluation({"C:\\TOP"}, "D:\\", 1, 100) + "\n" + BarRun("Reading", {"OOOOOOOOOO"}) +
         kBarErased + "Writing D:\\" + Levels(2, 16, "\\") + "\\F.TXT" + kDone,
     0},
    {"seventeen_levels", 17,
     CopyingLines({"C:\\TOP"}, "D:\\") + "\nEvaluating source files:/\b\n" +
         FatalError("Directory tree deeper than 16 levels", "C:\\TOP\\" + Levels(2, 17, "\\")) +
         Totals(0, 0),
     4},
};

class DepthRun : public EngineRun, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(DepthRun, FollowsSixteenLevelsAndNoMore) {
  const DepthCase& c = GetParam();
  const std::string deepest = Levels(2, c.levels, "/");
  const std::string data = Source("TOP/" + deepest + "/F.TXT", 100);
  const Result r = Frx({"C:\\TOP", "D:\\", "/S"});
  EXPECT_EQ(r.err, Crlf(c.err));
  EXPECT_EQ(r.exitCode, c.exitCode);
  if (c.exitCode == 0) {
    EXPECT_EQ(ReadFile(D(deepest + "/F.TXT")), data);
  } else {
    EXPECT_TRUE(TreeOf(dir_ / "d").empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DepthRun, ::testing::ValuesIn(kDepthCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The road of one file: C:\DOCS\*.TXT onto a fresh 1.44 MB diskette with
// verification. A read-only source arrives with the archive bit only. The
// display shows the reading bar over the three pieces, erases it in place
// and names the file written.

class RoadOfOneFile : public EngineRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(RoadOfOneFile, ArrivesVerifiedOnAFreshDiskette) {
  const std::string image = FloppyA(1440, GetParam());
  ASSERT_FALSE(image.empty());
  const std::string data = Source("DOCS/REPORT.TXT", 70000);
  fs::permissions(C("DOCS/REPORT.TXT"), kAllWrite, fs::perm_options::remove);

  const Result r = Frx({"C:\\DOCS\\*.TXT", "A:\\", "/V"});
  EXPECT_EQ(r.err, Crlf(Evaluation({"C:\\DOCS\\*.TXT"}, "A:\\", 1, 70000) +
                        "\n"
                        "Reading files [          ]\b"
                        "\b\b\b\b\b\b\b\b\b\bOOOOo     "
                        "\b\b\b\b\b\b\b\b\b\bOOOOOOOOO."
                        "\b\b\b\b\b\b\b\b\b\bOOOOOOOOOO"
                        "\r                          \r"
                        "Writing A:\\REPORT.TXT\n"
                        "Done copying.\n"));
  EXPECT_EQ(r.exitCode, 0);
  fat::ExpectClean(image);
  EXPECT_EQ(ImageNames(image), std::set<std::string>{"REPORT.TXT"});
  const ImageFile copy = FromImage(image, "REPORT.TXT", dir_ / "copy");
  EXPECT_TRUE(copy.data == data) << "content differs";
  EXPECT_EQ(copy.time, kStamp);
  EXPECT_EQ(ImageAttributes(image, "REPORT.TXT"), "A");
}

INSTANTIATE_TEST_SUITE_P(Makers, RoadOfOneFile, ::testing::Values("mkfs.fat", "frx-format"),
                         [](const auto& info) {
                           return std::string(info.param) == "mkfs.fat" ? "MkfsFat" : "FrxFormat";
                         });

// Files at the piece boundaries (32,768 bytes), verified on a directory
// drive: every one arrives whole with its date-time, and a run where
// nothing is wrong ends with 0. The bar passes step 29 (nine full cells and
// "o") to step 30 (ten full cells); a piece that leaves the step as it was
// (the empty ones, the single byte) writes nothing.
TEST_F(EngineRun, VerifiedPieceBoundariesArriveWholeAndTheRunEndsWithZero) {
  const std::vector<size_t> sizes = {0, 1, 32767, 32768, 65536, 70000};
  std::map<std::string, std::string> data;
  long long total = 0;
  for (size_t size : sizes) {
    const std::string name = "S" + std::to_string(size) + ".DAT";
    data[name] = Source("SRC/" + name, size);
    total += static_cast<long long>(size);
  }
  const Result r = Frx({"C:\\SRC", "D:\\", "/V"});
  EXPECT_EQ(r.err,
            Crlf(Evaluation({"C:\\SRC"}, "D:\\", 6, total) + "\n" +
                 BarRun("Reading", {"O.        ", "OOO       ", "OOOOo     ", "OOOOOO.   ",
                                    "OOOOOOOO  ", "OOOOOOOOOo", "OOOOOOOOOO"}) +
                 kBarErased +
                 "Writing D:\\S0.DAT, D:\\S1.DAT, D:\\S32767.DAT, D:\\S32768.DAT, D:\\S65536.DAT\n"
                 "Writing D:\\S70000.DAT" +
                 kDone));
  EXPECT_EQ(r.exitCode, 0);
  for (const auto& [name, bytes] : data) {
    EXPECT_TRUE(ReadFile(D(name)) == bytes) << name;
    EXPECT_EQ(TimeOf(D(name)), kStamp) << name;
  }
}

// Written files get the source's attribute with read-only cleared and
// archive set; hidden and system are kept.
TEST_F(EngineRun, WrittenFilesTakeTheSourceAttributesWithoutReadOnlyAndWithArchive) {
  if (!XattrsWork()) GTEST_SKIP() << "no extended attributes on this file system";
  const std::map<std::string, std::pair<int, int>> files = {
      // name: source attribute, destination attribute
      {"RO.TXT", {kReadOnly | kArchive, kArchive}},
      {"HID.TXT", {kHidden, kHidden | kArchive}},
      {"SYS.TXT", {kSystem | kArchive, kSystem | kArchive}},
      {"PLAIN.TXT", {0, kArchive}},
  };
  for (const auto& [name, attributes] : files) {
    Source("SRC/" + name, 10);
    SetDosAttributes(C("SRC/" + name), attributes.first);
  }
  const Result r = Frx({"C:\\SRC", "D:\\", "/I:RHSAB"});
  EXPECT_EQ(
      r.err,
      Crlf(Evaluation({"C:\\SRC"}, "D:\\", 4, 40) + "\n" +
           BarRun("Reading", {"OO.       ", "OOOOO     ", "OOOOOOO.  ", "OOOOOOOOOO"}) +
           kBarErased + "Writing D:\\HID.TXT, D:\\PLAIN.TXT, D:\\RO.TXT, D:\\SYS.TXT" + kDone));
  EXPECT_EQ(r.exitCode, 0);
  for (const auto& [name, attributes] : files) {
    EXPECT_EQ(DosAttributes(D(name)), attributes.second) << name;
    EXPECT_EQ(TimeOf(D(name)), kStamp) << name;
  }
}

// ---------------------------------------------------------------------------
// The fill pass on 720 KB diskettes: the largest file that still fits,
// ties to catalogue order. The first disk gets the 400,000-byte file and
// the first 300,000-byte file (36,864 bytes stay counted free); the
// disk-full dialogue asks for the next disk, which gets the second
// 300,000-byte file and the 100,000-byte file.
TEST_F(EngineRun, FillPassPutsTheBestFittingFilesOnEachDiskette) {
  const std::string image = FloppyA(720);
  ASSERT_FALSE(image.empty());
  const std::string a = Source("SRC/A400.DAT", 400000);
  const std::string b = Source("SRC/B300.DAT", 300000);
  const std::string c = Source("SRC/C300.DAT", 300000);
  const std::string d = Source("SRC/D100.DAT", 100000);
  const std::string first = (dir_ / "first.img").string();

  const Result r = Converse({"C:\\SRC", "A:\\", "/F"},
                            {{kDiskFullKeys, [&] { ChangeDiskette(first, 720); }, "Y"}});
  EXPECT_EQ(BarsShown(r.err),
            Crlf(Evaluation({"C:\\SRC"}, "A:\\", 4, 1100000) +
                 "\n[bar]Writing A:\\A400.DAT, A:\\B300.DAT\n" + DiskFullQuestion("A:\\", "Y") +
                 "\n[bar]Writing A:\\C300.DAT, A:\\D100.DAT\n" + kDone));
  EXPECT_EQ(r.exitCode, 0);
  fat::ExpectClean(first);
  EXPECT_EQ(ImageNames(first), (std::set<std::string>{"A400.DAT", "B300.DAT"}));
  EXPECT_TRUE(FromImage(first, "A400.DAT", dir_ / "copy").data == a);
  EXPECT_TRUE(FromImage(first, "B300.DAT", dir_ / "copy").data == b);
  fat::ExpectClean(image);
  EXPECT_EQ(ImageNames(image), (std::set<std::string>{"C300.DAT", "D100.DAT"}));
  EXPECT_TRUE(FromImage(image, "C300.DAT", dir_ / "copy").data == c);
  EXPECT_TRUE(FromImage(image, "D100.DAT", dir_ / "copy").data == d);
}

// ---------------------------------------------------------------------------
// Existing destination files: UP writes only a strictly newer source; the
// overwrite question takes Y, N, A and U.

TEST_F(EngineRun, UpdateWritesOnlyStrictlyNewerSources) {
  const std::string newer = Source("SRC/NEWER.TXT", 100);
  Source("SRC/EQUAL.TXT", 200);
  Source("SRC/OLDER.TXT", 300);
  const std::map<std::string, time_t> existing = {
      {"NEWER.TXT", kStamp - kYear}, {"EQUAL.TXT", kStamp}, {"OLDER.TXT", kStamp + kYear}};
  for (const auto& [name, when] : existing) {
    WriteFile(D(name), "old " + name);
    SetTime(D(name), when);
  }
  const Result r = Frx({"C:\\SRC", "D:\\", "/UP"});
  EXPECT_EQ(r.err, Crlf(Evaluation({"C:\\SRC"}, "D:\\", 3, 600) + "\n" +
                        BarRun("Reading", {"OOO.      ", "OOOOO     ", "OOOOOOOOOO"}) + kBarErased +
                        "Skipped D:\\EQUAL.TXT\n"
                        "Writing D:\\NEWER.TXT\n"
                        "Skipped D:\\OLDER.TXT" +
                        kDone));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadFile(D("NEWER.TXT")), newer);
  EXPECT_EQ(TimeOf(D("NEWER.TXT")), kStamp);
  EXPECT_EQ(ReadFile(D("EQUAL.TXT")), "old EQUAL.TXT");
  EXPECT_EQ(TimeOf(D("EQUAL.TXT")), kStamp);
  EXPECT_EQ(ReadFile(D("OLDER.TXT")), "old OLDER.TXT");
}

struct OverwriteCase {
  const char* name;
  std::string keys;
  // What the display shows after each question (the question comes for
  // both files when there are two).
  std::vector<std::string> shown;
  bool oneWritten;  // ONE.TXT: the destination has the same date-time
  bool twoWritten;  // TWO.TXT: the destination is older
};

const OverwriteCase kOverwriteCases[] = {
    {"yes", "YY", {"\nWriting D:\\ONE.TXT\n", "\nWriting D:\\TWO.TXT"}, true, true},
    {"no", "NN", {"\nSkipped D:\\ONE.TXT\n", "\nSkipped D:\\TWO.TXT"}, false, false},
    // A overwrites this file and all later ones without asking.
    {"all", "A", {"\nWriting D:\\ONE.TXT, D:\\TWO.TXT"}, true, true},
    // U leaves this file (not older) and writes later ones only when older.
    {"update", "U", {"\nSkipped D:\\ONE.TXT\nWriting D:\\TWO.TXT"}, false, true},
};

class OverwriteRun : public EngineRun, public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(OverwriteRun, FollowsTheAnswer) {
  const OverwriteCase& c = GetParam();
  const std::string one = Source("SRC/ONE.TXT", 1000);
  const std::string two = Source("SRC/TWO.TXT", 2000);
  WriteFile(D("ONE.TXT"), "old one");
  SetTime(D("ONE.TXT"), kStamp);
  WriteFile(D("TWO.TXT"), "old two");
  SetTime(D("TWO.TXT"), kStamp - kYear);

  const Result r = Frx({"C:\\SRC", "D:\\"}, c.keys);
  const std::string key(1, c.keys[0]);
  // The question erases the reading bar and starts on a line of its own.
  std::string err = Evaluation({"C:\\SRC"}, "D:\\", 2, 3000) + "\n" +
                    BarRun("Reading", {"OOO.      ", "OOOOOOOOOO"}) + kBarErased;
  const char* targets[] = {"D:\\ONE.TXT", "D:\\TWO.TXT"};
  for (size_t i = 0; i < c.shown.size(); ++i)
    err += OverwriteQuestion(targets[i], key) + "\b\n" + c.shown[i];
  EXPECT_EQ(r.err, Crlf(err + kDone));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadFile(D("ONE.TXT")), c.oneWritten ? one : "old one");
  EXPECT_EQ(ReadFile(D("TWO.TXT")), c.twoWritten ? two : "old two");
}

INSTANTIATE_TEST_SUITE_P(Answers, OverwriteRun, ::testing::ValuesIn(kOverwriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Moving and the archive bit.

// On one drive a move renames: the same host file, with its own date-time
// and attributes (a copy would have gained the archive bit), leaves the
// source directory.
TEST_F(EngineRun, MoveOnOneDriveRenamesTheFiles) {
  const bool xattrs = XattrsWork();
  const std::string one = Source("SRC/ONE.TXT", 100);
  const std::string two = Source("SRC/TWO.TXT", 200, kStamp - kYear);
  if (xattrs) SetDosAttributes(C("SRC/ONE.TXT"), 0);
  const ino_t one_inode = InodeOf(C("SRC/ONE.TXT"));
  fs::create_directories(C("DST"));

  const Result r = Frx({"C:\\SRC\\*.*", "C:\\DST", "/MV"});
  // Moving lists the destinations; the erase phase finds nothing left and
  // only counts the files on its bar, drawn on a line of its own.
  EXPECT_EQ(r.err, Crlf(Evaluation({"C:\\SRC\\*.*"}, "C:\\DST", 2, 300) +
                        "\nMoving C:\\DST\\ONE.TXT, C:\\DST\\TWO.TXT\n"
                        "\n" +
                        BarRun("Erasing", {"OOOOOOOOOO"}) + kDone));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(TreeOf(C("SRC")).empty());
  EXPECT_EQ(ReadFile(C("DST/ONE.TXT")), one);
  EXPECT_EQ(ReadFile(C("DST/TWO.TXT")), two);
  EXPECT_EQ(InodeOf(C("DST/ONE.TXT")), one_inode);
  EXPECT_EQ(TimeOf(C("DST/ONE.TXT")), kStamp);
  EXPECT_EQ(TimeOf(C("DST/TWO.TXT")), kStamp - kYear);
  if (xattrs) {
    EXPECT_EQ(DosAttributes(C("DST/ONE.TXT")), 0);
  }
}

// With M a source loses its archive bit only once its copy has arrived:
// the file that does not fit on the diskette keeps it, so the next backup
// takes it again.
TEST_F(EngineRun, ArchiveBitIsClearedOnlyForFilesThatArrived) {
  if (!XattrsWork()) GTEST_SKIP() << "no extended attributes to keep the archive bit";
  const std::string image = FloppyA(160);
  ASSERT_FALSE(image.empty());
  const std::string small = Source("SRC/A.TXT", 1000);
  Source("SRC/B.DAT", 200000);
  ASSERT_EQ(DosAttributes(C("SRC/A.TXT")), kArchive);

  // N at the disk-full question quits with 6.
  const Result r = Frx({"C:\\SRC", "A:\\", "/M"}, "N");
  EXPECT_EQ(BarsShown(r.err),
            Crlf(Evaluation({"C:\\SRC"}, "A:\\", 2, 201000) + "\n[bar]Writing A:\\A.TXT\n" +
                 DiskFullQuestion("A:\\B.DAT", "N")));
  EXPECT_EQ(r.exitCode, 6);
  fat::ExpectClean(image);
  EXPECT_EQ(ImageNames(image), std::set<std::string>{"A.TXT"});
  EXPECT_TRUE(FromImage(image, "A.TXT", dir_ / "copy").data == small);
  EXPECT_EQ(ImageAttributes(image, "A.TXT"), "A");
  EXPECT_EQ(DosAttributes(C("SRC/A.TXT")), 0);
  EXPECT_EQ(DosAttributes(C("SRC/B.DAT")), kArchive);
}

// ---------------------------------------------------------------------------
// Several destinations: after each writing phase the user may type another
// destination, shown with the current one as its default. A later writing
// phase starts again from the command line's destination.

// One writing phase: the reading bar before it and the names it writes to
// each destination.
struct WritingPhase {
  std::vector<std::string> shown;  // the reading bar's cells
  std::string first, second;       // the writing lists
};

struct MultiDestCase {
  const char* name;
  std::string memory;  // FRX_MEMORY; empty for the default
  std::vector<WritingPhase> phases;
};

const MultiDestCase kMultiDestCases[] = {
    {"one_writing_phase",
     "",
     {{{"OOO       ", "OOOOOO.   ", "OOOOOOOOOo", "OOOOOOOOOO"},
       "Writing D:\\FIRST\\BIG.DAT, D:\\FIRST\\ONE.TXT",
       "Writing D:\\SECOND\\BIG.DAT, D:\\SECOND\\ONE.TXT"}}},
    // 100 KB holds the I/O buffer and two full pieces: the 100,000-byte
    // file is written in two phases, each to both destinations.
    {"two_writing_phases",
     "100K",
     {{{"OOO       ", "OOOOOO.   "}, "Writing D:\\FIRST\\BIG.DAT", "Writing D:\\SECOND\\BIG.DAT"},
      {{"OOOOOOOOOo", "OOOOOOOOOO"},
       "Writing D:\\FIRST\\BIG.DAT, D:\\FIRST\\ONE.TXT",
       "Writing D:\\SECOND\\BIG.DAT, D:\\SECOND\\ONE.TXT"}}},
};

class MultiDestRun : public EngineRun, public ::testing::WithParamInterface<MultiDestCase> {};

TEST_P(MultiDestRun, WritesTheSameFilesToATypedSecondDestination) {
  const MultiDestCase& c = GetParam();
  if (!c.memory.empty()) env_["FRX_MEMORY"] = c.memory;
  const std::string one = Source("SRC/ONE.TXT", 1000);
  const std::string big = Source("SRC/BIG.DAT", 100000);
  fs::create_directories(D("FIRST"));
  fs::create_directories(D("SECOND"));
  std::string keys, err = Evaluation({"C:\\SRC"}, "D:\\FIRST", 2, 101000);
  for (const WritingPhase& phase : c.phases) {
    keys += "YD:\\SECOND\rN";
    // The typed line leaves the cursor at the start of the shown default,
    // where the second destination's list begins.
    err += "\n" + BarRun("Reading", phase.shown) + kBarErased + phase.first +
           "\n"
           "\nDo you wish to copy to another destination (Y/N)? Y\b\n"
           "\nEnter a new destination:\nD:\\FIRST\\\r" +
           phase.second +
           "\n"
           "\nDo you wish to copy to another destination (Y/N)? N\b\n";
  }
  const Result r = Frx({"C:\\SRC", "D:\\FIRST", "/MD"}, keys);
  EXPECT_EQ(r.err, Crlf(err + kDone));
  EXPECT_EQ(r.exitCode, 0);
  for (const char* dest : {"FIRST/", "SECOND/"}) {
    EXPECT_EQ(TreeOf(D(dest)), (std::set<std::string>{"BIG.DAT", "ONE.TXT"})) << dest;
    EXPECT_EQ(ReadFile(D(std::string(dest) + "ONE.TXT")), one) << dest;
    EXPECT_TRUE(ReadFile(D(std::string(dest) + "BIG.DAT")) == big) << dest;
    EXPECT_EQ(TimeOf(D(std::string(dest) + "BIG.DAT")), kStamp) << dest;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MultiDestRun, ::testing::ValuesIn(kMultiDestCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Memory: a file larger than memory is written in several phases and
// arrives whole; with no room for a piece the run stops.

TEST_F(EngineRun, FileLargerThanMemoryArrivesWholeOnADiskette) {
  env_["FRX_MEMORY"] = "200K";
  const std::string image = FloppyA(1440);
  ASSERT_FALSE(image.empty());
  const std::string data = Source("SRC/BIG.DAT", 500000);
  const Result r = Frx({"C:\\SRC", "A:\\", "/V"});
  // Memory holds four pieces; after each writing phase reading goes on
  // with a fresh bar that takes up the count where it was.
  EXPECT_EQ(r.err,
            Crlf(Evaluation({"C:\\SRC"}, "A:\\", 1, 500000) + "\n" +
                 BarRun("Reading", {".         ", "O         ", "Oo        ", "OO.       "}) +
                 kBarErased + "Writing A:\\BIG.DAT\n" +
                 BarRun("Reading", {"OOO       ", "OOOo      ", "OOOO.     ", "OOOOO     "}) +
                 kBarErased + "Writing A:\\BIG.DAT\n" +
                 BarRun("Reading", {"OOOOOo    ", "OOOOOO.   ", "OOOOOOO   ", "OOOOOOOo  "}) +
                 kBarErased + "Writing A:\\BIG.DAT\n" +
                 BarRun("Reading", {"OOOOOOOO. ", "OOOOOOOOO ", "OOOOOOOOOo", "OOOOOOOOOO"}) +
                 kBarErased + "Writing A:\\BIG.DAT" + kDone));
  EXPECT_EQ(r.exitCode, 0);
  fat::ExpectClean(image);
  const ImageFile copy = FromImage(image, "BIG.DAT", dir_ / "copy");
  EXPECT_TRUE(copy.data == data) << "content differs, " << copy.data.size() << " bytes";
  EXPECT_EQ(copy.time, kStamp);
}

struct MemoryCase {
  const char* name;
  std::string memory;  // FRX_MEMORY: the 32 KB I/O buffer comes out of it
  size_t size;
  bool copied;
  // The reading bar's cells in each writing phase of a copy.
  std::vector<std::string> shown;
};

const MemoryCase kMemoryCases[] = {
    {"buffer_only", "32K", 500000, false, {}},
    {"one_byte_short_of_a_full_piece", "65535", 500000, false, {}},
    {"buffer_only_small_file", "32K", 1000, false, {}},
    {"room_for_the_small_piece", "33K", 1000, true, {"OOOOOOOOOO"}},
    // One full piece at a time: a writing phase for every piece.
    {"room_for_one_full_piece",
     "64K",
     500000,
     true,
     {".         ", "O         ", "Oo        ", "OO.       ", "OOO       ", "OOOo      ",
      "OOOO.     ", "OOOOO     ", "OOOOOo    ", "OOOOOO.   ", "OOOOOOO   ", "OOOOOOOo  ",
      "OOOOOOOO. ", "OOOOOOOOO ", "OOOOOOOOOo", "OOOOOOOOOO"}},
};

class MemoryRun : public EngineRun, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(MemoryRun, CopiesWhenAPieceFitsAndStopsOtherwise) {
  const MemoryCase& c = GetParam();
  env_["FRX_MEMORY"] = c.memory;
  const std::string data = Source("SRC/BIG.DAT", c.size);
  const Result r = Frx({"C:\\SRC", "D:\\"});
  const std::string evaluation = Evaluation({"C:\\SRC"}, "D:\\", 1, static_cast<long long>(c.size));
  if (c.copied) {
    std::string phases;
    for (const std::string& shown : c.shown)
      phases += "\n" + BarRun("Reading", {shown}) + kBarErased + "Writing D:\\BIG.DAT";
    EXPECT_EQ(r.err, Crlf(evaluation + phases + kDone));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(ReadFile(D("BIG.DAT")) == data);
  } else {
    EXPECT_EQ(r.err, Crlf(evaluation + "\n" + Bar("Reading") + kBarErased +
                          FatalError("Insufficient memory", "C:\\SRC\\BIG.DAT")));
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(TreeOf(dir_ / "d").empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoryRun, ::testing::ValuesIn(kMemoryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The output of a run that copies one file in as many writing phases as
// the default memory needs (phases): the evaluation, then for each phase a
// fresh reading bar that is redrawn only when its step changes (the steps
// growing through the run, never past the tenth full cell, the last at 30),
// the bar erased and the file named; then the closing message.
void ExpectPhasesOfOneFile(const std::string& err, const std::string& evaluation,
                           const std::string& written, int expected_phases) {
  ASSERT_EQ(err.substr(0, evaluation.size()), evaluation);
  const std::string phase_end = Crlf(kBarErased + written + "\n");
  const std::string done = Crlf("Done copying.\n");
  size_t at = evaluation.size();
  ASSERT_EQ(err.compare(at, 2, "\r\n"), 0);
  at += 2;
  int phases = 0, last_step = 0;
  while (err.compare(at, std::string::npos, done) != 0) {
    ASSERT_EQ(err.compare(at, 27, Bar("Reading")), 0) << "phase " << phases;
    at += 27;
    int phase_step = 0;
    while (err.compare(at, 10, std::string(10, '\b')) == 0) {
      const std::string cells = err.substr(at + 10, 10);
      const size_t full = cells.find_first_not_of('O');
      const int step = full == std::string::npos
                           ? 30
                           : static_cast<int>(full * 3 + std::string(" .o").find(cells[full]));
      ASSERT_TRUE(full == std::string::npos || cells.substr(full + 1) == std::string(9 - full, ' '))
          << "cells [" << cells << "] in phase " << phases;
      ASSERT_GT(step, phase_step) << "phase " << phases;
      ASSERT_GE(step, last_step) << "phase " << phases;
      phase_step = last_step = step;
      at += 20;
    }
    ASSERT_EQ(err.compare(at, phase_end.size(), phase_end), 0) << "phase " << phases;
    at += phase_end.size();
    ++phases;
  }
  EXPECT_EQ(phases, expected_phases);
  EXPECT_EQ(last_step, 30);
}

// ---------------------------------------------------------------------------
// A 5 GB file between directory drives: sizes and offsets are 64-bit, the
// total is held at 2,147,483,647. Its holes take no memory (one writing
// phase) and stay holes in the copy.
TEST_F(EngineRun, FiveGigabyteSparseFileArrivesWhole) {
  constexpr uint64_t kSize = 5ull << 30;
  struct statvfs room {};
  ASSERT_EQ(statvfs(dir_.path().c_str(), &room), 0);
  if (static_cast<uint64_t>(room.f_bavail) * room.f_frsize < kSize + (1ull << 30))
    GTEST_SKIP() << "not enough room for the copy";
  const fs::path source = C("SRC/HUGE.DAT");
  fs::create_directories(source.parent_path());
  { std::ofstream(source, std::ios::binary); }
  fs::resize_file(source, kSize);
  struct stat st {};
  ASSERT_EQ(stat(source.c_str(), &st), 0);
  if (static_cast<uint64_t>(st.st_blocks) * 512 > (1u << 20))
    GTEST_SKIP() << "the temporary file system keeps no sparse files";
  const std::map<uint64_t, std::string> marks = {
      {0, "HEAD"}, {(4ull << 30) + 7, "MID!"}, {kSize - 4, "TAIL"}};
  {
    const int fd = open(source.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    for (const auto& [at, text] : marks)
      ASSERT_EQ(pwrite(fd, text.data(), text.size(), static_cast<off_t>(at)), 4);
    close(fd);
  }
  SetTime(source, kStamp);

  const Result r = Frx({"C:\\SRC", "D:\\"}, "", 300);
  ExpectPhasesOfOneFile(r.err, Crlf(Evaluation({"C:\\SRC"}, "D:\\", 1, 2147483647)),
                        "Writing D:\\HUGE.DAT", 1);
  EXPECT_EQ(r.exitCode, 0);
  const fs::path copy = D("HUGE.DAT");
  ASSERT_TRUE(fs::exists(copy));
  EXPECT_EQ(fs::file_size(copy), kSize);
  EXPECT_EQ(TimeOf(copy), kStamp);
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  EXPECT_LE(static_cast<uint64_t>(st.st_blocks) * 512, 1u << 20);
  const int fd = open(copy.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  for (const auto& [at, text] : marks) {
    char got[4] = {};
    EXPECT_EQ(pread(fd, got, 4, static_cast<off_t>(at)), 4);
    EXPECT_EQ(std::string(got, 4), text) << at;
  }
  for (uint64_t at : {1ull << 30, (2ull << 30) + 1, (4ull << 30) - 1}) {
    char got = 1;
    EXPECT_EQ(pread(fd, &got, 1, static_cast<off_t>(at)), 1);
    EXPECT_EQ(got, 0) << at;
  }
  close(fd);
}

// A file with holes (one ending inside a piece, one up to the file's end)
// onto a diskette image and onto a directory drive, with verification: the
// image takes the zeros as data and stays sound, the directory copy keeps
// the holes; both read back as the source.
TEST_F(EngineRun, SparseFileArrivesWholeOnADisketteAndOnADirectory) {
  const std::string image = FloppyA(1440);
  ASSERT_FALSE(image.empty());
  const fs::path source = C("SRC/HOLES.DAT");
  fs::create_directories(source.parent_path());
  {
    const int fd = open(source.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    for (const off_t at : {off_t{0}, off_t{400010}}) {
      const std::string data = fat::Pattern(20000, static_cast<unsigned>(at) + 1);
      ASSERT_EQ(pwrite(fd, data.data(), data.size(), at), 20000);
    }
    ASSERT_EQ(ftruncate(fd, 1200000), 0);
    close(fd);
  }
  struct stat st {};
  ASSERT_EQ(stat(source.c_str(), &st), 0);
  if (static_cast<uint64_t>(st.st_blocks) * 512 >= 1200000)
    GTEST_SKIP() << "the temporary file system keeps no sparse files";
  SetTime(source, kStamp);
  const std::string data = ReadFile(source);

  Result r = Frx({"C:\\SRC", "A:\\", "/V"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  fat::ExpectClean(image);
  const ImageFile copy = FromImage(image, "HOLES.DAT", dir_ / "copy");
  EXPECT_TRUE(copy.data == data) << copy.data.size() << " bytes";
  EXPECT_EQ(copy.time, kStamp);

  r = Frx({"C:\\SRC", "D:\\", "/V"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(ReadFile(D("HOLES.DAT")) == data);
  EXPECT_EQ(TimeOf(D("HOLES.DAT")), kStamp);
  ASSERT_EQ(stat(D("HOLES.DAT").c_str(), &st), 0);
  EXPECT_LT(static_cast<uint64_t>(st.st_blocks) * 512, 200000u);
}

// ---------------------------------------------------------------------------
// Destination disks: a full diskette is changed, formatted or listed while
// the disk-full dialogue waits; a full fixed disk ends the copy; the label
// command gives the destination the source's label.

const std::string kCreateKeys = "Create directory (Y/N)? ";
const std::string kFormatQuestion = "\nIf you wish to format the destination enter \"YES\": NO\b\b";
const std::string kPauseKeys = "Press any key to continue . . .";

std::string CreateQuestion(const std::string& path) {
  return "\n\aDestination path does not exist (" + path + ")\n" + kCreateKeys + "Y\b\n";
}

// One line of the destination listing for a file of the test's date-time
// (4 March 2021, 5:06) with the archive bit.
std::string ListingLine(const std::string& name, long size) {
  char line[80];
  std::snprintf(line, sizeof line, "%-12s %9ld 03-04-2021   5:06a  .a....\n", name.c_str(), size);
  return line;
}

std::string ListingHead(const std::string& label, const std::string& serial,
                        const std::string& dir) {
  return "\n Volume in drive A is " + label + "\n Volume Serial Number is " + serial +
         "\n Directory of " + dir + "\n\n";
}

// The file of the source directory, catalogued after SUB's, does not fit:
// the new diskette gets the destination directory (asked for again) and
// SUB before the file is written there.
TEST_F(EngineRun, PlainPassGoesOnOnANewDisketteWithItsDirectoriesMadeFirst) {
  const std::string image = FloppyA(720);
  ASSERT_FALSE(image.empty());
  const std::string one = Source("SRC/ONE.DAT", 500000);
  const std::string two = Source("SRC/SUB/TWO.DAT", 500000);
  const std::string first = (dir_ / "first.img").string();

  const Result r = Converse({"C:\\SRC", "A:\\DEST", "/S"},
                            {{kCreateKeys, nullptr, "Y"},
                             {kDiskFullKeys, [&] { ChangeDiskette(first, 720); }, "Y"},
                             {kCreateKeys, nullptr, "Y"}});
  EXPECT_EQ(BarsShown(r.err),
            Crlf(Evaluation({"C:\\SRC"}, "A:\\DEST", 2, 1000000) + "\n[bar]" +
                 CreateQuestion("A:\\DEST\\") + "\nWriting A:\\DEST\\SUB\\TWO.DAT\n" +
                 DiskFullQuestion("A:\\DEST\\ONE.DAT", "Y") + CreateQuestion("A:\\DEST\\") +
                 "\nWriting A:\\DEST\\ONE.DAT\nDone copying.\n"));
  EXPECT_EQ(r.exitCode, 0);
  fat::ExpectClean(first);
  EXPECT_TRUE(FromImage(first, "DEST/SUB/TWO.DAT", dir_ / "copy").data == two);
  EXPECT_EQ(ImageNames(first), (std::set<std::string>{"DEST/", "DEST/SUB/", "DEST/SUB/TWO.DAT"}));
  fat::ExpectClean(image);
  EXPECT_EQ(ImageNames(image), (std::set<std::string>{"DEST/", "DEST/SUB/", "DEST/ONE.DAT"}));
  EXPECT_TRUE(FromImage(image, "DEST/ONE.DAT", dir_ / "copy").data == one);
}

// A destination on a drive with no disk in it (A: mapped to an image that
// does not exist yet): nothing is offered to be made there, the first file
// asks for a disk as on a full one, D finds no disk to list, and once a
// diskette is in the drive the copy goes on there, the directory made;
// N leaves the drive empty and the run ends with exit code 6.
TEST_F(EngineRun, ADestinationOnADriveWithNoDiskAsksForADisk) {
  const std::string image = (dir_ / "a.img").string();
  env_["FRX_DRIVE_A"] = image;
  const std::string data = Source("SRC/X.TXT", 100);
  const std::string asked = Evaluation({"C:\\SRC"}, "A:\\SUB", 1, 100) + "\n[bar]" +
                            DiskFullQuestion("A:\\SUB\\X.TXT", "D") +
                            "\nInvalid disk in drive. Try formatting it!\n\n" +
                            "The destination is removeable, is a new disk available (?/Y/N/F/D)? ";

  Result r = Converse({"C:\\SRC", "A:\\SUB", "/AMD"},
                      {{kDiskFullKeys, nullptr, "D"}, {kDiskFullKeys, nullptr, "N"}});
  EXPECT_EQ(BarsShown(r.err), Crlf(asked + "N\b\n"));
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_FALSE(fs::exists(image));

  r = Converse(
      {"C:\\SRC", "A:\\SUB", "/AMD"},
      {{kDiskFullKeys, nullptr, "D"}, {kDiskFullKeys, [&] { fat::MakeImage(image, 720); }, "Y"}});
  EXPECT_EQ(BarsShown(r.err), Crlf(asked + "Y\b\n\nWriting A:\\SUB\\X.TXT\nDone copying.\n"));
  EXPECT_EQ(r.exitCode, 0);
  fat::ExpectClean(image);
  EXPECT_TRUE(FromImage(image, "SUB/X.TXT", dir_ / "copy").data == data);
}

// F runs the format program found on the tools drive with the typed
// parameters; the copy goes on onto the fresh image it made. The full
// diskette was changed at the format program's prompt, so nothing of the
// run is lost.
TEST_F(EngineRun, FormatInTheDialogueRunsTheFormatProgramAndTheCopyGoesOnOntoItsDiskette) {
  const std::string image = FloppyA(720);
  ASSERT_FALSE(image.empty());
  const std::string one = Source("SRC/ONE.DAT", 500000);
  const std::string two = Source("SRC/TWO.DAT", 500000);
  const std::string first = (dir_ / "first.img").string();
  const std::string again = "Format it all the same (Y/N)? ";

  const Result r =
      Converse({"C:\\SRC", "A:\\"},
               {{kDiskFullKeys, nullptr, "F"},
                {kFormatQuestion, nullptr, "yes\n"},
                {again, nullptr, "Y"},
                {"Z:\\FORMAT.COM ", nullptr, "A: /F:720 /V:FRESH\n"},
                {"press ENTER when ready...", [&] { fs::rename(image, first); }, "\n", true},
                {kFormatQuestion, nullptr, "\n"}});
  EXPECT_EQ(BarsShown(r.err),
            Crlf(Evaluation({"C:\\SRC"}, "A:\\", 2, 1000000) + "\n[bar]Writing A:\\ONE.DAT\n" +
                 DiskFullQuestion("A:\\TWO.DAT", "F") + kFormatQuestion +
                 "\n\aDestination disk holds files written in this run (A:\\)\n" + again +
                 "Y\b\n"
                 "\nEnter any command line parameters (to format A:\\):\n"
                 "Z:\\FORMAT.COM \n" +
                 kFormatQuestion + "\nWriting A:\\TWO.DAT\nDone copying.\n"));
  EXPECT_EQ(r.out.rfind("Insert new diskette for drive A: and press ENTER when ready...", 0), 0u)
      << r.out;
  EXPECT_NE(r.out.find("Format complete."), std::string::npos) << r.out;
  EXPECT_EQ(r.exitCode, 0);
  fat::ExpectClean(first);
  EXPECT_EQ(ImageNames(first), std::set<std::string>{"ONE.DAT"});
  EXPECT_TRUE(FromImage(first, "ONE.DAT", dir_ / "copy").data == one);
  fat::ExpectClean(image);
  EXPECT_EQ(ImageNames(image), std::set<std::string>{"TWO.DAT"});
  EXPECT_TRUE(FromImage(image, "TWO.DAT", dir_ / "copy").data == two);
  std::string out;
  EXPECT_EQ(fat::Shell("mlabel -s -i " + fat::Quote(image) + " ::", &out), 0) << out;
  EXPECT_NE(out.find("Volume label is FRESH"), std::string::npos) << out;
}

// D lists the full diskette (40 entries: a pause after the 19th entry
// line, the header counting 4 with the serial number, then after 22 more
// lines); with the diskette out it asks for formatting; the new diskette,
// whose boot record says NO NAME and which has no label entry, is listed
// under that name.
TEST_F(EngineRun, ListingInTheDialogueShowsTheDestinationPageByPageAndThenTheNewDiskette) {
  const std::string image = (dir_ / "a.img").string();
  fat::MakeImage(image, 720, "-i 1234ABCD");
  env_["FRX_DRIVE_A"] = image;
  std::string listing = ListingHead("NO NAME", "1234-ABCD", "A:\\");
  std::string writing;  // the status lines, six names to a line
  for (int i = 1; i <= 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d.TXT", i);
    writing += (i == 1       ? "Writing "
                : i % 6 == 1 ? "\nWriting "
                             : ", ") +
               std::string("A:\\") + name;
    Source(std::string("SRC/") + name, 100);
    listing += ListingLine(name, 100);
    if (i == 19) listing += kPauseKeys + "\n\n(continuing A:\\)\n";
  }
  listing += "       40 file(s)      4000 bytes\n" + kPauseKeys + "\n\n(continuing A:\\)\n" +
             std::string(17, ' ') + "    689152 bytes free\n\n";
  const std::string big = Source("SRC/ZBIG.DAT", 700000);
  const std::string first = (dir_ / "first.img").string();

  const Result r =
      Converse({"C:\\SRC", "A:\\"},
               {{kDiskFullKeys, nullptr, "D"},
                {kPauseKeys, nullptr, " "},
                {kPauseKeys, nullptr, "x"},
                {kDiskFullKeys, [&] { ChangeDiskette(first, 0); }, "D"},
                {kDiskFullKeys, [&] { fat::MakeImage(image, 720, "-i 00C0FFEE"); }, "D"},
                {kDiskFullKeys, nullptr, "Y"}});
  const std::string question =
      "The destination is removeable, is a new disk available (?/Y/N/F/D)? ";
  EXPECT_EQ(BarsShown(r.err),
            Crlf(Evaluation({"C:\\SRC"}, "A:\\", 41, 704000, "/\b-\b\\\b|\b/\b") + "\n[bar]" +
                 writing + "\n" + DiskFullQuestion("A:\\ZBIG.DAT", "D") + listing + question +
                 "D\b\n" + "\nInvalid disk in drive. Try formatting it!\n\n" + question + "D\b\n" +
                 ListingHead("NO NAME", "00C0-FFEE", "A:\\") + "File not found\n" + question +
                 "Y\b\n" + "\nWriting A:\\ZBIG.DAT\nDone copying.\n"));
  EXPECT_EQ(r.exitCode, 0);
  fat::ExpectClean(first);
  EXPECT_EQ(ImageNames(first).size(), 40u);
  fat::ExpectClean(image);
  EXPECT_EQ(ImageNames(image), std::set<std::string>{"ZBIG.DAT"});
  EXPECT_TRUE(FromImage(image, "ZBIG.DAT", dir_ / "copy").data == big);
}

// A fill into a subdirectory on 360 KB diskettes changed by hand: the
// directory grows by a cluster for every 32 entries, so the first diskette
// takes 174 files of two clusters and the 6 clusters of their directory
// (354 in all), and the disk-full question asks for the next diskette,
// which takes the rest; no write fails, both diskettes are clean.
TEST_F(EngineRun, AFillIntoASubdirectoryThatMustGrowAsksForTheNextDiskette) {
  const std::string image = FloppyA(360);
  ASSERT_FALSE(image.empty());
  std::map<std::string, std::string> data;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "F" + std::to_string(i) + ".DAT";
    data["SUB/" + name] = Source("SMALL/" + name, 1500);
  }
  const std::string first = (dir_ / "first.img").string();
  const Result r = Converse({"C:\\SMALL", "A:\\SUB", "/F", "/AMD"},
                            {{kDiskFullKeys, [&] { ChangeDiskette(first, 360); }, "Y"}});
  EXPECT_EQ(r.exitCode, 0) << r.err.substr(r.err.size() - std::min<size_t>(r.err.size(), 2000));
  EXPECT_EQ(r.err.find("Fatal Error"), std::string::npos);
  EXPECT_NE(r.err.find("Insufficient disk space (A:\\SUB)"), std::string::npos);
  std::set<std::string> names;
  for (const std::string& disk : {first, image}) {
    fat::ExpectClean(disk);
    for (const std::string& name : ImageNames(disk))
      if (name.back() != '/') names.insert(name);
  }
  EXPECT_EQ(ImageNames(first).size(), 175u);  // SUB/ and its 174 files
  std::set<std::string> wanted;
  for (const auto& [name, bytes] : data) wanted.insert(name);
  EXPECT_EQ(names, wanted);
  EXPECT_EQ(FromImage(image, "SUB/F99.DAT", dir_ / "copy").data, data["SUB/F99.DAT"]);
}

// C with S: the source diskette's label goes into the destination's
// directory and boot record.
TEST_F(EngineRun, LabelCommandGivesTheDestinationTheSourceLabel) {
  const std::string image = FloppyA(1440);
  ASSERT_FALSE(image.empty());
  const std::string source_image = (dir_ / "b.img").string();
  fat::MakeImage(source_image, 1440, "-n SRCLABEL");
  const std::string data = Source("SRC/ONE.DAT", 1000);
  std::string out;
  ASSERT_EQ(fat::Shell("mcopy -i " + fat::Quote(source_image) + " " +
                           fat::Quote(C("SRC/ONE.DAT").string()) + " ::ONE.DAT",
                       &out),
            0)
      << out;
  env_["FRX_DRIVE_B"] = source_image;

  const Result r = Frx({"B:\\", "A:\\", "/S", "/C"});
  EXPECT_EQ(BarsShown(r.err), Crlf(Evaluation({"B:\\"}, "A:\\", 1, 1000) +
                                   "\n[bar]Writing A:\\ONE.DAT\nDone copying.\n"));
  EXPECT_EQ(r.exitCode, 0);
  fat::ExpectClean(image);
  EXPECT_EQ(fat::Shell("mlabel -s -i " + fat::Quote(image) + " ::", &out), 0) << out;
  EXPECT_NE(out.find("Volume label is SRCLABEL"), std::string::npos) << out;
  EXPECT_EQ(ReadFile(image).substr(0x2B, 11), "SRCLABEL   ");
  EXPECT_TRUE(FromImage(image, "ONE.DAT", dir_ / "copy").data == data);
}

// A directory drive is a fixed disk: when a file does not fit, the copy
// ends with the disk-full line and 6, without a question. The source is a
// sparse file larger than the free space of the host file system.
TEST_F(EngineRun, FullFixedDiskEndsTheCopyWithoutAQuestion) {
  struct statvfs room {};
  ASSERT_EQ(statvfs(dir_.path().c_str(), &room), 0);
  const uint64_t size = static_cast<uint64_t>(room.f_bavail) * room.f_frsize + (1ull << 30);
  const fs::path source = C("SRC/HUGE.DAT");
  fs::create_directories(source.parent_path());
  { std::ofstream(source, std::ios::binary); }
  std::error_code error;
  fs::resize_file(source, size, error);
  if (error) GTEST_SKIP() << "no sparse file of " << size << " bytes here";
  env_["FRX_MEMORY"] = "200K";

  const Result r = Frx({"C:\\SRC", "D:\\"});
  EXPECT_EQ(BarsShown(r.err), Crlf(Evaluation({"C:\\SRC"}, "D:\\", 1, 2147483647) +
                                   "\n[bar]\n\aInsufficient disk space (D:\\HUGE.DAT)\n"));
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_TRUE(TreeOf(D("")).empty());
}

// ---------------------------------------------------------------------------
// Failures leave no file behind that looks complete.

TEST_F(EngineRun, WriteProtectedDisketteIsReportedAndStaysUntouched) {
  const std::string image = FloppyA(1440);
  ASSERT_FALSE(image.empty());
  fs::permissions(image, kAllWrite, fs::perm_options::remove);
  const std::string before = ReadFile(image);
  Source("DOCS/REPORT.TXT", 70000);

  const Result r = Frx({"C:\\DOCS\\*.TXT", "A:\\", "/V"});
  EXPECT_EQ(r.err, Crlf(Evaluation({"C:\\DOCS\\*.TXT"}, "A:\\", 1, 70000) + kReading70000 +
                        "Writing A:\\REPORT.TXT\n" +
                        FatalError("Disk is write protected", "A:\\REPORT.TXT")));
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_TRUE(ReadFile(image) == before) << "the image changed";
  fat::ExpectClean(image);
  EXPECT_TRUE(ImageNames(image).empty());
}

// Input ends at the overwrite question of the second destination while the
// first holds the beginning of a file (memory held only part of it): the
// run stops with 4, the partial file is gone and the existing one is kept.
TEST_F(EngineRun, EndOfInputAtTheOverwriteQuestionLeavesNoPartialFile) {
  env_["FRX_MEMORY"] = "100K";
  Source("SRC/BIG.DAT", 100000);
  fs::create_directories(D("FIRST"));
  WriteFile(D("SECOND/BIG.DAT"), "old");

  const Result r = Frx({"C:\\SRC", "D:\\FIRST", "/MD"}, "YD:\\SECOND\r");
  EXPECT_EQ(r.err, Crlf(Evaluation({"C:\\SRC"}, "D:\\FIRST", 1, 100000) + "\n" +
                        BarRun("Reading", {"OOO       ", "OOOOOO.   "}) + kBarErased +
                        "Writing D:\\FIRST\\BIG.DAT\n"
                        "\nDo you wish to copy to another destination (Y/N)? Y\b\n"
                        "\nEnter a new destination:\nD:\\FIRST\\\r" +
                        OverwriteQuestion("D:\\SECOND\\BIG.DAT", "") + kInputEnded));
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_TRUE(TreeOf(D("FIRST")).empty());
  EXPECT_EQ(ReadFile(D("SECOND/BIG.DAT")), "old");
}

}  // namespace
}  // namespace frx::e2e
