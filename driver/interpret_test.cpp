/*
 * Runs InterpretCommand on a fake DOS machine and checks what a command tail leaves behind: the
 * exit code, the text on standard error, the option state and the name lists. WithTail puts the
 * tail into a FakeSetup, a test adds environment, country, DOS version or files to it, and
 * Interpreted builds the machine and the run from that. Files and directories go onto the fake
 * drive after construction but before Interpret, since interpreting looks them up. Expected error
 * text is composed as banner, blank line and message, with the banner printed by a second machine.
 */
#include "driver/interpret.h"

#include <gtest/gtest.h>

#include <vector>

#include "driver/banner.h"
#include "driver/memory_env.h"
#include "driver/run.h"
#include "testing/fake_machine.h"
#include "tests/started_run.h"

namespace frx {
namespace {

using testing::ExitCodeOf;
using testing::FakeMachine;
using testing::FakeSetup;

// The tails in these tests begin with a blank, as DOS hands over the text that follows the program
// name.
FakeSetup WithTail(const std::string& tail) {
  FakeSetup setup;
  setup.commandTail = tail;
  return setup;
}

// A machine and a run, interpreted; the exit code (-1: returned).
struct Interpreted {
  // Started from the member fake, not from setup, so the run and the assertions look at the same
  // machine.
  explicit Interpreted(const FakeSetup& setup) : fake(setup), run(testing::StartedRun(fake)) {}
  // Passes InterpretCommand the same five parts as MainSequence does, but nothing of the later
  // sequence runs, so no swap file is requested here.
  int Interpret() {
    return ExitCodeOf([&] {
      InterpretCommand({run->tokenizer, run->dialogue, run->selection, run->machine.runtime,
                        run->catalogue.VerifyBuffer});
    });
  }
  // Gives the sources in the list's own sorted order, not in the order of the command line;
  // expected values have to be written sorted.
  std::vector<std::string> Sources() const {
    return {run->selection.SourceList->begin(), run->selection.SourceList->end()};
  }
  // Must stay declared before run: members are built in this order and destroyed in reverse, so
  // the machine exists when the run is started from it and outlives it.
  FakeMachine fake;
  std::unique_ptr<Run> run;
};

// Prints the banner on a machine of its own, so the expected text follows PrintBanner and the
// tested machine's output stays untouched. The country is a parameter because a test under another
// country compares with the banner of that country.
std::string Banner(uint16_t country = 1) {
  FakeSetup setup;
  setup.country = country;
  FakeMachine other(setup);
  Output output(other.dos);
  PrintBanner(output, platform::kStdErr, '/');
  return other.Err();
}

TEST(InterpretCommandTest, CommandErrorsPrintTheBannerAndTheirLine) {
  struct Case {
    std::string tail;
    std::string line;
  };
  // The message shows the command in upper case, without its minus sign and without quotes: "/a-"
  // is reported as '/A'. Swap sizes fail in two stages: 40000 and ABC are no acceptable number at
  // all, while 127, 16385 and -200 are read as numbers and then miss the range 128 to 16384.
  const Case cases[] = {
      {" A /ZZ", "Unknown command: '/ZZ'"},
      {" A /a-", "Cannot disable command: '/A'"},
      {" A /M-", "Cannot disable command: '/M'"},
      {" A /dc-", "Cannot disable command: '/DC'"},
      {" A /O-", "Cannot disable command: '/O'"},
      {" A /U-", "Cannot disable command: '/U'"},
      {" A /X-", "Cannot disable command: '/X'"},
      {" A /I-", "Cannot disable command: '/I'"},
      {" A /XF-", "Cannot disable command: '/XF'"},
      {" A /IF-", "Cannot disable command: '/IF'"},
      {" A /FORM", "Suitable FORMAT program not found: '/FORM'"},
      {" A /FORM-", "Suitable FORMAT program not found: '/FORM'"},
      {" A /SW:ABC", "Invalid number: '/SW:ABC'"},
      {" A /SW:40000", "Invalid number: '/SW:40000'"},
      {" A /SW:127", "Invalid size: '/SW:127'"},
      {" A /SW:16385", "Invalid size: '/SW:16385'"},
      {" A /SW:\"-200\"", "Invalid size: '/SW:-200'"},
      {" A /D", "No date provided: '/D'"},
      {" A /B", "No date provided: '/B'"},
      {" A /D:123.5.94", "Invalid date: '/D:123.5.94'"},
      {" A /D:1.5.9X", "Invalid date: '/D:1.5.9X'"},
      {" A /B:2.30.94", "Invalid date: '/B:2.30.94'"},
      {" A /X", "No attribute selector provided: '/X'"},
      {" A /I", "No attribute selector provided: '/I'"},
      {" A /X:Q", "Invalid attribute selector provided: '/X:Q'"},
      {" A /XF", "No filespec list provided: '/XF'"},
      {" A /IF", "No filespec list provided: '/IF'"},
      // Items are interpreted in order: the error comes before the help.
      {" A /SW:1 /?", "Invalid size: '/SW:1'"},
  };
  for (const Case& c : cases) {
    Interpreted in(WithTail(c.tail));
    EXPECT_EQ(in.Interpret(), 4) << c.tail;
    // The code is checked in the run values as well as in the process exit, because Guarded
    // returns values.ExitCode on the paths that do not end by ProcessExit.
    EXPECT_EQ(in.run->values.ExitCode, 4) << c.tail;
    EXPECT_EQ(in.fake.Err(), Banner() + "\r\nERROR: " + c.line + "\r\n") << c.tail;
  }
}

// A switch does not count as a parameter, so a tail holding only /Q still lacks its source.
TEST(InterpretCommandTest, NoParameterIsTooFew) {
  Interpreted in(WithTail(" /Q"));
  EXPECT_EQ(in.Interpret(), 4);
  EXPECT_EQ(in.fake.Err(), Banner() + "\r\nERROR: Too few parameters\r\n");
}

// Help goes to standard output and ends the process with the same code 4 as an error, but without
// the banner on standard error.
TEST(InterpretCommandTest, HelpCommandEndsWith4) {
  Interpreted in(WithTail(" A /?"));
  in.fake.Keys("xy");
  EXPECT_EQ(in.Interpret(), 4);
  EXPECT_NE(in.fake.Out(), "");
  EXPECT_EQ(in.fake.Err().find("Ferry"), std::string::npos);
}

// With no second parameter the destination is the full path of the current directory, here without
// a trailing backslash.
TEST(InterpretCommandTest, OneParameterCopiesToTheCurrentDirectory) {
  Interpreted in(WithTail(" x.txt"));
  in.fake.driveC->AddDir("WORK");
  in.fake.dos.SetCurrent('C', {"WORK"});
  EXPECT_EQ(in.Interpret(), -1);
  EXPECT_EQ(in.Sources(), std::vector<std::string>{"X.TXT"});
  EXPECT_EQ(in.run->values.options.DestPath, "C:\\WORK");
  EXPECT_EQ(in.fake.Err(), "");
}

TEST(InterpretCommandTest, SourceListsInheritTheirDirectory) {
  struct Case {
    std::string tail;
    std::vector<std::string> sources;
    std::string dest;
  };
  // A name after ";" takes over the drive and directory of the one before it: "C:\SRC\*.PAS;*.INC"
  // gives C:\SRC\*.INC, and "A:X.TXT;Y.TXT" passes on just the drive. Blanks around ";" do not end
  // the list, a repeated source is kept once, and a closing ";" with nothing behind it leaves the
  // destination empty.
  const Case cases[] = {
      {" C:\\SRC\\*.PAS;*.INC A:\\", {"C:\\SRC\\*.INC", "C:\\SRC\\*.PAS"}, "A:\\"},
      {" c:\\a\\*.x; *.y d:", {"C:\\A\\*.X", "C:\\A\\*.Y"}, "D:"},
      {" C:\\A\\*.X ; *.Y D:", {"C:\\A\\*.X", "C:\\A\\*.Y"}, "D:"},
      {" A:X.TXT;Y.TXT D:", {"A:X.TXT", "A:Y.TXT"}, "D:"},
      {" B.TXT A.TXT B.TXT D:", {"A.TXT", "B.TXT"}, "D:"},
      {" A.TXT ;", {"A.TXT"}, ""},
  };
  for (const Case& c : cases) {
    Interpreted in(WithTail(c.tail));
    EXPECT_EQ(in.Interpret(), -1) << c.tail;
    EXPECT_EQ(in.Sources(), c.sources) << c.tail;
    EXPECT_EQ(in.run->values.options.DestPath, c.dest) << c.tail;
  }
}

TEST(InterpretCommandTest, SwapSizes) {
  struct Case {
    std::string command;
    int32_t sizeKB;
  };
  // A bare /SW means 4096 KB and /SW- means 0. The last command wins, so "/SW:200 /SW" ends at
  // 4096, not 200.
  const Case cases[] = {{"/SW", 4096},     {"/SW:128", 128}, {"/SW:16384", 16384},
                        {"/SW:+200", 200}, {"/SW-", 0},      {"/SW:200 /SW", 4096}};
  for (const Case& c : cases) {
    Interpreted in(WithTail(" A B " + c.command));
    EXPECT_EQ(in.Interpret(), -1) << c.command;
    EXPECT_EQ(in.run->values.options.swapSizeKB, c.sizeKB) << c.command;
    // TEMP is not set in this test, so the directory is the root of the fixed drive C:, expected
    // even where /SW- leaves no size.
    EXPECT_EQ(in.run->values.options.swapDir, "C:\\") << c.command;
  }
}

// Follows /SW through both steps: interpreting sets the directory and the size, then SetUpSwapFile
// looks for a free name. FERRY.SWP is taken, so FERRY.SW0 is requested, with 200 KB passed on as
// 204800 bytes.
TEST(InterpretCommandTest, SwapFileNextToAnExistingOne) {
  FakeSetup setup = WithTail(" A B /SW:200");
  setup.environment["TEMP"] = "C:\\TMP";
  Interpreted in(setup);
  in.fake.driveC->AddFile("TMP\\FERRY.SWP", "x");
  ASSERT_EQ(in.Interpret(), -1);
  SetUpSwapFile(in.fake.dos, in.fake.runtime, in.run->values.options);
  ASSERT_EQ(in.fake.runtime.swapSetUps.size(), 1u);
  EXPECT_EQ(in.fake.runtime.swapSetUps[0].first, "C:\\TMP\\FERRY.SW0");
  EXPECT_EQ(in.fake.runtime.swapSetUps[0].second, 200u * 1024);
}

// ValidateSwapPath returns only the message; the command that led to the check is added when the
// error is reported, so /SW and /DC give the same text with different endings.
TEST(InterpretCommandTest, SwapPathErrorsNameTheCommand) {
  struct Case {
    std::string tail;
    std::string temp;
    std::string line;
  };
  const Case cases[] = {
      {" A /SW", "C:\\NONE",
       "Invalid swap path--invalid TEMP variable/no swap drive available: '/SW'"},
      {" A /DC", "C:\\NONE",
       "Invalid swap path--invalid TEMP variable/no swap drive available: '/DC'"},
      {" A /SW", "A:\\", "Swap drive cannot be removeable: '/SW'"},
  };
  for (const Case& c : cases) {
    FakeSetup setup = WithTail(c.tail);
    setup.environment["TEMP"] = c.temp;
    // Drive A: has to exist, because the directory check comes before the check for a removable
    // drive; without it the last case would get the invalid-path message.
    setup.driveA = true;
    Interpreted in(setup);
    EXPECT_EQ(in.Interpret(), 4) << c.tail;
    EXPECT_EQ(in.fake.Err(), Banner() + "\r\nERROR: " + c.line + "\r\n") << c.tail;
  }
}

TEST(InterpretCommandTest, UnderDos2DcPassesAndSwFails) {
  FakeSetup setup = WithTail(" A /DC");
  // The major version is in the high byte and the minor in the low one: 0214h is DOS 2.20, below
  // the 0300h that ValidateSwapPath asks for.
  setup.trueVersion = setup.reportedVersion = 0x0214;
  Interpreted dc(setup);
  EXPECT_EQ(dc.Interpret(), -1);
  const OptionState& options = dc.run->values.options;
  // /DC still turns on its four options under DOS 2, matching the lenient mode of the swap check;
  // /SW below gets the message of the strict mode.
  EXPECT_TRUE(options.subdirs && options.emptyDirs && options.volumeLabel && options.waitKey);
  EXPECT_FALSE(options.form);
  EXPECT_EQ(options.swapSizeKB, 0);
  EXPECT_EQ(dc.fake.Err(), "");

  setup.commandTail = " A /SW";
  Interpreted sw(setup);
  EXPECT_EQ(sw.Interpret(), 4);
  EXPECT_EQ(sw.fake.Err(), Banner() + "\r\nERROR: Command requires DOS 3.x or higher: '/SW'\r\n");
}

// Builds the DOS packed form with the date in the high word and a time of zero: 1 May 1994 is 14 *
// 512 + 5 * 32 + 1 = 7329, or 1CA1h, giving 1CA10000h. The shift is done unsigned because years
// from 2044 on set the top bit, which makes the stored value negative.
int32_t Packed(int year, int month, int day) {
  return static_cast<int32_t>(static_cast<uint32_t>((year - 1980) * 512 + month * 32 + day) << 16);
}

TEST(InterpretCommandTest, DatesInTheCountrysOrder) {
  struct Case {
    uint16_t country;
    std::string command;
    int32_t notBefore;
    int32_t notAfter;
  };
  // Country 44 reads day first and country 1 month first, so "1.5.94" and "5.1.94" both mean 1
  // May. /D sets notBefore, /B sets notAfter, and /D- puts notBefore back to 0.
  const Case cases[] = {
      {44, "/D:1.5.94", Packed(1994, 5, 1), 0},
      {44, "/D:01.05.94", Packed(1994, 5, 1), 0},
      {44, "/D:\"1-5-94\"", Packed(1994, 5, 1), 0},
      {1, "/B:5.1.94", 0, Packed(1994, 5, 1)},
      {44, "/D:1.5.94 /D-", 0, 0},
  };
  for (const Case& c : cases) {
    FakeSetup setup = WithTail(" A B " + c.command);
    setup.country = c.country;
    Interpreted in(setup);
    EXPECT_EQ(in.Interpret(), -1) << c.command;
    EXPECT_EQ(in.run->values.options.notBefore, c.notBefore) << c.command;
    EXPECT_EQ(in.run->values.options.notAfter, c.notAfter) << c.command;
  }
}

// The year field adds 1900, so a four-digit year lands far beyond what a
// packed date can hold; such dates, and years before 1980, are refused
// rather than stored wrapped into another century.
TEST(InterpretCommandTest, YearsOutsideThePackedRangeAreInvalid) {
  // With 1900 added the years are 3894, 1979 and 2108. The packed form has seven bits for the
  // years since 1980, so 2108 would need 128 where 127 is the most.
  for (const char* command : {"/B:1.5.1994", "/D:31.12.79", "/D:1.1.208"}) {
    FakeSetup setup = WithTail(std::string(" A B ") + command);
    setup.country = 44;
    Interpreted in(setup);
    EXPECT_EQ(in.Interpret(), 4) << command;
    EXPECT_EQ(in.fake.Err(), Banner() + "\r\nERROR: Invalid date: '" + command + "'\r\n");
  }
  // The two ends of the range are accepted: 80 is 1980, stored as 0, and 207 is 2107, stored as
  // 127.
  FakeSetup setup = WithTail(" A B /D:1.1.80 /B:31.12.207");
  setup.country = 44;
  Interpreted in(setup);
  EXPECT_EQ(in.Interpret(), -1);
  EXPECT_EQ(in.run->values.options.notBefore, Packed(1980, 1, 1));
  EXPECT_EQ(in.run->values.options.notAfter, Packed(2107, 12, 31));
}

// The same command is accepted as 1 May 1994 under country 44; here only the country differs.
TEST(InterpretCommandTest, PointAsThousandsSeparatorSpoilsADottedDate) {
  FakeSetup setup = WithTail(" A B /D:1.5.94");
  setup.country = 49;
  Interpreted in(setup);
  EXPECT_EQ(in.Interpret(), 4);
  EXPECT_EQ(in.fake.Err(), Banner(49) + "\r\nERROR: Invalid date: '/D:1.5.94'\r\n");
}

TEST(InterpretCommandTest, AttributeSelectors) {
  struct Case {
    std::string command;
    uint16_t include;
    uint16_t exclude;
    bool clearArchive;
  };
  // The masks are DOS attribute bits: read-only 01h, hidden 02h, system 04h, archive 20h. /X:HS
  // excludes 02h + 04h = 06h and leaves the include mask at its initial A1h. /I replaces that mask
  // rather than adding to it: /I:R gives 81h, without the archive bit. /A and /M move bit 80h from
  // the include to the exclude mask, and /M also sets clearArchive.
  const Case cases[] = {
      {"/X:HS", 0xA1, 0x06, false}, {"/I:R", 0x81, 0x00, false}, {"/X:\"r h\"", 0xA1, 0x03, false},
      {"/I:X", 0xA7, 0x00, false},  {"/X:B", 0xA1, 0x80, false}, {"/A", 0x21, 0x80, false},
      {"/M", 0x21, 0x80, true},
  };
  for (const Case& c : cases) {
    Interpreted in(WithTail(" A B " + c.command));
    EXPECT_EQ(in.Interpret(), -1) << c.command;
    EXPECT_EQ(in.run->values.options.includeAttr, c.include) << c.command;
    EXPECT_EQ(in.run->values.options.excludeAttr, c.exclude) << c.command;
    EXPECT_EQ(in.run->values.options.clearArchive, c.clearArchive) << c.command;
  }
}

// A second /XF adds to the first, and "*.bak" and "*.BAK" become one entry. The 16-letter name is
// cut to 12 characters, the length of a full 8.3 name with its point.
TEST(InterpretCommandTest, NameListsAccumulateUpperCaseAndCut) {
  Interpreted in(WithTail(" A B /XF:*.bak;*.tmp /XF:*.BAK /IF:ABCDEFGHIJKLMNOP"));
  EXPECT_EQ(in.Interpret(), -1);
  EXPECT_EQ(std::vector<std::string>(in.run->selection.ExcludeNameList->begin(),
                                     in.run->selection.ExcludeNameList->end()),
            (std::vector<std::string>{"*.BAK", "*.TMP"}));
  EXPECT_EQ(std::vector<std::string>(in.run->selection.IncludeNameList->begin(),
                                     in.run->selection.IncludeNameList->end()),
            std::vector<std::string>{"ABCDEFGHIJKL"});
}

TEST(InterpretCommandTest, ItemsActAfterTheSimpleSwitches) {
  // listNotCopied and helpful are expected on although the tail holds /L- and /H-, so a change to
  // the order in which switches take effect shows here.
  Interpreted in(WithTail(" A B /L- /F /FS /H- /O /U"));
  EXPECT_EQ(in.Interpret(), -1);
  const OptionState& options = in.run->values.options;
  EXPECT_TRUE(options.fill);
  EXPECT_TRUE(options.listNotCopied);
  EXPECT_TRUE(options.fullScreen);
  EXPECT_TRUE(options.helpful);
  EXPECT_TRUE(options.overwrite && options.update && options.alwaysMakeDir);
  EXPECT_EQ(in.fake.Err(), "");
}

TEST(InterpretCommandTest, VerifyBuffer) {
  Interpreted on(WithTail(" A B /V"));
  EXPECT_EQ(on.Interpret(), -1);
  ASSERT_TRUE(on.run->catalogue.VerifyBuffer);
  EXPECT_EQ(on.run->catalogue.VerifyBuffer->Size(), 32768u);

  Interpreted off(WithTail(" A B /V /V-"));
  EXPECT_EQ(off.Interpret(), -1);
  EXPECT_FALSE(off.run->catalogue.VerifyBuffer);
  // An empty pointer alone would not prove that the memory went back; the runtime must hold no
  // block either.
  EXPECT_EQ(off.fake.runtime.Held(), 0u);

  FakeSetup small = WithTail(" A B /V");
  // Far less than the 32768 bytes of the buffer, so the allocation fails and /V becomes a command
  // error instead of being dropped.
  small.memory = 1000;
  Interpreted none(small);
  EXPECT_EQ(none.Interpret(), 4);
  EXPECT_EQ(none.fake.Err(), Banner() + "\r\nERROR: Insufficient memory: '/V'\r\n");
}

// Counterpart of the /FORM errors in the first test: with PATH leading to a directory that holds
// FORMAT.COM, the full path of the program is stored.
TEST(InterpretCommandTest, FormWithAFormatProgram) {
  FakeSetup setup = WithTail(" A B /FORM");
  setup.environment["PATH"] = "C:\\DOS";
  Interpreted in(setup);
  in.fake.driveC->AddFile("DOS\\FORMAT.COM", "");
  EXPECT_EQ(in.Interpret(), -1);
  EXPECT_TRUE(in.run->values.options.form);
  EXPECT_EQ(in.run->values.options.formatProgram, "C:\\DOS\\FORMAT.COM");
}

TEST(InterpretCommandTest, WarningsInOrderWithTheSwitchCharacter) {
  // A and B are sources and C: is the destination, which is what makes -C give way. Each warning
  // goes with a correction checked below: subdirs turned on, multiDest, volumeLabel and quiet
  // turned off. Interpreting then returns normally, and no banner precedes the warnings.
  FakeSetup setup = WithTail(" -E -C -MD -F -FS -Q A B C:");
  setup.switchChar = '-';
  Interpreted in(setup);
  EXPECT_EQ(in.Interpret(), -1);
  EXPECT_EQ(in.fake.Err(),
            "WARNING: -E and/or -C used without implied -S\r\n\r\n"
            "WARNING: -MD is ignored with -F\r\n\r\n"
            "WARNING: -C is ignored with multiple sources\r\n\r\n"
            "WARNING: -Q is ignored with -FS\r\n\r\n");
  const OptionState& options = in.run->values.options;
  EXPECT_TRUE(options.subdirs);
  EXPECT_FALSE(options.multiDest);
  EXPECT_FALSE(options.volumeLabel);
  EXPECT_FALSE(options.quiet);
}

// /S is given and A: is the only source, so neither of the two warnings about /C applies.
TEST(InterpretCommandTest, VolumeLabelWithOneSourceStays) {
  Interpreted in(WithTail(" /S /C A: B:"));
  EXPECT_EQ(in.Interpret(), -1);
  EXPECT_TRUE(in.run->values.options.volumeLabel);
  EXPECT_EQ(in.fake.Err(), "");
}

}  // namespace
}  // namespace frx
