/*
 * Checks TextFile against the fake machine's DOS: line ends, the end mark, overlong lines and kept
 * failures. Files puts a FileDos in front of the fake, so a test can make reads fail at a chosen
 * moment and count open handles. Each test writes its file through the fake, then reads it back
 * through the wrapper.
 */
#include "support/text_file.h"

#include <gtest/gtest.h>

#include "support/dos_services.h"
#include "testing/fake_machine.h"
#include "testing/forwarding_dos.h"

namespace frx {
namespace {

// The fake machine's DOS, counting the handles left open; its reads fail
// with readError once that is set.
class FileDos : public testing::HandleCountingDos {
 public:
  explicit FileDos(platform::Dos& inner) : HandleCountingDos(inner) {}
  platform::DosError readError = 0;
  platform::DosError Read(uint16_t handle, uint8_t* buffer, uint32_t count,
                          uint32_t& got) override {
    got = 0;
    if (readError != 0) return readError;
    return HandleCountingDos::Read(handle, buffer, count, got);
  }
};

// The order of the members matters: fake must be constructed before dos, which is initialised from
// it.
struct Files {
  testing::FakeMachine fake;
  FileDos dos{fake.dos};
};

// Eof is asked before each line, so empty lines are kept and a last line without a line end still
// counts.
std::vector<Text> ReadAll(TextFile& file) {
  std::vector<Text> lines;
  Text line;
  while (!file.Eof() && file.ReadLine(line)) lines.push_back(line);
  return lines;
}

TEST(TextFileTest, LineEndsAndEndMark) {
  struct Case {
    std::string content;
    std::vector<Text> lines;
  };
  // Read in threes, the third text arrives as A CR B, then CR LF CR, then LF C, so its second CR
  // LF pair spans two blocks.
  const Case cases[] = {
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\nB", {"A", "B"}},
      {"A\rB\r\n\r\nC", {"A", "B", "", "C"}},
      {"A\r\nB\x1A"
       "C\r\n",
       {"A", "B"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    Files files;
    files.fake.WriteFile("C:\\X", c.content);
    TextFile file(files.dos, 3);  // a tiny buffer puts line ends on its borders
    file.Assign("C:\\X");
    ASSERT_EQ(file.Reset(), 0);
    EXPECT_EQ(ReadAll(file), c.lines) << c.content;
    // Eof also answers true on a failure, so this shows that the loop stopped at a real end.
    EXPECT_EQ(file.TakeResult(), 0);
  }
}

TEST(TextFileTest, LongLineKeepsItsFirst255Characters) {
  Files files;
  files.fake.WriteFile("C:\\X", std::string(300, 'x') + "\r\nNEXT\r\n");
  TextFile file(files.dos);
  file.Assign("C:\\X");
  ASSERT_EQ(file.Reset(), 0);
  Text line;
  ASSERT_TRUE(file.ReadLine(line));
  EXPECT_EQ(line, std::string(255, 'x'));
  // 300 characters and the two of the line end make 302: the 45 characters cut from the line were
  // still consumed.
  EXPECT_EQ(TextTell(file), 302u);
  ASSERT_TRUE(file.ReadLine(line));
  EXPECT_EQ(line, "NEXT");
}

TEST(TextFileTest, FailuresAreKeptAsResultCodes) {
  Files files;
  FileDos& dos = files.dos;
  TextFile file(dos);
  file.Assign("C:\\NONE");
  EXPECT_EQ(file.Reset(), platform::dos_error::kFileNotFound);
  Text line;
  // The failed Reset left the file closed, so reading reports that instead of the earlier DOS
  // error.
  EXPECT_FALSE(file.ReadLine(line));
  EXPECT_EQ(file.TakeResult(), kFileNotOpen);
  EXPECT_EQ(file.Close(), kFileNotOpen);

  files.fake.WriteFile("C:\\X", "A\r\n");
  file.Assign("C:\\X");
  ASSERT_EQ(file.Reset(), 0);
  // Set after Reset, so that opening succeeds and the first block read is what fails.
  dos.readError = platform::dos_error::kReadFault;
  EXPECT_FALSE(file.ReadLine(line));
  EXPECT_EQ(file.TakeResult(), platform::dos_error::kReadFault);
  // Taking the code has cleared it, so a second take gives 0.
  EXPECT_EQ(file.TakeResult(), 0);
  EXPECT_EQ(file.Close(), 0);
  // The failed read must not have cost a handle: the one successful open is matched by the close
  // above.
  EXPECT_EQ(dos.OpenHandles(), 0u);
}

}  // namespace
}  // namespace frx
