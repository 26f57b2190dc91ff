/*
 * Checks the text, file name, path and directory helpers against tables of inputs and expected
 * results. The plain text tests call the helpers directly. Those on PathTest each get a fresh fake
 * machine: the helpers work through dos(), while volume() reaches straight into the in-memory
 * drive C: to prepare entries and to see what was created there. The directory creation tests
 * compare the volume's whole journal, so the order and number of the creations count as well as
 * the result.
 */
#include "support/text.h"

#include <gtest/gtest.h>

#include "testing/fake_machine.h"

namespace frx {
namespace {

TEST(TextOps, EdgeCases) {
  EXPECT_EQ(PadRight("AB", 4, '_'), "AB__");
  EXPECT_EQ(PadRight("ABCDE", 4, '_'), "ABCDE");
  EXPECT_EQ(PadRight("AB", 0, '_'), "AB");
  // FitRight keeps the end of a text that is too long and fills a short one on the left; a width
  // of 0 leaves the text as it is.
  EXPECT_EQ(FitRight("12345", 3, ' '), "345");
  EXPECT_EQ(FitRight("12", 4, '0'), "0012");
  EXPECT_EQ(FitRight("12345", 0, ' '), "12345");
  EXPECT_EQ(RightPart("ABC", 2), "BC");
  EXPECT_EQ(RightPart("ABC", 9), "ABC");
  EXPECT_EQ(CharString('-', 3), "---");
  EXPECT_EQ(CharString('-', 0), "");
  EXPECT_EQ(StripLeading("000120", '0'), "120");
  // A text made up only of the stripped character becomes empty; no last zero is kept.
  EXPECT_EQ(StripLeading("0000", '0'), "");
  EXPECT_EQ(StripTrailing("LABEL   ", ' '), "LABEL");
  EXPECT_EQ(StripChar("  x  ", ' '), "x");
  // Only a to z change: the byte 84h and "{", which directly follows "z" in ASCII, stay as they
  // are.
  EXPECT_EQ(UpperCase("abz\x84{AZ"), "ABZ\x84{AZ");
  EXPECT_EQ(DeleteChars("a \tb\t\t c", kBlanks), "abc");
  EXPECT_EQ(TrimLeftSet("\t a b ", kBlanks), "a b ");
  EXPECT_EQ(TrimRightSet(" a b \t", kBlanks), " a b");
  EXPECT_EQ(TrimSet(" \t \t", kBlanks), "");
  // A tab belongs to kBlanks but not to kSpace, so here it stays.
  EXPECT_EQ(TrimSet("\tx\t", kSpace), "\tx\t");
  // The lowest int is written as a difference because 2147483648 does not fit an int literal
  // before the minus applies.
  EXPECT_EQ(NumberText(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(NumberText(0), "0");
  // Positions count from 1, which leaves 0 free to mean not found; the second backslash is the 7th
  // character.
  EXPECT_EQ(LastPos("\\", "C:\\DIR\\*.*"), 7u);
  EXPECT_EQ(LastPos("\\", "NAME"), 0u);
  // Overlapping matches count: "AA" is found at 1 and at 2, and the later one wins.
  EXPECT_EQ(LastPos("AA", "AAA"), 2u);
  EXPECT_EQ(LastPos("LONGER", "AB"), 0u);
  EXPECT_TRUE(ContainsAnyChar("A*B", "?*"));
  EXPECT_FALSE(ContainsAnyChar("", "?*"));
  EXPECT_FALSE(ContainsAnyChar("AB", ""));
}

TEST(NamePattern, Canonical83Form) {
  // A star fills the rest of its part with question marks and drops what follows it in that part,
  // so "A*B" becomes "A" and seven of them. Without a star nothing is filled up, but the dot is
  // there even with no extension, and a long extension is cut to 3 characters.
  const std::pair<const char*, const char*> cases[] = {
      {"*.*", "????????.???"},
      {"A*.TXT", "A???????.TXT"},
      {"readme", "README."},
      {"A*B.T*", "A???????.T??"},
      {"x.c", "X.C"},
      {"FILE.LONGEXT", "FILE.LON"},
      {"ABCDEFGH*.*", "ABCDEFGH.???"},
      {"*", "????????."},
      {".", "."},
  };
  for (const auto& [name, pattern] : cases) EXPECT_EQ(NamePattern(name), pattern) << name;
}

TEST(NameMatches, ColumnRule) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  };
  // A question mark also accepts a missing character, so "A*.TXT" takes "A.TXT" and "*.*" takes
  // "NOEXT". A plain character needs its partner: "A.TX" fails "A.TXT". One question mark covers
  // one column, so "?.TXT" refuses "AB.TXT".
  const Case cases[] = {
      {"A.TXT", "A*.TXT", true},  {"ABCDEFGH.TXT", "*.TXT", true}, {"READ.ME", "READ", false},
      {"README", "README", true}, {"A.TXT", "?.TXT", true},        {"AB.TXT", "?.TXT", false},
      {"AB.TXT", "A*.TXT", true}, {"a.txt", "A.TXT", true},        {"A.TXT", "a.t?t", true},
      {"A.TX", "A.TXT", false},   {"A.TXT", "A.TX?", true},        {"ANYTHING.DOC", "*.*", true},
      {"NOEXT", "*.*", true},     {"B.TXT", "A*.TXT", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NameMatches(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
}

TEST(DirTexts, WithAndWithoutSlash) {
  const std::pair<const char*, const char*> with[] = {
      {"", ""},
      {"   ", ""},
      {"c:", "C:\\"},
      {"\\", "\\"},
      {" c:\\dir ", "C:\\DIR\\"},
      {"C:\\DIR\\", "C:\\DIR\\"},
  };
  for (const auto& [text, expected] : with) EXPECT_EQ(DirWithSlash(text), expected) << text;
  // The result holds at most 67 characters: a text of that length comes back without a backslash,
  // and one of 69 loses its last two characters.
  std::string full(67, 'A');
  EXPECT_EQ(DirWithSlash(full), full);  // no room for the backslash
  EXPECT_EQ(DirWithSlash(full + "BC"), full);

  // A root keeps its backslash, since "C:" alone would mean the current directory of the drive.
  // Only one backslash is taken off, so two at the end leave one.
  const std::pair<const char*, const char*> without[] = {
      {"C:\\DIR\\", "C:\\DIR"},   {"C:\\", "C:\\"}, {"\\", "\\"},
      {" a:\\x\\\\ ", "A:\\X\\"}, {"DIR", "DIR"},
  };
  for (const auto& [text, expected] : without) EXPECT_EQ(DirWithoutSlash(text), expected) << text;
}

// A machine with C: as the current drive at C:\WORK, where C:\WORK\SUB
// exists and C:\FILE.TXT is a file.
class PathTest : public ::testing::Test {
 protected:
  PathTest() : fake(WithDriveA()) {
    volume().AddDir("WORK\\SUB");
    volume().AddFile("FILE.TXT", "data");
    // Relative paths in the tests below start from here: "sub" means C:\WORK\SUB.
    fake.dos.SetCurrent('C', {"WORK"});
    // Tests compare the whole journal, so it must start empty.
    volume().ClearJournal();
  }
  static testing::FakeSetup WithDriveA() {
    testing::FakeSetup setup;
    setup.driveA = true;
    return setup;
  }
  testing::MemoryVolume& volume() {
    // The cast holds because FakeMachine mounts a MemoryVolume as C:.
    return *static_cast<testing::MemoryVolume*>(fake.dos.VolumeAt('C'));
  }
  platform::Dos& dos() { return fake.dos; }
  testing::FakeMachine fake;
};

TEST_F(PathTest, FullPathResolvesAgainstTheCurrentDirectory) {
  // Going up from the root stays at the root, forward slashes count as backslashes, and a drive
  // that is no letter gives an empty path.
  const std::pair<const char*, const char*> cases[] = {
      {"sub", "C:\\WORK\\SUB"},
      {"..\\x\\", "C:\\X\\"},
      {"c:\\a\\.\\b\\..\\c", "C:\\A\\C"},
      {"\\..\\..", "C:\\"},
      {"C:", "C:\\WORK"},
      {"a:name", "A:\\NAME"},
      {"c:/work/sub", "C:\\WORK\\SUB"},
      {"1:\\X", ""},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(FullPath(dos(), path), expected) << path;
}

TEST_F(PathTest, FileExistsCountsAnyEntry) {
  EXPECT_TRUE(FileExists(dos(), "C:\\FILE.TXT"));
  EXPECT_TRUE(FileExists(dos(), "C:\\WORK"));
  EXPECT_FALSE(FileExists(dos(), "C:\\NONE.TXT"));
}

TEST_F(PathTest, DirExists) {
  // "S?B" and "SU*" would match the existing SUB as patterns, yet a path with wildcards must not
  // count as a directory.
  const std::pair<const char*, bool> cases[] = {
      {"C:\\WORK\\SUB", true},
      {"SUB", true},
      {"C:\\WORK\\SUB\\", true},
      {"C:\\", true},
      {"A:\\", true},
      {"C:\\FILE.TXT", false},
      {"C:\\NONE", false},
      {"C:\\WORK\\S?B", false},
      {"C:\\WORK\\SU*", false},
      {"SUB;", false},
      {"Q:\\", false},
      {"Q:\\DIR", false},
  };
  for (const auto& [path, exists] : cases) EXPECT_EQ(DirExists(dos(), path), exists) << path;
  // Drives count from 0 for A:, so 2 is C:; asking about A: and Q: must not leave another drive
  // current.
  EXPECT_EQ(dos().GetCurrentDrive(), 2);  // still C:
}

TEST_F(PathTest, DriveSelectableRestoresTheCurrentDrive) {
  EXPECT_TRUE(DriveSelectable(dos(), 'A'));
  EXPECT_EQ(dos().GetCurrentDrive(), 2);
  EXPECT_FALSE(DriveSelectable(dos(), 'Q'));
  EXPECT_EQ(dos().GetCurrentDrive(), 2);
}

TEST_F(PathTest, MakeDirPathCreatesMissingLevelsFromTheRoot) {
  EXPECT_EQ(MakeDirPath(dos(), "c:\\work\\sub\\b\\c"), 0);
  // WORK and SUB exist already, so just the two missing levels are made, parent first.
  EXPECT_EQ(volume().Journal(),
            (std::vector<std::string>{"mkdir WORK\\SUB\\B", "mkdir WORK\\SUB\\B\\C"}));
  EXPECT_TRUE(volume().IsDirectory("WORK\\SUB\\B\\C"));
  volume().ClearJournal();
  EXPECT_EQ(MakeDirPath(dos(), "new\\"), 0);  // relative to C:\WORK
  EXPECT_EQ(volume().Journal(), std::vector<std::string>{"mkdir WORK\\NEW"});
}

TEST_F(PathTest, MakeDirPathStopsAtTheFirstFailure) {
  // C:\FILE.TXT is a file, so C:\FILE.TXT\B cannot be made under it.
  EXPECT_NE(MakeDirPath(dos(), "C:\\FILE.TXT\\B\\C"), 0);
  // Nothing at all may have been created, at the failing level or below it.
  EXPECT_TRUE(volume().Journal().empty());
  EXPECT_FALSE(volume().Exists("FILE.TXT\\B"));
}

TEST_F(PathTest, TrueName) { EXPECT_EQ(TrueName(dos(), "sub"), "C:\\WORK\\SUB"); }

TEST_F(PathTest, UniqueFileName) {
  volume().AddFile("TMP\\X.C", "");
  volume().AddFile("TMP\\NOEXT", "");
  volume().AddFile("TMP\\FERRY.SWP", "");
  for (char d = '0'; d <= '9'; ++d) volume().AddFile(std::string("TMP\\FERRY.SW") + d, "");
  volume().AddFile("TMP\\Y", "");
  volume().AddFile("TMP\\Y.___", "");
  // A free name comes back unchanged. A taken one first has its extension filled up to three
  // characters with underscores; if that is taken too, a number replaces the extension's end. For
  // FERRY.SWP, SW0 to SW9 are in use, so 10 takes two places and gives S10.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\TMP\\FREE.TXT", "C:\\TMP\\FREE.TXT"}, {"C:\\TMP\\X.C", "C:\\TMP\\X.C__"},
      {"C:\\TMP\\NOEXT", "C:\\TMP\\NOEXT.___"},   {"C:\\TMP\\FERRY.SWP", "C:\\TMP\\FERRY.S10"},
      {"C:\\TMP\\Y", "C:\\TMP\\Y.__0"},
  };
  for (const auto& [path, expected] : cases)
    EXPECT_EQ(UniqueFileName(dos(), path), expected) << path;
}

TEST_F(PathTest, UniqueFileNameGivesUpWhenEveryNumberIsTaken) {
  volume().AddFile("FULL\\Z.___", "");
  for (int n = 0; n <= 999; ++n) {
    std::string digits = std::to_string(n);
    // Underscores fill the number up to three characters: 7 gives "__7" and 42 gives "_42".
    volume().AddFile("FULL\\Z." + std::string(3 - digits.size(), '_') + digits, "");
  }
  EXPECT_EQ(UniqueFileName(dos(), "C:\\FULL\\Z"), "C:\\FULL\\Z");
}

}  // namespace
}  // namespace frx
