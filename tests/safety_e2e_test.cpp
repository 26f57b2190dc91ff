// End-to-end runs of the real frx binary where a copy could lose data or
// report a failure as success: a destination the user declined, one that
// cannot be made, files that a later writing phase can no longer finish,
// a piece list that fills before memory does, a damaged source, a full
// root directory and too little memory for the I/O buffer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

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
namespace fs = std::filesystem;

constexpr time_t kStamp = 1614834368;  // 4 March 2021, an even second
constexpr fs::perms kAllWrite =
    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;

std::string FatalError(const std::string& message, const std::string& context) {
  return "\n\aFatal Error: " + message + " (" + context + ")\n";
}

std::string AnotherDestination(char key) {
  return std::string("\nDo you wish to copy to another destination (Y/N)? ") + key + "\b\n";
}

// Reads a file out of an image through mtools.
std::string FromImage(const std::string& image, const std::string& name, const fs::path& host) {
  fs::remove(host);
  std::string out;
  EXPECT_EQ(fat::Shell(
                "mcopy -n -i " + fat::Quote(image) + " ::" + name + " " + fat::Quote(host.string()),
                &out),
            0)
      << out;
  return ReadFile(host);
}

// The free bytes of an image as mtools counts them.
long FreeBytes(const std::string& image) {
  std::string out;
  EXPECT_EQ(fat::Shell("mdir -i " + fat::Quote(image) + " ::", &out), 0) << out;
  const size_t end = out.rfind(" bytes free");
  std::string digits;
  for (size_t at = out.rfind('\n', end) + 1; at < end; ++at)
    if (out[at] >= '0' && out[at] <= '9') digits += out[at];
  return std::stol(digits);
}

class SafetyRun : public ::testing::Test {
 protected:
  SafetyRun() {
    for (const char* name : {"c", "d", "home"}) fs::create_directories(dir_ / name);
    env_ = BaseEnvironment(dir_);
    env_["FRX_DRIVE_C"] = (dir_ / "c").string();
    env_["FRX_DRIVE_D"] = (dir_ / "d").string();
  }

  Result Frx(const std::vector<std::string>& args, const std::string& input = "") {
    return RunProgram(FRX_BINARY, args, env_, dir_ / "c", input, 120);
  }
  Result Converse(const std::vector<std::string>& args, const std::vector<Turn>& turns) {
    return RunConversation(FRX_BINARY, args, env_, dir_ / "c", turns, 120);
  }

  fs::path C(const std::string& name) const { return dir_ / "c" / name; }
  fs::path D(const std::string& name) const { return dir_ / "d" / name; }

  std::string Source(const std::string& name, size_t size) {
    const std::string data = fat::Pattern(size, static_cast<unsigned>(name.size() * 131 + size));
    WriteFile(C(name), data);
    Stamp(C(name));
    return data;
  }

  // Dates a host file as the sources are dated.
  static void Stamp(const fs::path& path) {
    const timespec times[2] = {{kStamp, 0}, {kStamp, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  }

  // Maps drive A to a fresh image.
  std::string FloppyA(int kilobytes) {
    const std::string image = (dir_ / "a.img").string();
    fat::MakeImage(image, kilobytes);
    env_["FRX_DRIVE_A"] = image;
    return image;
  }

  // The diskette change: the image in drive A is kept as keep_as and a
  // fresh one of the size takes its place.
  void ChangeDiskette(const std::string& keep_as, int kilobytes) {
    const fs::path image = dir_ / "a.img";
    fs::rename(image, keep_as);
    fat::MakeImage(image.string(), kilobytes);
  }

  TempDir dir_;
  std::map<std::string, std::string> env_;
};

// ---------------------------------------------------------------------------
// A destination declined at the question, or refused by NMD, is not made,
// and neither are its subdirectories: the first file fails with "Path not
// found" and nothing is written.

struct DeclinedCase {
  const char* name;
  std::vector<std::string> options;
  std::string keys;
  std::string question;
};

const DeclinedCase kDeclinedCases[] = {
    {"never_make_directory", {"/NMD"}, "", ""},
    {"answer_n",
     {},
     "N",
     "\n\aDestination path does not exist (D:\\NEW\\DEEP\\)\nCreate directory (Y/N)? N\b\n"},
};

void PrintTo(const DeclinedCase& c, std::ostream* os) { *os << c.name; }

class DeclinedDestination : public SafetyRun, public ::testing::WithParamInterface<DeclinedCase> {};

TEST_P(DeclinedDestination, MakesNothingAndTheFirstFileFailsWithPathNotFound) {
  const DeclinedCase& c = GetParam();
  Source("SRC/ONE.TXT", 1000);
  Source("SRC/SUB/TWO.TXT", 500);
  std::vector<std::string> args = {"C:\\SRC", "D:\\NEW\\DEEP", "/S"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const Result r = Frx(args, c.keys);
  EXPECT_EQ(BarsShown(r.err),
            Crlf(Evaluation({"C:\\SRC"}, "D:\\NEW\\DEEP", 2, 1500) + "\n[bar]" + c.question +
                 FatalError("Path not found", "D:\\NEW\\DEEP\\SUB\\TWO.TXT")));
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_TRUE(TreeOf(dir_ / "d").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DeclinedDestination, ::testing::ValuesIn(kDeclinedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A destination that cannot be made is reported with the reason it could
// not be made, not as a missing path of its first file.
TEST_F(SafetyRun, AWriteProtectedDisketteIsNamedWhenTheDestinationCannotBeMade) {
  const std::string image = FloppyA(1440);
  fs::permissions(image, kAllWrite, fs::perm_options::remove);
  const std::string before = ReadFile(image);
  Source("SRC/ONE.BIN", 1000);
  const Result r = Frx({"C:\\SRC", "A:\\X", "/AMD"});
  EXPECT_EQ(BarsShown(r.err), Crlf(Evaluation({"C:\\SRC"}, "A:\\X", 1, 1000) + "\n[bar]" +
                                   FatalError("Disk is write protected", "A:\\X")));
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_TRUE(ReadFile(image) == before) << "the image changed";
}

// ---------------------------------------------------------------------------
// Several destinations and a file larger than memory.

// The second destination, typed in the first writing phase only, holds the
// beginning of the file when the user answers N in the last one: that
// partial file is removed and named, the run ends with 4, and a move
// erases no source.
class UnfinishedDestination : public SafetyRun, public ::testing::WithParamInterface<bool> {};

TEST_P(UnfinishedDestination, IsRemovedAndListedAsMissed) {
  const bool move = GetParam();
  env_["FRX_MEMORY"] = "100K";
  const std::string big = Source("SRC/BIG.DAT", 100000);
  fs::create_directories(D("FIRST"));
  fs::create_directories(D("SECOND"));
  std::vector<std::string> args = {"C:\\SRC", "D:\\FIRST", "/MD"};
  if (move) args.push_back("/MV");
  const Result r = Frx(args, "YD:\\SECOND\rNN");
  EXPECT_EQ(r.err,
            Crlf(Evaluation({"C:\\SRC"}, "D:\\FIRST", 1, 100000) + "\n" +
                 BarRun("Reading", {"OOO       ", "OOOOOO.   "}) + kBarErased +
                 "Writing D:\\FIRST\\BIG.DAT\n" + AnotherDestination('Y') +
                 "\nEnter a new destination:\nD:\\FIRST\\\rWriting D:\\SECOND\\BIG.DAT\n" +
                 AnotherDestination('N') + "\n" + BarRun("Reading", {"OOOOOOOOOo", "OOOOOOOOOO"}) +
                 kBarErased + "Writing D:\\FIRST\\BIG.DAT\n" + AnotherDestination('N') +
                 "\nMissed D:\\SECOND\\BIG.DAT\nDone copying.\n"));
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_TRUE(ReadFile(D("FIRST/BIG.DAT")) == big);
  EXPECT_TRUE(TreeOf(D("SECOND")).empty());
  EXPECT_TRUE(ReadFile(C("SRC/BIG.DAT")) == big);
}

INSTANTIATE_TEST_SUITE_P(CopyAndMove, UnfinishedDestination, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Move" : "Copy"; });

// A disk change on the first destination, in the writing phase that
// finishes a file larger than memory, leaves the second destination's
// beginning of that file alone: it gets the rest and arrives whole.
TEST_F(SafetyRun, ADiskChangeOnOneDestinationKeepsTheOtherDestinationsFiles) {
  env_["FRX_MEMORY"] = "100K";
  const std::string image = FloppyA(360);
  const std::string big = Source("SRC/BIG.DAT", 100000);
  const std::string small = Source("SRC/SMALL.TXT", 1000);
  // What stays free on the diskette holds BIG.DAT and not a cluster more.
  const long filler = FreeBytes(image) - 100352;
  WriteFile(dir_ / "filler", std::string(static_cast<size_t>(filler), 'f'));
  std::string out;
  ASSERT_EQ(fat::Shell("mcopy -i " + fat::Quote(image) + " " +
                           fat::Quote((dir_ / "filler").string()) + " ::FILLER",
                       &out),
            0)
      << out;
  fs::create_directories(D("SECOND"));
  const std::string first = (dir_ / "first.img").string();

  const std::string kAnother = "another destination (Y/N)? ";
  const Result r =
      Converse({"C:\\SRC", "A:\\", "/MD"},
               {{kAnother, nullptr, "YD:\\SECOND\r"},
                {kAnother, nullptr, "N"},
                {"is a new disk available (?/Y/N/F/D)? ", [&] { ChangeDiskette(first, 360); }, "Y"},
                {kAnother, nullptr, "YD:\\SECOND\r"},
                {kAnother, nullptr, "N"}});
  EXPECT_EQ(r.err.find("Fatal Error"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(Crlf("\n\aInsufficient disk space (A:\\SMALL.TXT)\n")), std::string::npos)
      << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(ReadFile(D("SECOND/BIG.DAT")) == big);
  EXPECT_EQ(ReadFile(D("SECOND/SMALL.TXT")), small);
  fat::ExpectClean(first);
  EXPECT_TRUE(FromImage(first, "BIG.DAT", dir_ / "copy") == big);
  fat::ExpectClean(image);
  EXPECT_EQ(FromImage(image, "SMALL.TXT", dir_ / "copy"), small);
}

// Two destinations on one diskette drive, and a disk change at the first
// in the writing phase that finishes a file larger than memory: the
// second destination's beginning of that file stays on the diskette taken
// out, and the file of its name on the new diskette, the user's own, is not
// taken for it. The file is named as missed and the run ends with 4. Both
// diskettes have serial number 0 and no label, so only the disk change
// tells them apart.
TEST_F(SafetyRun, ADiskChangeForgetsTheFilesBegunOnTheDiskTakenOutAtEveryDestinationOfTheDrive) {
  env_["FRX_MEMORY"] = "100K";
  const std::string image = (dir_ / "a.img").string();
  fat::MakeImage(image, 360, "-i 00000000");
  env_["FRX_DRIVE_A"] = image;
  const std::string big = Source("SRC/BIG.DAT", 100000);
  const std::string small = Source("SRC/SMALL.TXT", 1000);
  std::string out;
  ASSERT_EQ(fat::Shell("mmd -i " + fat::Quote(image) + " ::SUB", &out), 0) << out;
  // What stays free holds BIG.DAT and the two pieces the second
  // destination gets of it in the first writing phase, not SMALL.TXT.
  const long filler = FreeBytes(image) - 100352 - 65536;
  WriteFile(dir_ / "filler", std::string(static_cast<size_t>(filler), 'f'));
  ASSERT_EQ(fat::Shell("mcopy -i " + fat::Quote(image) + " " +
                           fat::Quote((dir_ / "filler").string()) + " ::FILLER",
                       &out),
            0)
      << out;
  const std::string first = (dir_ / "first.img").string();
  const std::string theirs = fat::Pattern(5000, 77);
  const auto change = [&] {
    fs::rename(image, first);
    fat::MakeImage(image, 360, "-i 00000000");
    WriteFile(dir_ / "theirs", theirs);
    std::string made;
    ASSERT_EQ(fat::Shell("mmd -i " + fat::Quote(image) + " ::SUB && mcopy -i " + fat::Quote(image) +
                             " " + fat::Quote((dir_ / "theirs").string()) + " ::SUB/BIG.DAT",
                         &made),
              0)
        << made;
  };

  const std::string kAnother = "another destination (Y/N)? ";
  const Result r =
      Converse({"C:\\SRC", "A:\\", "/MD"}, {{kAnother, nullptr, "YA:\\SUB\r"},
                                            {kAnother, nullptr, "N"},
                                            {"is a new disk available (?/Y/N/F/D)? ", change, "Y"},
                                            {kAnother, nullptr, "N"}});
  EXPECT_NE(r.err.find(Crlf("\nMissed A:\\SUB\\BIG.DAT\n")), std::string::npos) << r.err;
  EXPECT_EQ(r.exitCode, 4) << r.err;
  fat::ExpectClean(image);
  EXPECT_TRUE(FromImage(image, "SUB/BIG.DAT", dir_ / "copy") == theirs);
  EXPECT_TRUE(FromImage(image, "SMALL.TXT", dir_ / "copy") == small);
  fat::ExpectClean(first);
  EXPECT_TRUE(FromImage(first, "BIG.DAT", dir_ / "copy") == big);
}

// More pieces than the piece list holds, within the file limit: 16,379
// empty files and one of 40,000 bytes are 16,381 pieces; a full list starts
// a writing phase as full memory does, and every file arrives.
TEST_F(SafetyRun, AFullPieceListStartsAWritingPhase) {
  for (int i = 1; i <= 16379; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "E%05d.DAT", i);
    WriteFile(C(std::string("SRC/") + name), "");
  }
  const std::string big = Source("SRC/BIG.DAT", 40000);
  const Result r = Frx({"C:\\SRC", "D:\\", "/Q"});
  EXPECT_EQ(r.exitCode, 0) << r.err.substr(r.err.size() > 400 ? r.err.size() - 400 : 0);
  EXPECT_EQ(r.err.substr(r.err.size() - 15), Crlf("Done copying.\n"));
  EXPECT_EQ(TreeOf(dir_ / "d").size(), 16380u);
  EXPECT_TRUE(ReadFile(D("BIG.DAT")) == big);
}

// ---------------------------------------------------------------------------
// A source on an image whose cluster chain ends before its size is a read
// error, not a changed source.
TEST_F(SafetyRun, AShortClusterChainIsADiskReadError) {
  const std::string image = FloppyA(1440);
  WriteFile(dir_ / "x.bin", fat::Pattern(5000, 7));
  std::string out;
  ASSERT_EQ(fat::Shell("mcopy -i " + fat::Quote(image) + " " +
                           fat::Quote((dir_ / "x.bin").string()) + " ::X.BIN",
                       &out),
            0)
      << out;
  // The first cluster (2) is marked as the chain's last in both FATs.
  std::string bytes = ReadFile(image);
  for (size_t fat_start : {512u, 512u + 9 * 512u}) {
    bytes[fat_start + 3] = '\xFF';
    bytes[fat_start + 4] = static_cast<char>(bytes[fat_start + 4] | 0x0F);
  }
  WriteFile(image, bytes);
  const Result r = Frx({"A:\\X.BIN", "D:\\"});
  EXPECT_EQ(BarsShown(r.err), Crlf(Evaluation({"A:\\X.BIN"}, "D:\\", 1, 5000) + "\n[bar]" +
                                   FatalError("Disk read error", "A:\\X.BIN")));
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_TRUE(TreeOf(dir_ / "d").empty());
}

// Two files of a hostile image whose chains run together (the second's
// second cluster leads into the first's chain) are a read error, never two
// whole-looking copies.
TEST_F(SafetyRun, CrossLinkedFilesAreADiskReadError) {
  const std::string image = FloppyA(1440);
  for (const char* name : {"x.bin", "y.bin"}) {
    WriteFile(dir_ / name, fat::Pattern(5000, name[0]));
    std::string out;
    ASSERT_EQ(fat::Shell("mcopy -i " + fat::Quote(image) + " " +
                             fat::Quote((dir_ / name).string()) + " ::",
                         &out),
              0)
        << out;
  }
  // Y.BIN takes clusters 12-21; cluster 13 (odd: the high 12 bits of the
  // word at 19) now leads to cluster 4 of X.BIN (2-11), in both FATs.
  std::string bytes = ReadFile(image);
  for (size_t fat_start : {512u, 512u + 9 * 512u}) {
    bytes[fat_start + 19] = static_cast<char>((bytes[fat_start + 19] & 0x0F) | 0x40);
    bytes[fat_start + 20] = 0;
  }
  WriteFile(image, bytes);
  const Result r = Frx({"A:\\*.BIN", "D:\\"});
  EXPECT_EQ(BarsShown(r.err), Crlf(Evaluation({"A:\\*.BIN"}, "D:\\", 2, 10000) + "\n[bar]" +
                                   FatalError("Disk read error", "A:\\X.BIN")));
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_TRUE(TreeOf(dir_ / "d").empty());
}

// Entries of a hostile image whose names DOS could not hold ("\", "/",
// ":" inside) arrive under their aliases, inside the destination: no such
// name reaches a host path.
TEST_F(SafetyRun, HostileNamesArriveUnderTheirAliasesInsideTheDestination) {
  const std::string image = FloppyA(1440);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"EVIL.TXT", "evil"}, {"AB.TXT", "ab"}, {"SUB/INNER.TXT", "inner"}};
  std::string out;
  ASSERT_EQ(fat::Shell("mmd -i " + fat::Quote(image) + " ::SUB", &out), 0) << out;
  for (const auto& [name, bytes] : files) {
    WriteFile(dir_ / "put", bytes);
    ASSERT_EQ(fat::Shell("mcopy -i " + fat::Quote(image) + " " +
                             fat::Quote((dir_ / "put").string()) + " ::" + name,
                         &out),
              0)
        << out;
  }
  fs::remove(dir_ / "put");
  std::string bytes = ReadFile(image);
  const std::vector<std::pair<std::string, std::string>> renames = {{"EVIL    TXT", "..\\EVIL TXT"},
                                                                    {"AB      TXT", "A:B     TXT"},
                                                                    {"SUB        ", "S/UB       "}};
  for (const auto& [from, to] : renames) {
    const size_t at = bytes.find(from, 19 * 512);
    ASSERT_NE(at, std::string::npos) << from;
    bytes.replace(at, 11, to);
  }
  WriteFile(image, bytes);
  const fs::path top = dir_.path();
  const std::set<std::string> before = TreeOf(top);
  const Result r = Frx({"A:\\*.*", "D:\\", "/S"});
  EXPECT_EQ(BarsShown(r.err),
            Crlf(Evaluation({"A:\\*.*"}, "D:\\", 3, 11) +
                 "\n[bar]Writing D:\\S_UB~1\\INNER.TXT, D:\\___EVI~2.TXT, D:\\A_B~3.TXT\n"
                 "Done copying.\n"));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(TreeOf(dir_ / "d"),
            (std::set<std::string>{"A_B~3.TXT", "S_UB~1/", "S_UB~1/INNER.TXT", "___EVI~2.TXT"}));
  EXPECT_EQ(ReadFile(D("___EVI~2.TXT")), "evil");
  EXPECT_EQ(ReadFile(D("S_UB~1/INNER.TXT")), "inner");
  std::set<std::string> beside = TreeOf(top);
  for (const std::string& name : TreeOf(dir_ / "d")) beside.erase("d/" + name);
  for (const std::string& name : TreeOf(dir_ / "home")) beside.erase("home/" + name);
  EXPECT_EQ(beside, before) << "written outside the destination";
}

// ---------------------------------------------------------------------------
// A diskette's root directory holds 224 entries: a file that would need
// one more goes to the next diskette, in the fill pass and in a plain
// copy alike.
class FullRoot : public SafetyRun, public ::testing::WithParamInterface<bool> {};

TEST_P(FullRoot, SendsTheNextFileToTheNextDiskette) {
  const bool fill = GetParam();
  const std::string image = FloppyA(1440);
  std::map<std::string, std::string> files;
  for (int i = 1; i <= 230; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.DAT", i);
    files[name] = Source(std::string("SRC/") + name, 100);
  }
  const std::string first = (dir_ / "first.img").string();
  std::vector<std::string> args = {"C:\\SRC", "A:\\", "/Q"};
  if (fill) args.push_back("/F");
  const Result r = Converse(
      args, {{"is a new disk available (?/Y/N/F/D)? ", [&] { ChangeDiskette(first, 1440); }, "Y"}});
  const std::string what = fill ? "A:\\" : "A:\\F225.DAT";
  EXPECT_NE(r.err.find(Crlf("\n\aInsufficient disk space (" + what + ")\n")), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Fatal Error"), std::string::npos) << r.err;
  EXPECT_EQ(r.exitCode, 0);
  fat::ExpectClean(first);
  fat::ExpectClean(image);
  std::set<std::string> on_first, on_second;
  for (const auto& [name, data] : files) (name <= "F224.DAT" ? on_first : on_second).insert(name);
  EXPECT_EQ(fat::ImageNames(first), on_first);
  EXPECT_EQ(fat::ImageNames(image), on_second);
  EXPECT_EQ(FromImage(image, "F230.DAT", dir_ / "copy"), files["F230.DAT"]);
}

INSTANTIATE_TEST_SUITE_P(FillAndPlain, FullRoot, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Fill" : "Plain"; });

// ---------------------------------------------------------------------------
// With verification, memory for the verify buffer and not for the I/O
// buffer as well: the file that cannot be read is named, as when the
// memory for its piece is missing.
class VerifyMemory : public SafetyRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(VerifyMemory, NamesTheFileThatCannotBeRead) {
  env_["FRX_MEMORY"] = GetParam();
  Source("SRC/BIG.DAT", 40000);
  const Result r = Frx({"C:\\SRC", "D:\\", "/V"});
  EXPECT_EQ(r.err, Crlf(Evaluation({"C:\\SRC"}, "D:\\", 1, 40000) + "\n" + Bar("Reading") +
                        kBarErased + FatalError("Insufficient memory", "C:\\SRC\\BIG.DAT")));
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_TRUE(TreeOf(dir_ / "d").empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, VerifyMemory, ::testing::Values("40K", "50K", "66K"));

// ---------------------------------------------------------------------------
// A file is never copied or moved onto itself, whatever names reach it:
// it is left whole with a message naming it, a move erases nothing, and
// the run ends with 4.

struct SameFileCase {
  const char* name;
  std::string driveD;  // what drive D: maps, below the test's directory
  std::string image;   // "image": the file is on an image in drive A:
  std::vector<std::string> args;
  std::string keys;
  std::string refused;  // the destination named in the message
};

const SameFileCase kSameFileCases[] = {
    {"same_directory_typed_twice", "d", "", {"C:\\A\\X.TXT", "C:\\A\\", "/OV"}, "", "C:\\A\\X.TXT"},
    {"all_into_its_own_directory_with_update",
     "d",
     "",
     {"C:\\A\\*.*", "C:\\A", "/UP", "/MV", "/MD"},
     "N",
     "C:\\A\\X.TXT"},
    {"all_into_its_own_directory_answering_y",
     "d",
     "",
     {"C:\\A\\*.*", "C:\\A"},
     "Y",
     "C:\\A\\X.TXT"},
    {"two_letters_over_one_directory",
     "c",
     "",
     {"C:\\A\\X.TXT", "D:\\A", "/OV", "/MV"},
     "",
     "D:\\A\\X.TXT"},
    {"a_letter_over_a_subdirectory",
     "c/A",
     "",
     {"C:\\A\\X.TXT", "D:\\", "/OV", "/MV"},
     "",
     "D:\\X.TXT"},
    {"a_link_inside_the_drive",
     "d",
     "",
     {"C:\\LINK\\X.TXT", "C:\\A", "/OV", "/MV"},
     "",
     "C:\\A\\X.TXT"},
    {"a_rename_move_onto_itself", "d", "", {"C:\\A\\X.TXT", "C:\\A", "/MV"}, "", "C:\\A\\X.TXT"},
    // Several destinations make a move copy and erase, here on an image.
    {"a_move_into_its_own_directory_of_an_image",
     "d",
     "image",
     {"A:\\X.TXT", "A:\\", "/OV", "/MV", "/MD"},
     "N",
     "A:\\X.TXT"},
};

void PrintTo(const SameFileCase& c, std::ostream* os) { *os << c.name; }

class SameFileRun : public SafetyRun, public ::testing::WithParamInterface<SameFileCase> {};

TEST_P(SameFileRun, IsLeftWholeWithAMessage) {
  const SameFileCase& c = GetParam();
  const std::string data = Source("A/X.TXT", 70000);
  fs::create_directory_symlink(dir_ / "c" / "A", C("LINK"));
  env_["FRX_DRIVE_D"] = (dir_ / c.driveD).string();
  std::string image;
  if (!c.image.empty()) {
    image = FloppyA(1440);
    WriteFile(dir_ / "x.txt", data);
    std::string out;
    ASSERT_EQ(fat::Shell("mcopy -m -i " + fat::Quote(image) + " " +
                             fat::Quote((dir_ / "x.txt").string()) + " ::X.TXT",
                         &out),
              0)
        << out;
  }
  const Result r = Frx(c.args, c.keys);
  EXPECT_NE(r.err.find(Crlf("\n\aFile cannot be copied onto itself (" + c.refused + ")\n")),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Overwrite destination"), std::string::npos) << r.err;
  EXPECT_EQ(r.exitCode, 4);
  if (image.empty()) {
    EXPECT_TRUE(ReadFile(C("A/X.TXT")) == data);
  } else {
    fat::ExpectClean(image);
    EXPECT_TRUE(FromImage(image, "X.TXT", dir_ / "copy") == data);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, SameFileRun, ::testing::ValuesIn(kSameFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A source whose tree is too deep stops the run before anything is
// written, also when a later source is fine.
TEST_F(SafetyRun, ASourceThatFailsStopsTheRunWhereverItStands) {
  Source("A/ONE.TXT", 100);
  std::string deep = "B";
  for (int level = 2; level <= 17; ++level) deep += "/L" + std::to_string(level);
  Source(deep + "/F.TXT", 100);
  Source("C/TWO.TXT", 100);
  const Result r = Frx({"C:\\A\\*.*", "C:\\B", "C:\\C\\NONE.*", "D:\\", "/S"});
  EXPECT_NE(r.err.find("Fatal Error: Directory tree deeper than 16 levels"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Writing"), std::string::npos) << r.err;
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_TRUE(TreeOf(dir_ / "d").empty());
}

// ---------------------------------------------------------------------------
// Two sources of a move reach one destination name: only the source whose
// data (or up-to-date stand-in) the destination holds at the end is
// erased; the other is kept and named as missed.

struct TwoMovesCase {
  const char* name;
  std::string destination;
  std::string option;
  bool holdsSecond;  // the destination ends with B's data, else with A's
};

const TwoMovesCase kTwoMovesCases[] = {
    {"overwrite_onto_another_drive", "D:\\", "/OV", true},
    {"update_onto_another_drive", "D:\\", "/UP", false},
    {"rename_on_one_drive", "C:\\D", "/OV", false},
};

void PrintTo(const TwoMovesCase& c, std::ostream* os) { *os << c.name; }

class TwoMovesIntoOneName : public SafetyRun, public ::testing::WithParamInterface<TwoMovesCase> {};

TEST_P(TwoMovesIntoOneName, EraseOnlyTheSourceTheDestinationHolds) {
  const TwoMovesCase& c = GetParam();
  const std::string a = Source("A/X.TXT", 300);
  const std::string b = Source("B/X.TXT", 400);
  fs::create_directories(C("D"));
  const Result r = Frx({"C:\\A\\X.TXT", "C:\\B\\X.TXT", c.destination, c.option, "/MV"});
  const fs::path copy = c.destination == "D:\\" ? D("X.TXT") : C("D/X.TXT");
  EXPECT_TRUE(ReadFile(copy) == (c.holdsSecond ? b : a));
  const std::string kept = c.holdsSecond ? "A" : "B";
  EXPECT_TRUE(ReadFile(C(kept + "/X.TXT")) == (c.holdsSecond ? a : b));
  EXPECT_FALSE(fs::exists(C((c.holdsSecond ? "B" : "A") + std::string("/X.TXT"))));
  EXPECT_NE(r.err.find("Missed C:\\" + kept + "\\X.TXT"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoMovesIntoOneName, ::testing::ValuesIn(kTwoMovesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A source that changed while the run waited is not taken for the file that
// was evaluated: when it is opened again for the rest of its data (after a
// writing phase, here at the W pause), and when its move is about to erase it.

TEST_F(SafetyRun, ASourceChangedBeforeItsReopeningIsNotCopied) {
  env_["FRX_MEMORY"] = "100K";
  Source("SRC/BIG.DAT", 100000);
  const Result r =
      Converse({"C:\\SRC", "D:\\", "/W", "/MV"},
               {{"begin reading files", nullptr, " "},
                {"begin writing files", nullptr, " "},
                {"continue reading files",
                 [&] { WriteFile(C("SRC/BIG.DAT"), fat::Pattern(100000, 99)); }, " "}});
  EXPECT_NE(r.err.find(
                Crlf(FatalError("Source file changed since it was evaluated", "C:\\SRC\\BIG.DAT"))),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_TRUE(ReadFile(C("SRC/BIG.DAT")) == fat::Pattern(100000, 99));
  EXPECT_TRUE(TreeOf(dir_ / "d").empty());
}

// The same when the file put in its place keeps the size and date-time of
// the one evaluated: its data rewritten and its time set back (as touch -r
// does), or another file renamed over it.
struct SameLookCase {
  const char* name;
  bool renamedOver;
};

const SameLookCase kSameLookCases[] = {{"rewritten_and_time_set_back", false},
                                       {"renamed_over", true}};

void PrintTo(const SameLookCase& c, std::ostream* os) { *os << c.name; }

class SameLookingSource : public SafetyRun, public ::testing::WithParamInterface<SameLookCase> {};

TEST_P(SameLookingSource, IsNotTakenForTheOneEvaluated) {
  env_["FRX_MEMORY"] = "100K";
  const std::string big = Source("SRC/BIG.DAT", 100000);
  const std::string other = fat::Pattern(100000, 99);
  const auto replace = [&] {
    const fs::path written = GetParam().renamedOver ? C("SRC/BIG.NEW") : C("SRC/BIG.DAT");
    WriteFile(written, other);
    Stamp(written);
    if (GetParam().renamedOver) fs::rename(written, C("SRC/BIG.DAT"));
  };
  const Result r =
      Converse({"C:\\SRC", "D:\\", "/W", "/MV"}, {{"begin reading files", nullptr, " "},
                                                  {"begin writing files", nullptr, " "},
                                                  {"continue reading files", replace, " "},
                                                  {"begin writing files", nullptr, " "}});
  EXPECT_NE(r.err.find(
                Crlf(FatalError("Source file changed since it was evaluated", "C:\\SRC\\BIG.DAT"))),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_TRUE(ReadFile(C("SRC/BIG.DAT")) == other);
  EXPECT_TRUE(TreeOf(dir_ / "d").empty());
}

INSTANTIATE_TEST_SUITE_P(Forms, SameLookingSource, ::testing::ValuesIn(kSameLookCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A source changed before the erase phase is kept: rewritten, rewritten
// in place keeping its size (its date-time tells), grown in place with its
// date-time set back (the same host file, only its size tells), or
// rewritten in place keeping both (only its change time tells).
struct ErasureChange {
  const char* name;
  bool sameSize;
  bool dateSetBack;
};

const ErasureChange kErasureChanges[] = {{"rewritten", false, false},
                                         {"rewritten_keeping_its_size", true, false},
                                         {"grown_keeping_its_date", false, true},
                                         {"rewritten_keeping_its_size_and_date", true, true}};

void PrintTo(const ErasureChange& c, std::ostream* os) { *os << c.name; }

class ChangedBeforeItsErasure : public SafetyRun,
                                public ::testing::WithParamInterface<ErasureChange> {};

TEST_P(ChangedBeforeItsErasure, IsKeptAndNamed) {
  const ErasureChange& c = GetParam();
  const std::string one = Source("SRC/ONE.TXT", 1000);
  const std::string two = Source("SRC/TWO.TXT", 2000);
  const std::string changed = c.sameSize      ? fat::Pattern(2000, 5)
                              : c.dateSetBack ? two + "more"
                                              : std::string("replaced");
  const auto change = [&] {
    // Written in place: the same host file.
    if (c.sameSize || !c.dateSetBack) {
      std::ofstream(C("SRC/TWO.TXT"), std::ios::binary | std::ios::in | std::ios::out) << changed;
      if (!c.sameSize) fs::resize_file(C("SRC/TWO.TXT"), changed.size());
    } else {
      std::ofstream(C("SRC/TWO.TXT"), std::ios::binary | std::ios::app) << "more";
    }
    if (c.dateSetBack) Stamp(C("SRC/TWO.TXT"));
  };
  const Result r =
      Converse({"C:\\SRC", "D:\\", "/W", "/MV"}, {{"begin reading files", nullptr, " "},
                                                  {"begin writing files", nullptr, " "},
                                                  {"begin erasing files", change, " "}});
  EXPECT_NE(r.err.find(
                Crlf(FatalError("Source file changed since it was evaluated", "C:\\SRC\\TWO.TXT"))),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_TRUE(ReadFile(C("SRC/TWO.TXT")) == changed);
  EXPECT_FALSE(fs::exists(C("SRC/ONE.TXT")));
  EXPECT_EQ(ReadFile(D("ONE.TXT")), one);
}

INSTANTIATE_TEST_SUITE_P(Forms, ChangedBeforeItsErasure, ::testing::ValuesIn(kErasureChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// A move from a diskette erases its sources only from that diskette: another
// one put in before the erasing, holding files of the same names, sizes and
// dates, keeps them, and the first one is left as it was taken out.
TEST_F(SafetyRun, AMoveErasesOnlyFromTheDisketteItReadFrom) {
  const std::string one = Source("ONE.TXT", 1000);
  const std::string two = Source("TWO.TXT", 3000);
  const std::string image = FloppyA(1440);
  const std::string twin = (dir_ / "twin.img").string();
  fat::MakeImage(twin, 1440);
  for (const std::string& disk : {image, twin}) {
    std::string out;
    ASSERT_EQ(fat::Shell("mcopy -m -i " + fat::Quote(disk) + " " + fat::Quote(C("ONE.TXT")) + " " +
                             fat::Quote(C("TWO.TXT")) + " ::",
                         &out),
              0)
        << out;
  }
  const std::string first = (dir_ / "first.img").string();
  const Result r =
      Converse({"A:\\*.TXT", "D:\\", "/W", "/MV"}, {{"begin reading files", nullptr, " "},
                                                    {"begin writing files", nullptr, " "},
                                                    {"begin erasing files",
                                                     [&] {
                                                       fs::rename(image, first);
                                                       fs::rename(twin, image);
                                                     },
                                                     " "}});
  for (const char* name : {"A:\\ONE.TXT", "A:\\TWO.TXT"})
    EXPECT_NE(r.err.find(Crlf(FatalError("Source file changed since it was evaluated", name))),
              std::string::npos)
        << r.err;
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(ReadFile(D("ONE.TXT")), one);
  EXPECT_EQ(ReadFile(D("TWO.TXT")), two);
  EXPECT_EQ(fat::ImageNames(image), (std::set<std::string>{"ONE.TXT", "TWO.TXT"}));
  EXPECT_EQ(fat::ImageNames(first), (std::set<std::string>{"ONE.TXT", "TWO.TXT"}));
  fat::ExpectClean(image);
}

// Another file renamed over a source before the erasing, of the same size
// and date-time, is not the file that was copied: it is kept and named.
TEST_F(SafetyRun, AFileRenamedOverASourceBeforeItsErasureIsKept) {
  const std::string one = Source("SRC/ONE.TXT", 1000);
  const std::string other = fat::Pattern(1000, 7);
  const auto rename_over = [&] {
    WriteFile(C("SRC/NEW.TMP"), other);
    Stamp(C("SRC/NEW.TMP"));
    fs::rename(C("SRC/NEW.TMP"), C("SRC/ONE.TXT"));
  };
  const Result r =
      Converse({"C:\\SRC", "D:\\", "/W", "/MV"}, {{"begin reading files", nullptr, " "},
                                                  {"begin writing files", nullptr, " "},
                                                  {"begin erasing files", rename_over, " "}});
  EXPECT_NE(r.err.find(
                Crlf(FatalError("Source file changed since it was evaluated", "C:\\SRC\\ONE.TXT"))),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_TRUE(ReadFile(C("SRC/ONE.TXT")) == other);
  EXPECT_TRUE(ReadFile(D("ONE.TXT")) == one);
}

// ---------------------------------------------------------------------------
// A diskette formatted while it holds files of the run takes them with it:
// the format offer says so and asks again, and a move then keeps the
// sources of those files and lists them as missed; the rest goes on onto
// the fresh diskette. N at that question formats nothing. The full image
// moved aside at the format program's prompt (the way to change it) keeps
// its files: they arrived, and a move erases their sources.

struct FormattedCase {
  const char* name;
  char answer;  // at "Format it all the same"
  bool formatted;
  bool movedAside;  // at "Insert new diskette"
};

const FormattedCase kFormattedCases[] = {
    {"formatted_all_the_same", 'Y', true, false},
    {"kept_on_n", 'N', false, false},
    {"moved_aside_at_the_prompt", 'Y', true, true},
};

void PrintTo(const FormattedCase& c, std::ostream* os) { *os << c.name; }

class FormattedDiskette : public SafetyRun, public ::testing::WithParamInterface<FormattedCase> {};

TEST_P(FormattedDiskette, TakesItsFilesWithIt) {
  const FormattedCase& c = GetParam();
  env_["FRX_PATH"] = "Z:\\";
  const std::string one = Source("SRC/ONE.DAT", 500000);
  const std::string two = Source("SRC/TWO.DAT", 500000);
  const std::string image = FloppyA(720);
  const std::string aside = (dir_ / "full.img").string();
  const std::string question = "If you wish to format the destination enter \"YES\": NO\b\b";
  std::vector<Turn> turns = {{"(?/Y/N/F/D)? ", nullptr, "F"},
                             {question, nullptr, "YES\n"},
                             {"Format it all the same (Y/N)? ", nullptr, std::string(1, c.answer)}};
  if (c.formatted) {
    turns.push_back({"Z:\\FORMAT.COM ", nullptr, "A: /F:720\n"});
    std::function<void()> at_prompt;
    if (c.movedAside) at_prompt = [&] { fs::rename(image, aside); };
    turns.push_back({"press ENTER when ready...", at_prompt, "\n", true});
    turns.push_back({question, nullptr, "\n"});
  } else {
    turns.push_back({"(?/Y/N/F/D)? ", nullptr, "N"});
  }
  const Result r = Converse({"C:\\SRC", "A:\\", "/MV"}, turns);
  const std::string warning =
      "\n\aDestination disk holds files written in this run (A:\\)\nFormat it all the same "
      "(Y/N)? " +
      std::string(1, c.answer) + "\b\n";
  EXPECT_NE(r.err.find(Crlf(question + "\n" + warning.substr(1))), std::string::npos) << r.err;
  fat::ExpectClean(image);
  if (c.movedAside) {
    EXPECT_EQ(r.err.find("Missed"), std::string::npos) << r.err;
    EXPECT_EQ(r.exitCode, 0);
    fat::ExpectClean(aside);
    EXPECT_EQ(fat::ImageNames(aside), std::set<std::string>{"ONE.DAT"});
    EXPECT_TRUE(FromImage(aside, "ONE.DAT", dir_ / "copy") == one);
    EXPECT_EQ(fat::ImageNames(image), std::set<std::string>{"TWO.DAT"});
    EXPECT_TRUE(FromImage(image, "TWO.DAT", dir_ / "copy") == two);
    EXPECT_FALSE(fs::exists(C("SRC/ONE.DAT")));
    EXPECT_FALSE(fs::exists(C("SRC/TWO.DAT")));
    return;
  }
  EXPECT_TRUE(ReadFile(C("SRC/ONE.DAT")) == one);
  if (c.formatted) {
    EXPECT_NE(r.err.find(Crlf("\nMissed A:\\ONE.DAT\n")), std::string::npos) << r.err;
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(fat::ImageNames(image), std::set<std::string>{"TWO.DAT"});
    EXPECT_TRUE(FromImage(image, "TWO.DAT", dir_ / "copy") == two);
    EXPECT_FALSE(fs::exists(C("SRC/TWO.DAT")));
  } else {
    EXPECT_EQ(r.exitCode, 6);
    EXPECT_EQ(fat::ImageNames(image), std::set<std::string>{"ONE.DAT"});
    EXPECT_TRUE(ReadFile(C("SRC/TWO.DAT")) == two);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, FormattedDiskette, ::testing::ValuesIn(kFormattedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A file larger than memory that replaces an old copy in a directory is
// closed between its writing phases; the old copy keeps its name, whole,
// until the new one is whole: replaced once the copy completes, it stays
// when the copy stops before (its source changed, the run interrupted or
// killed). What a killed run left goes with the next run there.

struct PhasedReplaceCase {
  const char* name;
  bool changeSource;  // the source is rewritten at the reading pause
  int signal;         // sent at the reading pause (0: none)
  int exitCode;
};

const PhasedReplaceCase kPhasedReplaceCases[] = {
    {"copied_whole", false, 0, 0},
    {"source_changed", true, 0, 4},
    {"interrupted", false, SIGINT, 128 + SIGINT},
    {"killed", false, SIGKILL, -SIGKILL},
};

void PrintTo(const PhasedReplaceCase& c, std::ostream* os) { *os << c.name; }

class PhasedReplace : public SafetyRun, public ::testing::WithParamInterface<PhasedReplaceCase> {};

TEST_P(PhasedReplace, TheOldCopyStaysUntilItsReplacementIsWhole) {
  const PhasedReplaceCase& c = GetParam();
  env_["FRX_MEMORY"] = "100K";
  const std::string big = Source("SRC/BIG.DAT", 100000);
  const std::string old = fat::Pattern(100000, 55);
  WriteFile(D("BIG.DAT"), old);
  std::string between;  // what the name held between the two writing phases
  Turn pause{"continue reading files",
             [&] {
               between = ReadFile(D("BIG.DAT"));
               if (c.changeSource) WriteFile(C("SRC/BIG.DAT"), fat::Pattern(100000, 99));
             },
             c.signal ? "" : " "};
  pause.signal = c.signal;
  const Result r =
      Converse({"C:\\SRC", "D:\\", "/W", "/OV"}, {{"begin reading files", nullptr, " "},
                                                  {"begin writing files", nullptr, " "},
                                                  pause,
                                                  {"begin writing files", nullptr, " "}});
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  EXPECT_TRUE(between == old) << "the old copy left its name before the new one was whole";
  const bool whole = c.exitCode == 0;
  EXPECT_TRUE(ReadFile(D("BIG.DAT")) == (whole ? big : old));
  if (c.signal != SIGKILL) {
    EXPECT_EQ(TreeOf(dir_ / "d"), std::set<std::string>{"BIG.DAT"});
  }

  const Result again = Frx({"C:\\SRC", "D:\\", "/OV"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_TRUE(ReadFile(D("BIG.DAT")) == ReadFile(C("SRC/BIG.DAT")));
  EXPECT_EQ(TreeOf(dir_ / "d"), std::set<std::string>{"BIG.DAT"});
}

INSTANTIATE_TEST_SUITE_P(Ends, PhasedReplace, ::testing::ValuesIn(kPhasedReplaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// An interrupt signal ends the run as the quit path does: the destination
// file that memory held only the beginning of is removed, no source is
// erased, the exit code is the signal's (128 + its number), and an update
// run afterwards writes the file whole.

struct InterruptCase {
  const char* name;
  int signal;
  bool image;  // onto a diskette image with verification, else a directory
};

const InterruptCase kInterruptCases[] = {
    {"int_onto_a_directory", SIGINT, false},
    {"term_onto_a_directory", SIGTERM, false},
    {"hup_onto_an_image", SIGHUP, true},
    {"int_onto_an_image", SIGINT, true},
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class Interrupted : public SafetyRun, public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(Interrupted, RemovesThePartialFileAndAnUpdateRunWritesItWhole) {
  const InterruptCase& c = GetParam();
  env_["FRX_MEMORY"] = "100K";
  const std::string big = Source("SRC/BIG.DAT", 100000);
  const std::string image = c.image ? FloppyA(1440) : "";
  const std::string destination = c.image ? "A:\\" : "D:\\";
  std::vector<std::string> args = {"C:\\SRC", destination, "/W", "/MV"};
  if (c.image) args.push_back("/V");
  Turn stop{"continue reading files", nullptr, ""};
  stop.signal = c.signal;
  const Result r = Converse(args, {{"begin reading files", nullptr, " "},
                                   {"begin writing files", nullptr, " "},
                                   stop,
                                   {"Interrupted; stopping.", nullptr, ""}});
  EXPECT_EQ(r.err.substr(r.err.size() - 26), Crlf("\nInterrupted; stopping.\n"));
  EXPECT_EQ(r.exitCode, 128 + c.signal);
  EXPECT_TRUE(ReadFile(C("SRC/BIG.DAT")) == big);
  if (c.image) {
    fat::ExpectClean(image);
    EXPECT_TRUE(fat::ImageNames(image).empty());
  } else {
    EXPECT_TRUE(TreeOf(dir_ / "d").empty());
  }

  const Result again = Frx({"C:\\SRC", destination, "/UP", "/MV"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_TRUE((c.image ? FromImage(image, "BIG.DAT", dir_ / "copy") : ReadFile(D("BIG.DAT"))) ==
              big);
  EXPECT_FALSE(fs::exists(C("SRC/BIG.DAT")));
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, ::testing::ValuesIn(kInterruptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A run with two destinations, a directory and a diskette image, that
// stops while the file larger than memory is being read again (a signal,
// or its source changed meanwhile) leaves its beginning at neither.
struct StoppedCase {
  const char* name;
  int signal;         // sent at the reading pause (0: none)
  bool changeSource;  // the source is rewritten at the reading pause
  uint16_t exitCode;
};

const StoppedCase kStoppedCases[] = {
    {"interrupted", SIGINT, false, 128 + SIGINT},
    {"source_changed", 0, true, 4},
};

void PrintTo(const StoppedCase& c, std::ostream* os) { *os << c.name; }

class StoppedMultiDestination : public SafetyRun,
                                public ::testing::WithParamInterface<StoppedCase> {};

TEST_P(StoppedMultiDestination, LeavesNoPartialFileAtAnyDestination) {
  const StoppedCase& c = GetParam();
  env_["FRX_MEMORY"] = "100K";
  const std::string big = Source("SRC/BIG.DAT", 100000);
  const std::string image = FloppyA(1440);
  fs::create_directories(D("FIRST"));
  const std::string kAnother = "another destination (Y/N)? ";
  Turn stop{"continue reading files",
            c.changeSource ? std::function<void()>(
                                 [&] { WriteFile(C("SRC/BIG.DAT"), fat::Pattern(100000, 99)); })
                           : nullptr,
            c.signal ? "" : " "};
  stop.signal = c.signal;
  const Result r =
      Converse({"C:\\SRC", "D:\\FIRST", "/W", "/MD", "/V"}, {{"begin reading files", nullptr, " "},
                                                             {"begin writing files", nullptr, " "},
                                                             {kAnother, nullptr, "YA:\\\r"},
                                                             {"begin writing files", nullptr, " "},
                                                             {kAnother, nullptr, "N"},
                                                             stop});
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  EXPECT_TRUE(TreeOf(D("FIRST")).empty());
  fat::ExpectClean(image);
  EXPECT_TRUE(fat::ImageNames(image).empty());
  if (!c.changeSource) {
    EXPECT_TRUE(ReadFile(C("SRC/BIG.DAT")) == big);
  }
}

INSTANTIATE_TEST_SUITE_P(Stops, StoppedMultiDestination, ::testing::ValuesIn(kStoppedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Another diskette put into the drive at a pause, not at the disk-change
// question, while a file larger than memory stands half written on the
// first: when that beginning can no longer be finished (the run is
// stopped, or a second destination is not typed in again), the file of
// its name on the diskette in the drive now, the user's own, is not taken
// for it and stays; also when that diskette has the first one's serial
// number (a copy of one image), so that only the file itself tells.
struct SwappedCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<Turn> turns;  // a "swap" action stands where the diskette is changed
  uint16_t exitCode;
  const char* shown;   // the end of the output
  const char* serial;  // the other diskette's serial number (the first's is 11111111)
};

const std::string kAnotherDestination = "another destination (Y/N)? ";

const std::vector<Turn> kStoppedTurns = {{"begin reading files", nullptr, " "},
                                         {"begin writing files", nullptr, " "},
                                         {"continue reading files", nullptr, "", false, SIGINT}};
const std::vector<Turn> kUnfinishableTurns = {
    {"begin reading files", nullptr, " "},     {"begin writing files", nullptr, " "},
    {kAnotherDestination, nullptr, "YA:\\\r"}, {"begin writing files", nullptr, " "},
    {kAnotherDestination, nullptr, "N"},       {"continue reading files", nullptr, " "},
    {"begin writing files", nullptr, " "},     {kAnotherDestination, nullptr, "N"}};
const char kStopped[] = "\nInterrupted; stopping.\n";
const char kUnfinishable[] = "\nMissed A:\\BIG.DAT\nDone copying.\n";

const SwappedCase kSwappedCases[] = {
    {"stopped", {"C:\\SRC", "A:\\", "/W"}, kStoppedTurns, 128 + SIGINT, kStopped, "22222222"},
    {"stopped_same_serial",
     {"C:\\SRC", "A:\\", "/W"},
     kStoppedTurns,
     128 + SIGINT,
     kStopped,
     "11111111"},
    {"unfinishable_at_a_second_destination",
     {"C:\\SRC", "D:\\", "/W", "/MD"},
     kUnfinishableTurns,
     4,
     kUnfinishable,
     "22222222"},
    {"unfinishable_same_serial",
     {"C:\\SRC", "D:\\", "/W", "/MD"},
     kUnfinishableTurns,
     4,
     kUnfinishable,
     "11111111"},
};

void PrintTo(const SwappedCase& c, std::ostream* os) { *os << c.name; }

class SwappedAtAPause : public SafetyRun, public ::testing::WithParamInterface<SwappedCase> {};

TEST_P(SwappedAtAPause, TheFileOfTheSameNameOnTheNewDisketteStays) {
  const SwappedCase& c = GetParam();
  env_["FRX_MEMORY"] = "100K";
  const std::string big = Source("SRC/BIG.DAT", 100000);
  const std::string image = (dir_ / "a.img").string();
  fat::MakeImage(image, 1440, "-i 11111111");
  env_["FRX_DRIVE_A"] = image;
  const std::string first = (dir_ / "first.img").string();
  const std::string theirs = fat::Pattern(5000, 77);
  std::vector<Turn> turns = c.turns;
  for (Turn& turn : turns) {
    if (turn.awaitText != "continue reading files") continue;
    turn.action = [&] {
      fs::rename(image, first);
      fat::MakeImage(image, 1440, std::string("-i ") + c.serial);
      WriteFile(dir_ / "theirs", theirs);
      std::string out;
      ASSERT_EQ(fat::Shell("mcopy -i " + fat::Quote(image) + " " +
                               fat::Quote((dir_ / "theirs").string()) + " ::BIG.DAT",
                           &out),
                0)
          << out;
    };
  }
  const Result r = Converse(c.args, turns);
  const std::string shown = Crlf(c.shown);
  EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), shown.size())), shown) << r.err;
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  fat::ExpectClean(image);
  EXPECT_TRUE(FromImage(image, "BIG.DAT", dir_ / "copy") == theirs);
  fat::ExpectClean(first);
  EXPECT_TRUE(ReadFile(C("SRC/BIG.DAT")) == big);
}

INSTANTIATE_TEST_SUITE_P(Cases, SwappedAtAPause, ::testing::ValuesIn(kSwappedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The later pieces of a file larger than memory go only onto the disk its
// first pieces went to: another diskette put in before the next writing
// phase, holding a longer file of that name, is left as it was.
TEST_F(SafetyRun, ALaterPieceGoesOnlyOntoTheDiskItsFileBeganOn) {
  env_["FRX_MEMORY"] = "100K";
  Source("SRC/BIG.DAT", 100000);
  const std::string image = FloppyA(1440);
  const std::string other = (dir_ / "other.img").string();
  fat::MakeImage(other, 1440);
  const std::string longer = fat::Pattern(200000, 5);
  WriteFile(dir_ / "longer", longer);
  std::string out;
  ASSERT_EQ(fat::Shell("mcopy -i " + fat::Quote(other) + " " +
                           fat::Quote((dir_ / "longer").string()) + " ::BIG.DAT",
                       &out),
            0)
      << out;
  const std::string first = (dir_ / "first.img").string();
  const Result r = Converse({"C:\\SRC", "A:\\", "/W"}, {{"begin reading files", nullptr, " "},
                                                        {"begin writing files", nullptr, " "},
                                                        {"continue reading files", nullptr, " "},
                                                        {"begin writing files",
                                                         [&] {
                                                           fs::rename(image, first);
                                                           fs::rename(other, image);
                                                         },
                                                         " "}});
  EXPECT_NE(r.err.find(Crlf(FatalError("Destination file incomplete, its first part is missing",
                                       "A:\\BIG.DAT"))),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.exitCode, 4);
  fat::ExpectClean(image);
  EXPECT_TRUE(FromImage(image, "BIG.DAT", dir_ / "copy") == longer);
  fat::ExpectClean(first);
}

// A file larger than memory that was cut short between its writing phases
// (shorter than where its next piece goes) is not finished over a gap: it
// is named as incomplete and removed. In a directory it waits for its next
// phase under its temporary, which is what is cut short here; the old copy
// it was to replace, if any, stays.
TEST_F(SafetyRun, ALaterPieceIsNotWrittenPastTheEndOfAFileCutShort) {
  for (const bool old_copy : {false, true}) {
    fs::remove_all(dir_ / "d");
    fs::create_directories(dir_ / "d");
    env_["FRX_MEMORY"] = "100K";
    const std::string big = Source("SRC/BIG.DAT", 100000);
    const std::string old = fat::Pattern(3000, 55);
    if (old_copy) WriteFile(D("BIG.DAT"), old);
    const auto cut_short = [&] {
      std::vector<fs::path> temporaries;
      for (const auto& entry : fs::directory_iterator(dir_ / "d"))
        if (entry.path().filename().string().rfind(".frx~", 0) == 0)
          temporaries.push_back(entry.path());
      ASSERT_EQ(temporaries.size(), 1u) << old_copy;
      fs::resize_file(temporaries[0], 10);
    };
    const Result r =
        Converse({"C:\\SRC", "D:\\", "/W", "/OV"}, {{"begin reading files", nullptr, " "},
                                                    {"begin writing files", nullptr, " "},
                                                    {"continue reading files", cut_short, " "},
                                                    {"begin writing files", nullptr, " "}});
    EXPECT_NE(r.err.find(Crlf(FatalError("Destination file incomplete, its first part is missing",
                                         "D:\\BIG.DAT"))),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(TreeOf(dir_ / "d"),
              old_copy ? std::set<std::string>{"BIG.DAT"} : std::set<std::string>{});
    if (old_copy) {
      EXPECT_TRUE(ReadFile(D("BIG.DAT")) == old);
    }
    EXPECT_TRUE(ReadFile(C("SRC/BIG.DAT")) == big);
  }
}

}  // namespace
}  // namespace frx::e2e
