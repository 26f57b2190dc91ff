/*
 * Runs FindFormatProgram on a fake machine whose drive C: holds a few named files and whose PATH
 * lists two directories, then compares the path it stores. One test walks a table of DOS versions
 * and file sets; the other starts with a program already set.
 */
#include "dialogue/format_search.h"

#include <gtest/gtest.h>

#include "support/dos_services.h"
#include "testing/fake_machine.h"

namespace frx {
namespace {

using testing::FakeMachine;
using testing::FakeSetup;

struct Case {
  uint16_t dosVersion;
  std::vector<std::string> files;  // on drive C:
  std::string expected;
};

// In the first row FORMAT.COM wins from the second PATH directory although SF.EXE lies in the
// first: candidates form the outer loop, directories the inner one.
TEST(FindFormatProgramTest, CandidateOrderCurrentDirectoryAndPath) {
  const Case cases[] = {
      // DOS 5 to 9 try the system formatter first...
      {0x0616, {"BIN\\SF.EXE", "DOS\\FORMAT.COM"}, "C:\\DOS\\FORMAT.COM"},
      // ...other versions last.
      {0x0400, {"BIN\\SF.EXE", "DOS\\FORMAT.COM"}, "C:\\BIN\\SF.EXE"},
      {0x0A00, {"DOS\\SFORMAT.EXE", "DOS\\FORMAT.COM"}, "C:\\DOS\\SFORMAT.EXE"},
      // The current directory comes before the search list, which is
      // searched in its order.
      {0x0616, {"FORMAT.COM", "BIN\\FORMAT.COM"}, "FORMAT.COM"},
      {0x031E, {"DOS\\PCFORM.EXE", "BIN\\PCFORM.EXE"}, "C:\\BIN\\PCFORM.EXE"},
      {0x0616, {"UTIL\\FORMAT.COM"}, ""},
  };
  for (const Case& c : cases) {
    FakeSetup setup;
    setup.trueVersion = setup.reportedVersion = c.dosVersion;
    // The empty entry must be dropped, and the closing backslash must not be doubled when a name
    // is joined on.
    setup.environment["PATH"] = "C:\\BIN;;C:\\DOS\\";
    FakeMachine fake(setup);
    for (const std::string& file : c.files) fake.driveC->AddFile(file, "");
    std::string formatProgram;
    FindFormatProgram(fake.dos, DosVersion(fake.dos), formatProgram);
    EXPECT_EQ(formatProgram, c.expected) << c.expected;
  }
}

TEST(FindFormatProgramTest, AProgramAlreadyChosenIsKept) {
  FakeMachine fake;
  // Either candidate order would find this file if the search ran.
  fake.driveC->AddFile("FORMAT.COM", "");
  std::string formatProgram = "D:\\MYFMT.EXE";
  FindFormatProgram(fake.dos, DosVersion(fake.dos), formatProgram);
  EXPECT_EQ(formatProgram, "D:\\MYFMT.EXE");
}

}  // namespace
}  // namespace frx
