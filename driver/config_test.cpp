/*
 * Checks the configuration reader and the macro loader against a fake machine. A test puts an INI
 * text on the drive, opens it, and compares result codes, values and the section index with what
 * that text must give. ConfigMachine keeps the machine, the DOS wrapper and one ConfigState
 * together, so what one read adds to the index serves the next. An open state refuses a second
 * open, so going through several texts takes a new or closed state for each.
 */
#include "driver/config.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/text.h"
#include "testing/fake_machine.h"
#include "testing/forwarding_dos.h"
#include "testing/memory_volume.h"

namespace frx {
namespace {

const char kPath[] = "C:\\KELPWARE.INI";

// The fake machine's DOS, recording the files opened and counting the
// handles left open.
class ConfigDos : public testing::HandleCountingDos {
 public:
  using HandleCountingDos::HandleCountingDos;
  std::vector<std::string> opened;
  platform::DosError Open(const std::string& path, uint8_t mode, uint16_t& handle) override {
    opened.push_back(path);
    return HandleCountingDos::Open(path, mode, handle);
  }
};

// A machine running C:\UTIL\FRX.EXE, with a drive D: as well, and the
// configuration state over its DOS.
struct ConfigMachine {
  explicit ConfigMachine(const std::string& kelpware = "") : fake(Setup(kelpware)) {
    fake.dos.Mount('D', std::make_unique<testing::MemoryVolume>(), false);
  }
  // Static because the constructor calls it to build fake, before any member exists. An empty
  // argument leaves KELPWARE unset, which sends LocateConfig to the root of the program's drive.
  static testing::FakeSetup Setup(const std::string& kelpware) {
    testing::FakeSetup setup;
    setup.programPath = "C:\\UTIL\\FRX.EXE";
    if (!kelpware.empty()) setup.environment["KELPWARE"] = kelpware;
    return setup;
  }
  // The order matters: dos wraps fake.dos, and the file in config works through dos. Destruction
  // runs in reverse, so the file goes while both still exist.
  testing::FakeMachine fake;
  ConfigDos dos{fake.dos};
  WordState words;
  ConfigState config;
};

class ConfigTest : public ::testing::Test {
 protected:
  void Open(const std::string& content) {
    m.fake.WriteFile(kPath, content);
    ASSERT_EQ(OpenConfig(m.config, m.dos, kPath), 0);
  }
  int16_t Read(const Text& section, const Text& variable) {
    return ReadConfigValue(m.config, section, variable, value);
  }
  // The macros as "NAME=text" joined by "|".
  std::string Macros(const std::string& content) {
    Open(content);
    LoadMacros(m.config, m.words, "FERRY");
    std::string out;
    // An empty result already stands for a list without macros, so a missing list gets a text of
    // its own.
    if (!m.config.MacroList) return "(none)";
    for (const CommandItem& macro : *m.config.MacroList) {
      if (!out.empty()) out += "|";
      out += macro.Name + "=" + macro.Data;
      EXPECT_TRUE(macro.IsCommand && macro.Quoted && macro.Enabled);
    }
    return out;
  }

  ConfigMachine m;
  Text value;
};

TEST_F(ConfigTest, LocatesTheFileAndCreatesItWhenMissing) {
  struct Case {
    const char* kelpware;
    const char* path;
  };
  // The second path is upper case and the third is absolute because LocateConfig passes the
  // directory through FullPath before it adds the file name.
  const Case cases[] = {
      {"", "C:\\KELPWARE.INI"},  // the root of C:\UTIL\FRX.EXE
      {"d:\\cfg", "D:\\CFG\\KELPWARE.INI"},
      {"CFG\\", "C:\\CFG\\KELPWARE.INI"},
  };
  for (const Case& c : cases) {
    ConfigMachine fresh(c.kelpware);
    fresh.fake.MakeDir("C:\\CFG");
    fresh.fake.MakeDir("D:\\CFG");
    EXPECT_EQ(LocateConfig(fresh.config, fresh.dos), 0) << c.kelpware;
    EXPECT_TRUE(FileExists(fresh.fake.dos, c.path)) << c.kelpware;
    EXPECT_TRUE(fresh.config.Open);
    // An empty file has no sections.
    Text found;
    EXPECT_EQ(ReadConfigValue(fresh.config, "FERRY", "CmdMacro", found), kConfigNoSection);
  }
}

TEST_F(ConfigTest, OpenTwiceAndClose) {
  Open("[FERRY]\r\nA=1\r\n");
  ASSERT_EQ(Read("FERRY", "A"), 0);
  EXPECT_EQ(OpenConfig(m.config, m.dos, "C:\\OTHER.INI"), kConfigAlreadyOpen);
  // The open flag is tested before the new path is touched; otherwise the missing file would have
  // been created.
  EXPECT_FALSE(FileExists(m.fake.dos, "C:\\OTHER.INI"));
  ASSERT_EQ(Read("FERRY", "A"), 0);
  EXPECT_EQ(value, "1");

  EXPECT_EQ(CloseConfig(m.config), 0);
  EXPECT_FALSE(m.config.Open);
  EXPECT_FALSE(m.config.Sections);
  EXPECT_EQ(m.dos.OpenHandles(), 0u);
  EXPECT_NE(Read("FERRY", "A"), 0);
  EXPECT_TRUE(value.empty());
  EXPECT_EQ(OpenConfig(m.config, m.dos, kPath), 0);
}

TEST_F(ConfigTest, SectionsAndVariables) {
  Open(
      "; settings\r\n"
      "[]\r\n"
      "[a[b]\r\n"
      "\t[ ferry ]  \r\n"
      "Name \t= some value \r\n"
      "  Indented=1\r\n" +
      std::string(41, 'L') + "=longer\r\n" + std::string(40, 'L') + "=40\r\n" +
      "[OTHER]\r\n"
      "key=2\r\n");
  ASSERT_EQ(Read(" ferry", "NAME"), 0);
  EXPECT_EQ(value, " some value ");
  ASSERT_EQ(m.config.Sections->size(), 1u);
  EXPECT_EQ((*m.config.Sections)[0].Name, "FERRY");
  // The comment line takes 12 bytes, [] takes 4 and [a[b] takes 7, line ends included, so the
  // header line begins at 23, at its leading tab. Neither bracketed line before it yields a usable
  // name.
  EXPECT_EQ((*m.config.Sections)[0].Position, 23u);
  // A name on a line is trimmed only on its right, so this one keeps its two leading blanks and
  // does not match.
  EXPECT_EQ(Read("FERRY", "Indented"), kConfigNoVariable);
  // The name asked for is cut to 40 characters, the names on the lines are not.
  ASSERT_EQ(Read("FERRY", std::string(45, 'l')), 0);
  EXPECT_EQ(value, "40");
  EXPECT_EQ(Read("FERRY", "KEY"), kConfigNoVariable);  // belongs to OTHER
  ASSERT_EQ(Read("other", "Key"), 0);
  EXPECT_EQ(value, "2");
  EXPECT_EQ(m.config.Sections->size(), 2u);  // FERRY is not indexed twice
  EXPECT_EQ(Read("A[B", "X"), kConfigNoSection);
  EXPECT_EQ(Read("", "X"), kConfigNoSection);
  EXPECT_TRUE(value.empty());
}

TEST_F(ConfigTest, TheIndexLeadsStraightToKnownLines) {
  std::string content = "[FIRST]\r\n";
  for (int i = 0; i < 20; ++i) content += "; padding line " + std::to_string(i) + "\r\n";
  uint32_t section = static_cast<uint32_t>(content.size());
  content += "[FERRY]\r\nA=1\r\n";
  uint32_t key = static_cast<uint32_t>(content.size());
  content += "B=two\r\n";
  Open(content);
  ASSERT_EQ(Read("FERRY", "B"), 0);
  const ConfigSection& record = m.config.Sections->back();
  EXPECT_EQ(record.Position, section);
  ASSERT_EQ(record.Keys.size(), 1u);
  EXPECT_EQ(record.Keys[0].Position, key);
  EXPECT_EQ(record.Keys[0].Name, "B");

  EXPECT_EQ(OpenConfig(m.config, m.dos, kPath), kConfigAlreadyOpen);
  size_t opens = m.dos.opened.size();
  // FIRST was indexed on the way to FERRY, so the search starts at its header, passes the padding
  // comments and stops at the next header.
  ASSERT_EQ(Read("FIRST", "NONE"), kConfigNoVariable);
  ASSERT_EQ(Read("FERRY", "B"), 0);  // straight from the index, file not reopened
  EXPECT_EQ(value, "two");
  ASSERT_EQ(Read("FERRY", "A"), 0);
  EXPECT_EQ(value, "1");
  EXPECT_EQ(m.dos.opened.size(), opens);
}

TEST_F(ConfigTest, AFileOfManySectionsIsIndexedOnceThrough) {
  constexpr int kSections = 200000;
  std::string content;
  for (int i = 0; i < kSections; ++i) {
    content += "[S" + std::to_string(i) + "]\r\nV=" + std::to_string(i) + "\r\n";
  }
  content += "[FERRY]\r\nCmdMacro=A /S\r\n";
  Open(content);
  ASSERT_EQ(Read("FERRY", "CmdMacro"), 0);
  EXPECT_EQ(value, "A /S");
  // The search for FERRY recorded the headers it passed, so this section is found in the index
  // without another scan from the start of the file.
  ASSERT_EQ(Read("S123456", "V"), 0);
  EXPECT_EQ(value, "123456");
  // A search for a missing section meets every header again and records
  // none of them twice.
  EXPECT_EQ(Read("NOPE", "V"), kConfigNoSection);
  ASSERT_EQ(m.config.Sections->size(), static_cast<size_t>(kSections) + 1);
  EXPECT_EQ(m.config.Sections->back().Name, "FERRY");
}

TEST_F(ConfigTest, ImproperLineInsideTheSection) {
  Open("[OTHER]\r\nno equals here\r\n[FERRY]\r\n\r\nbroken line\r\nCmdMacro=A /S\r\n");
  // The empty line is passed over, but the broken one ends the search before CmdMacro is reached.
  // The improper line under OTHER does not matter here, since the search for a header skips lines
  // that are not headers.
  EXPECT_EQ(Read("FERRY", "CmdMacro"), kConfigLineFormat);
  EXPECT_EQ(Read("OTHER", "X"), kConfigLineFormat);
}

TEST_F(ConfigTest, MacroDefinitions) {
  struct Case {
    const char* what;
    std::string content;
    const char* macros;
  };
  // ReadConfigValue finds the first CmdMacro line whatever the case of its letters. The lines
  // after it must follow directly and match the prefix exactly once blanks are removed, so
  // cmdmacro=y ends the list. A single word adds no macro but lets the list go on. With no
  // variable, or an improper line first, the list exists but is empty.
  const Case cases[] = {
      {"consecutive", "[FERRY]\r\nCmdMacro=A /S\r\nCmdMacro=B /E\r\n", "A=/S|B=/E"},
      {"empty line between", "[FERRY]\r\nCmdMacro=A /S\r\n\r\nCmdMacro=B /E\r\n", "A=/S"},
      {"lower case first", "[ferry]\r\ncmdmacro=x /Q\r\ncmdmacro=y /S\r\n", "X=/Q"},
      {"single word", "[FERRY]\r\nCmdMacro=A /S\r\nCmdMacro=ALONE\r\nCmdMacro=B /E\r\n",
       "A=/S|B=/E"},
      {"blanks in a following line", "[FERRY]\r\nCmdMacro=A /S\r\n  Cmd Macro = C  /V /Q \r\n",
       "A=/S|C=/V /Q "},
      {"header ends", "[FERRY]\r\nCmdMacro=A /S\r\n[NEXT]\r\nCmdMacro=B /E\r\n", "A=/S"},
      {"comment ends", "[FERRY]\r\nCmdMacro=A /S\r\n; B\r\nCmdMacro=B /E\r\n", "A=/S"},
      {"later in the section", "[FERRY]\r\nX=1\r\n\r\nCMDMACRO=A\t/S\r\n", "A=/S"},
      {"no variable", "[FERRY]\r\nX=1\r\n", ""},
      {"improper line", "[FERRY]\r\nbroken\r\nCmdMacro=A /S\r\n", ""},
      {"long line", "[FERRY]\r\nCmdMacro=L " + std::string(300, 'y') + "\r\nCmdMacro=B /E\r\n",
       nullptr},
  };
  for (const Case& c : cases) {
    // The state of the case before is still open and holds its macro list, and either would stop
    // the next case from loading.
    m.config = ConfigState();
    std::string macros = Macros(c.content);
    if (c.macros != nullptr) {
      EXPECT_EQ(macros, c.macros) << c.what;
    } else {
      // CmdMacro=L and its blank take 11 characters, and 244 more make 255, where the line read is
      // cut. The rest is dropped, so the definition of B still comes next.
      EXPECT_EQ(macros, "L=" + std::string(244, 'y') + "|B=/E") << c.what;
    }
  }
}

TEST_F(ConfigTest, MacrosNeedAnOpenFileAndLoadOnce) {
  LoadMacros(m.config, m.words, "FERRY");
  EXPECT_FALSE(m.config.MacroList);
  Open("[FERRY]\r\nCmdMacro=A /S\r\n");
  LoadMacros(m.config, m.words, "FERRY");
  LoadMacros(m.config, m.words, "FERRY");
  ASSERT_TRUE(m.config.MacroList);
  EXPECT_EQ(m.config.MacroList->size(), 1u);
}

// The same reader over the emulated DOS and an in-memory drive.
TEST(ConfigOnEmulatedDosTest, CreatesTheFileThenReadsWhatIsWritten) {
  testing::FakeSetup setup;
  setup.programPath = "C:\\UTIL\\FRX.EXE";
  testing::FakeMachine machine(setup);
  ConfigState config;
  ASSERT_EQ(LocateConfig(config, machine.dos), 0);
  EXPECT_TRUE(FileExists(machine.dos, "C:\\KELPWARE.INI"));
  EXPECT_EQ(CloseConfig(config), 0);

  machine.WriteFile("C:\\KELPWARE.INI",
                    "[Other]\r\nX=1\r\n[FERRY]\r\nCmdMacro=BK /S /E\r\nCmdMacro=NB /*S-\r\n");
  ASSERT_EQ(LocateConfig(config, machine.dos), 0);
  LoadMacros(config, WordState(), "FERRY");
  ASSERT_TRUE(config.MacroList);
  ASSERT_EQ(config.MacroList->size(), 2u);
  EXPECT_EQ((*config.MacroList)[1].Data, "/*S-");
  Text value;
  // Loading the macros read on to the end of the file; the index entry for OTHER, made on the way
  // to FERRY, takes this read back to the first line.
  EXPECT_EQ(ReadConfigValue(config, "OTHER", "X", value), 0);
  EXPECT_EQ(value, "1");
  EXPECT_EQ(CloseConfig(config), 0);
}

}  // namespace
}  // namespace frx
