/*
 * Pins down the path rules by running texts through the functions in the order a DOS call uses
 * them: a text is split into raw parts, the parts are resolved against a current directory, and
 * the result is formatted back for comparison. Pattern matching and the name rules are tested on
 * their own, without a drive or a directory. The tables stream their input into each message, so a
 * failing row can be told from its neighbours.
 */
#include "platform/dos/dos_path.h"

#include <gtest/gtest.h>

namespace frx::platform {
namespace {

// Four ".." from \A reach the root at the first and stay there for the rest, which is how
// ETC\PASSWD ends up directly below C:\.
TEST(DosPath, ResolvesAgainstTheDriveAndNeverLeavesTheRoot) {
  const struct {
    const char* text;
    VolumePath current;
    bool wildcards;
    DosError error;
    const char* resolved;  // on the parsed or current drive C
  } cases[] = {
      {"C:\\DIR\\FILE.TXT", {}, false, 0, "C:\\DIR\\FILE.TXT"},
      {"file.txt", {"DOCS"}, false, 0, "C:\\DOCS\\FILE.TXT"},
      {"c:sub/x.c", {"DOCS"}, false, 0, "C:\\DOCS\\SUB\\X.C"},
      {"\\x", {"DOCS"}, false, 0, "C:\\X"},
      {"..\\..\\..\\..\\ETC\\PASSWD", {"A"}, false, 0, "C:\\ETC\\PASSWD"},
      {"C:/a/./b/../c", {}, false, 0, "C:\\A\\C"},
      {"C:", {"DOCS"}, false, 0, "C:\\DOCS"},
      {"verylongname.text", {}, false, 0, "C:\\VERYLONG.TEX"},
      {"readme.", {}, false, 0, "C:\\README"},
      {"*.*", {}, true, 0, "C:\\*.*"},
      {"*.*", {}, false, dos_error::kFileNotFound, ""},
      {"A*\\X", {}, true, dos_error::kPathNotFound, ""},
      {"A.B.C", {}, false, dos_error::kFileNotFound, ""},
      {"A+B", {}, false, dos_error::kFileNotFound, ""},
      {".TXT", {}, false, dos_error::kFileNotFound, ""},
      {"BAD|DIR\\X", {}, false, dos_error::kPathNotFound, ""},
  };
  for (const auto& c : cases) {
    ParsedPath parsed;
    // Splitting must succeed in the rows with an error too: a bad name is found at resolution, not
    // here.
    ASSERT_TRUE(ParseDosPath(c.text, parsed)) << c.text;
    VolumePath result;
    EXPECT_EQ(ResolveParts(parsed, c.current, c.wildcards, result), c.error) << c.text;
    if (c.error == 0) {
      EXPECT_EQ(FormatDosPath('C', result), c.resolved) << c.text;
    }
  }
}

TEST(DosPath, RefusesTextsThatAreNoPath) {
  // The last two texts fail on an empty component, one between two backslashes and one before
  // SERVER.
  for (const char* text : {"", "1:\\X", "C:\\A\\\\B", "\\\\SERVER"}) {
    ParsedPath parsed;
    EXPECT_FALSE(ParseDosPath(text, parsed)) << text;
  }
  ParsedPath parsed;
  ASSERT_TRUE(ParseDosPath("d:\\dir\\", parsed));
  EXPECT_EQ(parsed.drive, 'D');
  EXPECT_TRUE(parsed.absolute);
  EXPECT_TRUE(parsed.trailingSeparator);
  // The part keeps its lower case while the drive letter does not; upper case comes with
  // resolution.
  EXPECT_EQ(parsed.parts, (std::vector<std::string>{"dir"}));
}

// "AB.TXT" fails against "?.TXT" because the pattern's second column is a blank and B is not.
TEST(DosPath, MatchesInTheColumnsOfAnEightThreeName) {
  const struct {
    const char* name;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"A.TXT", "?.TXT", true},     {"AB.TXT", "?.TXT", false},
      {"A.TXT", "A*.TXT", true},    {"ABCDEFGH.TXT", "*.TXT", true},
      {"README", "*", true},        {"README.TXT", "*", false},
      {"README.TXT", "*.*", true},  {"README", "*.*", true},
      {".", "*.*", true},           {"..", "*.*", true},
      {"..", "A*.*", false},        {"READ.ME", "READ", false},
      {"read.me", "READ.ME", true}, {"REPORT.DOC", "R?P*.D?C", true},
      {"REPORT.DOC", "*.", false},  {"LONGNA~1.TXT", "LONG*.TXT", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Matches83(c.name, c.pattern), c.matches) << c.name << " / " << c.pattern;
  }
}

TEST(DosPath, ValidatesAndExpandsNames) {
  EXPECT_TRUE(IsValid83("README.TXT", false));
  EXPECT_TRUE(IsValid83("LONGNA~1.TXT", false));
  EXPECT_FALSE(IsValid83("readme.txt", false));  // stored names are upper case
  EXPECT_FALSE(IsValid83("NINECHARS.TXT", false));
  EXPECT_FALSE(IsValid83("A.TEXT", false));
  EXPECT_FALSE(IsValid83("A B.TXT", false));
  EXPECT_FALSE(IsValid83("A?.TXT", false));
  EXPECT_TRUE(IsValid83("A?.TXT", true));
  EXPECT_EQ(ExpandPattern("*.*"), "????????.???");
  // The star fills the seven columns after A, so the B behind it is lost.
  EXPECT_EQ(ExpandPattern("A*B.T*"), "A???????.T??");
  EXPECT_EQ(ExpandPattern("README"), "README");
}

}  // namespace
}  // namespace frx::platform
