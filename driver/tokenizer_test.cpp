/*
 * Checks the tokenizer from its word utilities up to the assembled command line. CommandMachine
 * builds a tokenizer over a DOS whose environment and tail a test can set, and ParseTest adds
 * switch bindings that write into that machine's options. A parse therefore has two results: the
 * remaining items, which Show turns into one string to compare, and the options changed on the
 * way, which Switches shows as letters. Tests that need no configuration or shell call
 * ParseCommandText directly; the last ones go through ParseCommandLine.
 */
#include "driver/tokenizer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "driver/config.h"
#include "testing/fake_machine.h"
#include "testing/forwarding_dos.h"

namespace frx {
namespace {

TEST(WordTest, CountPositionAndExtract) {
  WordState words;
  EXPECT_EQ(WordCount(words, ""), 0u);
  EXPECT_EQ(WordCount(words, " \t "), 0u);
  EXPECT_EQ(WordCount(words, "  a b\tc "), 3u);

  EXPECT_EQ(WordPosition(words, 1, 2, " ab cd"), 5u);
  EXPECT_EQ(WordPosition(words, 3, 1, "abcd ef"), 3u);  // inside a word: that word
  // Counting from inside "abcd" makes its rest word 1, so word 2 is "ef" at position 6. Positions
  // stay relative to the whole text, not to start.
  EXPECT_EQ(WordPosition(words, 3, 2, "abcd ef"), 6u);
  EXPECT_EQ(WordPosition(words, 9, 1, "abcd ef"), 0u);
  EXPECT_EQ(WordPosition(words, 1, 0, "abcd ef"), 0u);
  EXPECT_EQ(WordPosition(words, 1, 3, "abcd ef"), 0u);
  EXPECT_EQ(WordPosition(words, 1, 1, ""), 0u);

  EXPECT_EQ(ExtractWord(words, 2, "  one  two  "), "two");
  EXPECT_EQ(ExtractWord(words, 1, "one"), "one");
  EXPECT_EQ(ExtractWord(words, 0, "one"), "");

  words.WordDelimiters = ";";
  // No third word follows, so the extraction first runs to the end of the text, "B;", and then
  // drops the trailing delimiter.
  EXPECT_EQ(ExtractWord(words, 2, "A;B;"), "B");
  EXPECT_EQ(ExtractWord(words, 3, "A;B"), "");
  EXPECT_EQ(ExtractWord(words, 1, ";;AB;;C"), "AB");
  EXPECT_EQ(ExtractWord(words, 2, "*.EXE;*.COM"), "*.COM");
}

TEST(WordTest, AddDelimiterKeepsASetOfAtMost64) {
  WordState words;
  AddDelimiter(words, ' ');
  AddDelimiter(words, '/');
  EXPECT_EQ(words.WordDelimiters, " \t/");
  EXPECT_TRUE(IsDelimiter(words, '/'));
  // The set holds three characters here and the loop offers 93 new ones ("/" is already in). The
  // first 61 fill it to 64 and the others are dropped silently.
  for (int c = 33; c < 127; ++c) AddDelimiter(words, static_cast<char>(c));
  EXPECT_EQ(words.WordDelimiters.size(), kMaxDelimiters);
}

// The fake machine's DOS with the environment and the command tail a test
// sets, counting the handles left open.
class CommandDos : public testing::HandleCountingDos {
 public:
  using HandleCountingDos::HandleCountingDos;
  std::map<std::string, std::string> environment;
  std::string commandTail;
  // A variable that is not set reads as empty, so a test without FERRYCMD or CMDLINE simply adds
  // nothing to the command text.
  std::string GetEnvironment(const std::string& name) override {
    auto found = environment.find(name);
    return found == environment.end() ? std::string() : found->second;
  }
  std::string GetCommandTail() override { return commandTail; }
};

// The tokenizer over that DOS, for a program C:\UTIL\FRX.EXE whose parent
// has PSP 1000h.
struct CommandMachine {
  CommandMachine() : fake(Setup()) {}
  static testing::FakeSetup Setup() {
    testing::FakeSetup setup;
    setup.programPath = "C:\\UTIL\\FRX.EXE";
    return setup;
  }
  // Must be declared before dos and tokenizer: dos wraps fake.dos and tokenizer binds to
  // fake.interrupts, and members are built in the order of declaration.
  testing::FakeMachine fake;
  CommandDos dos{fake.dos};
  RunValues values;
  WordState words;
  ConfigState config;
  Tokenizer tokenizer{dos, fake.interrupts, words, config, values};
};

class ParseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The targets point into m.values.options, so a test resets the options by assigning to them
    // in place, which keeps the pointers good.
    bindings = {{"S", &m.values.options.subdirs},
                {" e ", &m.values.options.emptyDirs},  // names are compared trimmed, upper case
                {"Q", &m.values.options.quiet},
                {"V", nullptr}};
  }
  // The items as "P:name" (q when quoted) and "C:NAME" (- when disabled,
  // =data when given), joined by "|".
  std::string Parse(const Text& text) {
    // Only the items are cleared. Options set by an earlier Parse stay set until the test assigns
    // a new OptionState.
    items.clear();
    ParseCommandText(m.tokenizer, text, 1, bindings, items);
    return Show();
  }
  std::string Show() const {
    std::string out;
    for (const CommandItem& item : items) {
      if (!out.empty()) out += "|";
      out += (item.IsCommand ? "C:" : "P:") + item.Name;
      if (item.Quoted) out += "q";
      if (!item.Enabled) out += "-";
      if (!item.Data.empty()) out += "=" + item.Data;
    }
    return out;
  }
  // Puts a macro straight into the list, without LoadMacros. The name must be upper case, because
  // the command word is converted before the lookup; of two macros with one name the first counts.
  void AddMacro(const Text& name, const Text& text) {
    if (!m.config.MacroList) m.config.MacroList = std::make_unique<CommandItemList>();
    CommandItem macro;
    macro.Name = name;
    macro.Data = text;
    m.config.MacroList->push_back(macro);
  }
  // The switches as letters, upper case when on: "sEq".
  std::string Switches() const {
    const OptionState& o = m.values.options;
    return std::string(1, o.subdirs ? 'S' : 's') + (o.emptyDirs ? 'E' : 'e') +
           (o.quiet ? 'Q' : 'q');
  }

  CommandMachine m;
  SwitchBindingList bindings;
  CommandItemList items;
};

TEST_F(ParseTest, TokensAndItems) {
  struct Case {
    const char* text;
    const char* items;
    const char* switches;
  };
  // In "/D-:1.5.94" the "-" suffix rules out data, so ":1.5.94" is left as a parameter. In
  // "/D:1-5-94" the data ends at the first "-", which then introduces the command "5-94", since a
  // command word may contain "-". A lone "/" yields no token and parsing goes on behind it. An
  // empty pair of quotes or an unpaired quote marks the next plain token as quoted, hence "Bq".
  // "/-" is a command with an empty name, disabled.
  const Case cases[] = {
      {"/S-/E+", "", "sEq"},
      {"/SW:4096/Q", "C:SW=4096", "seQ"},
      {"/D-:1.5.94", "C:D-|P::1.5.94", "seq"},
      {"\"A-B.TXT\"", "P:A-B.TXTq", "seq"},
      {"A-B.TXT", "P:A|C:B.TXT", "seq"},
      {"/D:1-5-94", "C:D=1|C:5-94", "seq"},
      {"/D:\"1-5-94\"", "C:D=1-5-94", "seq"},
      {"/D: X", "C:D|P:X", "seq"},
      {"/D=/Q", "C:D", "seQ"},
      {"/sw:abc", "C:SW=abc", "seq"},
      {"/S:ignored", "", "Seq"},
      {"/V+", "C:V", "seq"},  // a binding without a target is an item
      {"/ A //Q", "P:A", "seQ"},
      {"  C:\\X\t/Q  D:\\  ", "P:C:\\X|P:D:\\", "seQ"},
      {"\"\"", "P:q", "seq"},
      {"\"\"  B", "P:Bq", "seq"},
      {"\"AB", "P:ABq", "seq"},
      {"\" /Q", "", "seQ"},
      {"A \"", "P:A|P:q", "seq"},
      {"\" \t", "P:q", "seq"},
      {"/D:\" /Q", "C:D", "seQ"},
      {"/*Q", "", "seQ"},
      {"/-", "C:-", "seq"},
  };
  for (const Case& c : cases) {
    m.values.options = OptionState();
    EXPECT_EQ(Parse(c.text), c.items) << c.text;
    EXPECT_EQ(Switches(), c.switches) << c.text;
  }
}

TEST_F(ParseTest, TheDosSwitchCharacterIntroducesCommands) {
  m.values.SwitchChar = '!';
  // ParseCommandText takes SwitchSet as it finds it; only ParseCommandLine adds the switch
  // character to it. Both values are therefore set by hand here.
  m.words.SwitchSet = "-/!";
  EXPECT_EQ(Parse("!SW:1!Q A!B"), "C:SW=1|P:A|C:B");
  EXPECT_TRUE(m.values.options.quiet);
}

TEST_F(ParseTest, MacrosReplaceCommandsAndStarReachesTheBuiltIn) {
  AddMacro("S", "/E /Q X");
  AddMacro("EMPTY", "");
  // The macro is looked up before the binding, and the "-" after S is lost: the macro text runs
  // unchanged. A macro with empty text does not count as one, so EMPTY stays a command with its
  // data.
  EXPECT_EQ(Parse("/S- /EMPTY:1"), "P:X|C:EMPTY=1");
  EXPECT_EQ(Switches(), "sEQ");
  m.values.options = OptionState();
  // "*S" matches no macro name; the star is removed only after that lookup, so the binding of S is
  // found.
  EXPECT_EQ(Parse("/*S"), "");
  EXPECT_EQ(Switches(), "Seq");
}

TEST_F(ParseTest, SelfNamingMacroStopsAtDepthEight) {
  AddMacro("LOOP", "X /LOOP");
  // The command itself is parsed at depth 1 and the macro text at depths 2 to 8, which gives seven
  // X; the text at depth 9 is ignored.
  EXPECT_EQ(Parse("/LOOP"), "P:X|P:X|P:X|P:X|P:X|P:X|P:X");
  EXPECT_EQ(Parse("/LOOP"), Parse("/loop"));
}

TEST_F(ParseTest, ResponseFiles) {
  m.fake.WriteFile("C:\\R.TXT", "  /Q  \r\n; comment /E\r\n\r\n\tA \"B C\"\r\n@C:\\S.TXT\r\n");
  m.fake.WriteFile("C:\\S.TXT", "D");
  EXPECT_EQ(Parse("@C:\\R.TXT Z"), "P:A|P:B Cq|P:D|P:Z");
  EXPECT_EQ(Switches(), "seQ");
  EXPECT_EQ(m.dos.OpenHandles(), 0u);

  EXPECT_EQ(Parse("@C:\\NONE.TXT Z"), "P:Z");
  // Quotes turn off the meaning of "@", so the name stays an ordinary parameter.
  EXPECT_EQ(Parse("\"@C:\\R.TXT\""), "P:@C:\\R.TXTq");

  // A file that names itself is read to the nesting limit, then left.
  m.fake.WriteFile("C:\\SELF.TXT", "X\r\n@C:\\SELF.TXT\r\n");
  // Lines are parsed one level deeper than the "@" that names their file, so X appears at depths 2
  // to 8. Each outer file stays open while the inner one is read, which is why the handles are
  // counted afterwards.
  EXPECT_EQ(Parse("@C:\\SELF.TXT"), "P:X|P:X|P:X|P:X|P:X|P:X|P:X");
  EXPECT_EQ(m.dos.OpenHandles(), 0u);
}

// n copies of a word, each after a blank.
std::string Copies(int n, const std::string& word) {
  std::string out;
  for (int i = 0; i < n; ++i) out += " " + word;
  return out;
}

TEST_F(ParseTest, ExpansionThatExplodesEndsAtItsBound) {
  AddMacro("SELF", "X" + Copies(80, "/SELF"));
  AddMacro("PING", Copies(16, "/PONG"));
  AddMacro("PONG", Copies(16, "/PING"));
  AddMacro("FILE", Copies(2, "@C:\\SELF.RSP"));
  m.fake.WriteFile("C:\\SELF.RSP",
                   "; itself, five times\r\n@C:\\SELF.RSP" + Copies(4, "@C:\\SELF.RSP"));
  // Every reading of this file spans a long line: reading it again and again
  // is work too.
  m.fake.WriteFile("C:\\LONG.RSP", "@C:\\LONG.RSP @C:\\LONG.RSP" + std::string(1 << 20, ' '));
  struct Case {
    const char* text;
    const char* culprit;  // the outermost expansion under way
  };
  // The culprit is the name that started the expansion, not the one being expanded at the end:
  // PING and PONG alternate, yet "/PING" is reported, and "/FILE" is named although a response
  // file does the work.
  const Case cases[] = {
      {"A /SELF", "/SELF"},
      {"/ping", "/PING"},
      {"A @C:\\SELF.RSP", "@C:\\SELF.RSP"},
      {"/FILE", "/FILE"},
      {"@C:\\LONG.RSP", "@C:\\LONG.RSP"},
  };
  for (const Case& c : cases) {
    items.clear();
    try {
      ParseCommandText(m.tokenizer, c.text, 1, bindings, items);
      ADD_FAILURE() << c.text << " gave no overflow";
    } catch (const ExpansionOverflow& overflow) {
      EXPECT_EQ(overflow.culprit, c.culprit) << c.text;
    }
    // An item is appended only after its token has been charged, so the work bound also limits the
    // number of items.
    EXPECT_LE(items.size(), kMaxExpansionWork) << c.text;
    // The exception skips the Close call in ParseResponseFile, so this checks that unwinding
    // closes the nested files.
    EXPECT_EQ(m.dos.OpenHandles(), 0u) << c.text;
  }
}

TEST_F(ParseTest, AResponseFileIsReadALineAtATimeWithinTheBound) {
  // Longer than any source list: taken whole.
  std::string names;
  for (int i = 0; i < 30000; ++i) names += "N" + std::to_string(i) + "\r\n";
  m.fake.WriteFile("C:\\NAMES.RSP", names);
  // A short line costs one unit and its single token another: 30,000 names and the "@" token make
  // 60,001, just within 65,536.
  ParseCommandText(m.tokenizer, "@C:\\NAMES.RSP", 1, bindings, items);
  ASSERT_EQ(items.size(), 30000u);
  EXPECT_EQ(items.back().Name, "N29999");

  // Many times that is not held in memory as items: the expansion ends.
  for (int i = 0; i < 70000; ++i) names += "M" + std::to_string(i) + "\r\n";
  m.fake.WriteFile("C:\\NAMES.RSP", names);
  items.clear();
  EXPECT_THROW(ParseCommandText(m.tokenizer, "@C:\\NAMES.RSP", 1, bindings, items),
               ExpansionOverflow);
  EXPECT_LT(items.size(), kMaxExpansionWork);
  EXPECT_EQ(m.dos.OpenHandles(), 0u);
}

TEST_F(ParseTest, CommandLineJoinsFerryCmdAndTheTail) {
  m.dos.environment["FERRYCMD"] = "/Q";
  m.dos.commandTail = " A: B:";
  m.values.SwitchChar = '!';
  ParseCommandLine(m.tokenizer, "FERRY", bindings, items);
  EXPECT_EQ(Show(), "P:A:|P:B:");
  EXPECT_EQ(Switches(), "seQ");
  // The set is rebuilt from "-/" and the switch character on each call, so the value it had before
  // does not matter.
  EXPECT_EQ(m.words.SwitchSet, "-/!");

  // Directly joined: a tail without its leading blank continues the word.
  items.clear();
  // "X" and "Y /S" join to "XY /S". The items are cleared first because ParseCommandLine appends
  // to the list it is given.
  m.dos.environment["FERRYCMD"] = "X";
  m.dos.commandTail = "Y /S";
  ParseCommandLine(m.tokenizer, "FERRY", bindings, items);
  EXPECT_EQ(Show(), "P:XY");
}

TEST_F(ParseTest, CommandLineUsesMacrosOfTheOpenConfiguration) {
  m.fake.WriteFile("C:\\KELPWARE.INI", "[FERRY]\r\nCmdMacro=BK /S /E\r\n");
  ASSERT_EQ(OpenConfig(m.config, m.dos, "C:\\KELPWARE.INI"), 0);
  m.dos.commandTail = " /bk A";
  ParseCommandLine(m.tokenizer, "FERRY", bindings, items);
  EXPECT_EQ(Show(), "P:A");
  EXPECT_EQ(Switches(), "SEq");
  // The macros last for one command line; the parse disposes of them at its end.
  EXPECT_FALSE(m.config.MacroList);
}

TEST_F(ParseTest, ResidentShellCommandLine) {
  struct Case {
    uint16_t answerAx;
    uint16_t answerCx;
    uint16_t query;
    const char* cmdline;
    const char* items;
  };
  // CMDLINE is used only if the shell's answer in CX equals the parent PSP, 1000h, and its first
  // word is the full program path in either case. In the first row "/" counts as a delimiter, so
  // the path ends before "/S" and the text begins there. The other rows fall back to the tail.
  const Case cases[] = {
      {0x44DD, 0x1000, 0xD44D, "c:\\util\\frx.exe/S  A  \"x y\"", "C:S|P:A|P:x yq"},
      {0x44EE, 0x1000, 0xE44D, "C:\\UTIL\\FRX.EXE LONG", "P:LONG"},
      {0x44DD, 0x2000, 0xD44D, "C:\\UTIL\\FRX.EXE LONG", "P:TAIL"},  // another shell's
      {0x44DD, 0x1000, 0xD44D, "FRX LONG", "P:TAIL"},
      {0x44DD, 0x1000, 0xD44D, "", "P:TAIL"},
  };
  for (const Case& c : cases) {
    // A new machine for each case, so that an answer set for one query does not remain for the
    // next.
    CommandMachine shell;
    shell.dos.commandTail = " TAIL";
    shell.dos.environment["CMDLINE"] = c.cmdline;
    shell.fake.interrupts.answers[c.query] = {c.answerAx, 0, c.answerCx, 0};
    CommandItemList found;
    ParseCommandLine(shell.tokenizer, "FERRY", {}, found);
    items = found;
    EXPECT_EQ(Show(), c.items) << c.cmdline;
    // The extra delimiters used to find the program path are taken back, whichever text was
    // chosen.
    EXPECT_EQ(shell.words.WordDelimiters, " \t");
  }
}

// The whole assembly over the emulated DOS: environment, tail, a response
// file on an in-memory drive.
TEST(CommandLineOnEmulatedDosTest, EnvironmentTailAndResponseFile) {
  testing::FakeSetup setup;
  setup.environment["FERRYCMD"] = "/Q";
  setup.commandTail = " @C:\\LIST.RSP C:\\DEST";
  testing::FakeMachine machine(setup);
  // Without its quotes "C:\B-2.TXT" would split at the "-" into a parameter and a command. The
  // file's tokens take the place of "@C:\LIST.RSP", so they come before C:\DEST.
  machine.WriteFile("C:\\LIST.RSP", "; sources\r\nC:\\A.TXT\r\n  \"C:\\B-2.TXT\"  /S\r\n");
  RunValues values;
  WordState words;
  ConfigState config;
  Tokenizer tokenizer{machine.dos, machine.interrupts, words, config, values};
  SwitchBindingList bindings = {{"Q", &values.options.quiet}, {"S", &values.options.subdirs}};
  CommandItemList items;
  ParseCommandLine(tokenizer, "FERRY", bindings, items);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].Name, "C:\\A.TXT");
  EXPECT_EQ(items[1].Name, "C:\\B-2.TXT");
  EXPECT_TRUE(items[1].Quoted);
  EXPECT_EQ(items[2].Name, "C:\\DEST");
  EXPECT_TRUE(values.options.quiet);
  EXPECT_TRUE(values.options.subdirs);
}

}  // namespace
}  // namespace frx
