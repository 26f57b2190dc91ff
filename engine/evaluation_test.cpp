/*
 * Checks the parts of the evaluation that need no Engine: the selection rules, the common source
 * base and the capped total. The selection and source base tests run tables of cases through the
 * functions, and a failing case prints its label or its directories.
 */
#include "engine/evaluation.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace frx {
namespace {

SortedTextList Names(const std::vector<std::string>& texts) {
  SortedTextList list(16, 16);
  for (const std::string& text : texts) list.Insert(text);
  return list;
}

// One entry and the rules it meets. The fields are filled by position in the table, so their order
// must match the rows.
struct SelectionCase {
  const char* label;
  uint16_t include;
  uint16_t exclude;
  int32_t notBefore;
  int32_t notAfter;
  std::vector<std::string> excludeNames;
  std::vector<std::string> includeNames;
  // The test passes this through WithPlainMark first, as ScanDirectory does.
  uint8_t attribute;  // as found, before the plain-file mark
  uint32_t dateTime;
  const char* name;
  bool selected;
};

// The read-only bit (01h), the archive bit (20h) and 80h, which admits the plain-file mark: with
// 21h instead, a plain file is refused.
constexpr uint16_t kDefault = 0xA1;
// Its top bit is clear, so it stays positive when cast to int32_t for a limit.
constexpr uint32_t kDay = 0x52A60000;  // a packed date-time
const SelectionCase kSelectionCases[] = {
    {"plain file", kDefault, 0, 0, 0, {}, {}, 0x00, kDay, "A.TXT", true},
    {"read-only file", kDefault, 0, 0, 0, {}, {}, 0x01, kDay, "A.TXT", true},
    {"archive file", kDefault, 0, 0, 0, {}, {}, 0x20, kDay, "A.TXT", true},
    {"hidden file", kDefault, 0, 0, 0, {}, {}, 0x22, kDay, "A.TXT", false},
    {"system file", kDefault, 0, 0, 0, {}, {}, 0x04, kDay, "A.TXT", false},
    {"plain file without the plain mark in the mask",
     0x21,
     0,
     0,
     0,
     {},
     {},
     0x00,
     kDay,
     "A.TXT",
     false},
    {"exclude 21h: read-only and archive",
     kDefault,
     0x21,
     0,
     0,
     {},
     {},
     0x21,
     kDay,
     "A.TXT",
     false},
    {"exclude 21h: archive only", kDefault, 0x21, 0, 0, {}, {}, 0x20, kDay, "A.TXT", true},
    {"on or after: at the limit", kDefault, 0, int32_t(kDay), 0, {}, {}, 0x20, kDay, "A.TXT", true},
    {"on or after: one step before",
     kDefault,
     0,
     int32_t(kDay),
     0,
     {},
     {},
     0x20,
     kDay - 1,
     "A.TXT",
     false},
    {"on or before: at the limit",
     kDefault,
     0,
     0,
     int32_t(kDay),
     {},
     {},
     0x20,
     kDay,
     "A.TXT",
     true},
    {"on or before: one step after",
     kDefault,
     0,
     0,
     int32_t(kDay),
     {},
     {},
     0x20,
     kDay + 1,
     "A.TXT",
     false},
    {"dates compare signed: a 2044 date is before any limit",
     kDefault,
     0,
     int32_t(kDay),
     0,
     {},
     {},
     0x20,
     0x80210000,
     "A.TXT",
     false},
    {"excluded name", kDefault, 0, 0, 0, {"*.BAK"}, {}, 0x20, kDay, "OLD.BAK", false},
    {"excluded name taken back",
     kDefault,
     0,
     0,
     0,
     {"*.BAK"},
     {"KEEP.BAK"},
     0x20,
     kDay,
     "KEEP.BAK",
     true},
    {"include list alone adds nothing and takes nothing",
     kDefault,
     0,
     0,
     0,
     {},
     {"KEEP.BAK"},
     0x20,
     kDay,
     "OLD.BAK",
     true},
};

TEST(Selection, FollowsMasksDatesAndNameLists) {
  for (const SelectionCase& c : kSelectionCases) {
    // Named variables, because SelectionRules keeps references; temporary lists would be gone
    // before Selected reads them.
    SortedTextList exclude = Names(c.excludeNames), include = Names(c.includeNames);
    SelectionRules rules{c.include, c.exclude, c.notBefore, c.notAfter, exclude, include};
    EXPECT_EQ(Selected(rules, WithPlainMark(c.attribute), c.dateTime, c.name), c.selected)
        << c.label;
  }
}

// Feeds the directories in one after another, as Evaluate does with its sources. The BC and BD
// case shows that the cut falls on a backslash, not inside a name, and the X and Y case that the
// root is left when nothing else is shared.
TEST(SourceBase, IsTheCommonDirectoryOfAllSources) {
  struct Case {
    std::vector<std::string> directories;  // drive-less
    std::string base;
  } cases[] = {
      {{"\\A\\B\\"}, "\\A\\B\\"},
      {{"\\A\\B\\", "\\A\\C\\"}, "\\A\\"},
      {{"\\A\\BC\\", "\\A\\BD\\"}, "\\A\\"},
      {{"\\X\\", "\\Y\\"}, "\\"},
      {{"\\A\\B\\", "\\A\\B\\C\\"}, "\\A\\B\\"},
  };
  for (const Case& c : cases) {
    // Starts empty so that the first directory is taken whole.
    std::string base;
    for (const std::string& directory : c.directories) base = NarrowSourceBase(base, directory);
    EXPECT_EQ(base, c.base) << c.directories.size() << " " << c.directories.front();
  }
}

TEST(Totals, AreHeldAtTheLargest32BitValue) {
  const int32_t max = std::numeric_limits<int32_t>::max();
  EXPECT_EQ(AddToTotal(10, 5), 15);
  // 3 << 30 is 3221225472, above the limit of 2147483647; the LL keeps the shift itself from
  // overflowing an int.
  EXPECT_EQ(AddToTotal(0, 3LL << 30), max);  // a 3 GB file
  // A total already at the limit stays there and does not wrap to a negative number.
  EXPECT_EQ(AddToTotal(max, 1), max);
}

}  // namespace
}  // namespace frx
