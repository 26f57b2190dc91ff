/*
 * Runs the disk-full dialogue, the format offer, the directory listing and the volume label
 * functions against a fake DOS machine. A typical dialogue test builds a Disks, queues the
 * keystrokes the code will read, makes the call and compares the answer, the exact text written
 * and the programs run; the keys must be queued first because the prompts read them during the
 * call. The label tests mount FAT diskette images kept as host files, so the bytes left in the
 * boot record can be read back and judged by outside disk tools as well. One of them repeats a
 * label change with a different DOS call failing each time, to show that directory and boot record
 * never end up disagreeing.
 */
#include "dialogue/disk_handling.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "dialogue/dialogue.h"
#include "display/display.h"
#include "display/screen.h"
#include "platform/dos_date_time.h"
#include "platform/volume.h"
#include "support/dos_services.h"
#include "testing/fake_machine.h"
#include "testing/fat_test_support.h"
#include "testing/forwarding_dos.h"

namespace frx {
namespace {

using testing::FakeMachine;
using testing::FakeSetup;

namespace attr = platform::attr;

// The destination of every dialogue here.
const std::string kDest = "A:\\";

// The dialogue over a fake machine with a removable drive A: and the
// fixed C:, the destination A:\ and the format program C:\FORMAT.COM,
// whose runs are recorded.
struct Disks {
  // The setup is taken whole at construction because the DOS version and the drive table are
  // derived from the fake here; changing the fake's version afterwards would not reach
  // values.DosVersion, which the dialogue code reads.
  explicit Disks(const FakeSetup& given = WithDriveA()) : fake(given) {
    values.DosVersion = DosVersion(fake.dos);
    values.options.formatProgram = "C:\\FORMAT.COM";
    fake.driveC->AddFile("FORMAT.COM", "");
    BuildDriveTable(fake.dos, drives);
    // The handler keeps a pointer to this object, so a Disks must stay where it was built. It
    // reports success and exit code 0 without running anything, which leaves the disk contents
    // untouched by a "format".
    fake.dos.SetExecHandler(
        [this](const std::string& program, const std::string& tail, uint16_t& exit_code) {
          runs.push_back(program + "|" + tail);
          exit_code = 0;
          return platform::DosError{0};
        });
  }
  static FakeSetup WithDriveA() {
    FakeSetup setup;
    setup.driveA = true;
    return setup;
  }

  // Declaration order matters: display is built from references to fake and values, and dialogue
  // from references to the members above it. The table is filled later, in the constructor body,
  // which dialogue sees through its reference.
  FakeMachine fake;
  RunValues values;
  DriveTable drives;
  Display display{fake.dos, fake.bios, fake.runtime, values};
  Dialogue dialogue{fake.dos, display, values, drives};
  std::vector<std::string> runs;  // "program|tail" of every run
};

// The wording for DOS 3 and later, where the word put into the sentence is "is". It ends where the
// echo of the key begins, so tests append the key, a backspace and whatever follows.
const std::string kQuestion =
    "The destination is removeable, is a new disk available (?/Y/N/F/D)? ";
// The two backspaces set the cursor back onto the N of the offered NO, so a typed answer
// overwrites it and Enter alone leaves it standing.
const std::string kFormatQuestion =
    "\r\nIf you wish to format the destination enter \"YES\": NO\b\b";

// --- the disk-full dialogue ---

TEST(DiskFullDialogueTest, FixedDiskAnswersQuitWithoutAQuestion) {
  // Drive 3 is C:, which the table holds as valid and not removable. The function returns right
  // after the message, so no keys are queued and the output has no question.
  Disks d;
  EXPECT_EQ(DiskFullDialogue(d.dialogue, "C:\\BIG.DAT", kDest, 3), DiskFullAnswer::kQuit);
  EXPECT_EQ(d.fake.Err(), "\r\n\aInsufficient disk space (C:\\BIG.DAT)\r\n");
}

TEST(DiskFullDialogueTest, AnswersAndTheirResults) {
  struct Case {
    uint16_t version;
    uint8_t drive;
    const char* keys;
    DiskFullAnswer result;
    std::string question;
  };
  // The major version is the high byte: 0x0616 gives 6 and 0x0214 gives 2. The last case names
  // drive 3, the fixed disk that ends the dialogue unasked from DOS 3 on; with major 2 the table
  // is not consulted, so the question appears and needs its N.
  const Case cases[] = {
      {0x0616, 1, "y", DiskFullAnswer::kNewDisk, kQuestion + "Y\b\r\n"},
      {0x0616, 1, "n", DiskFullAnswer::kQuit, kQuestion + "N\b\r\n"},
      // Refused keys ring the bell and the question stays.
      {0x0616, 1, "xY", DiskFullAnswer::kNewDisk, kQuestion + "X\b\aY\b\r\n"},
      // Before DOS 3 no drive is known to be fixed, and the wording hedges.
      {0x0214, 3, "N", DiskFullAnswer::kQuit,
       "The destination may be removeable, is a new disk available (?/Y/N/F/D)? N\b\r\n"},
  };
  for (const Case& c : cases) {
    FakeSetup setup = Disks::WithDriveA();
    // Both versions are set before Disks is built, because its constructor copies the version the
    // fake answers into the run's values.
    setup.trueVersion = setup.reportedVersion = c.version;
    Disks d(setup);
    d.fake.Keys(c.keys);
    EXPECT_EQ(DiskFullDialogue(d.dialogue, "A:\\X", kDest, c.drive), c.result) << c.keys;
    EXPECT_EQ(d.fake.Err(), "\r\n\aInsufficient disk space (A:\\X)\r\n" + c.question) << c.keys;
  }
}

// The help leaves the answer unset, so the loop comes round and writes the whole question again.
// Of the two line ends after the echoed key, the second comes from the help itself, which starts
// on a new line outside full-screen mode.
TEST(DiskFullDialogueTest, HelpParagraphThenAskedAgain) {
  Disks d;
  d.fake.Keys("?y");
  EXPECT_EQ(DiskFullDialogue(d.dialogue, "A:\\X", kDest, 1), DiskFullAnswer::kNewDisk);
  EXPECT_EQ(d.fake.Err(),
            "\r\n\aInsufficient disk space (A:\\X)\r\n" + kQuestion +
                "?\b\r\n\r\n"
                "The destination disk has insufficient space for the file, and is\r\n"
                "removeable. This means you might be able to change the destination disk\r\n"
                "for a disk with more room on it. If you wish to try to write to another\r\n"
                "disk, change it now and press 'Y', if you wish to format a disk right\r\n"
                "now, press 'F', if you wish to get a directory of the disk, press 'D'\r\n"
                "otherwise press 'N' to quit.\r\n\r\n" +
                kQuestion + "Y\b\r\n");
}

TEST(DiskFullDialogueTest, FormatRunsTheOfferEvenWithoutTheFormatOptionAndAnswersGoOn) {
  Disks d;
  // Read in order: f picks the format offer, YES accepts it, "A: /Q" is the parameter line, and
  // the last Enter declines a second format. The dialogue then answers kNewDisk without another
  // question, whatever the format program did.
  d.fake.Keys("fYES\nA: /Q\n\n");
  EXPECT_EQ(DiskFullDialogue(d.dialogue, "A:\\X", kDest, 1), DiskFullAnswer::kNewDisk);
  EXPECT_EQ(d.runs, std::vector<std::string>{"C:\\FORMAT.COM|A: /Q"});
}

TEST(DiskFullDialogueTest, ListingThenAskedAgain) {
  Disks d;
  d.fake.driveA->AddFile("ONE.TXT", "1");
  // D lists the destination and asks again; n then ends the dialogue, so the question must turn up
  // a second time after the closing lines of the listing.
  d.fake.Keys("dn");
  EXPECT_EQ(DiskFullDialogue(d.dialogue, "A:\\X", kDest, 1), DiskFullAnswer::kQuit);
  const std::string err = d.fake.Err();
  EXPECT_NE(err.find("D\b\r\n\r\n Volume in drive A has no label\r\n"), std::string::npos) << err;
  EXPECT_NE(err.find("bytes free\r\n\r\n" + kQuestion + "N\b\r\n"), std::string::npos) << err;
}

TEST(DiskFullDialogueTest, FullScreenAsksOnTheMessageRowsAndLeavesTheScreenAsItWas) {
  Disks d;
  d.values.options.fullScreen = true;
  // With the message row at 20, the two prompt lines are rows 19 and 20 of the fake screen, the
  // rows expected to be blank at the end.
  d.display.layout.MessageRow = 20;
  // A marker cell outside the message rows: the help text may scroll or cover it, and finding it
  // unchanged afterwards shows that the saved screen was put back.
  d.fake.bios.SetCell(2, 3, 0x0741);
  SetCursor(d.display.screen, 5, 3);
  d.fake.Keys("?xY");  // help, its pause, then the answer
  EXPECT_EQ(DiskFullDialogue(d.dialogue, "A:\\X", kDest, 1), DiskFullAnswer::kNewDisk);
  EXPECT_EQ(d.fake.bios.Cell(2, 3), 0x0741);
  EXPECT_EQ(d.fake.bios.RowText(19), std::string(80, ' '));
  EXPECT_EQ(d.fake.bios.RowText(20), std::string(80, ' '));
  EXPECT_EQ(d.fake.bios.cursorRow(), 19);
  // No saved copy may remain, since one still held here would mean that the last save had no
  // matching restore.
  EXPECT_FALSE(d.display.line.savedCells);
  EXPECT_NE(d.fake.Err().find("press 'N' to quit.\r\n\r\nPress any key to continue"),
            std::string::npos);
}

// --- the format offer ---

TEST(FormatOfferTest, AsksOnlyForANewDiskWithTheFormatOptionOrWhenForced) {
  struct Case {
    bool newDisk, form, forced;
    bool asked;
  };
  // The question is asked when forced, or when a new disk meets the format option. The second case
  // stops at the first check, as it is neither new nor forced; the third passes that check but has
  // the option off.
  const Case cases[] = {
      {true, true, false, true},
      {false, true, false, false},
      {true, false, false, false},
      {false, false, true, true},
  };
  for (const Case& c : cases) {
    Disks d;
    d.values.options.form = c.form;
    // One Enter is enough for the cases that ask: it is not YES, so the loop ends after a single
    // question with no run.
    d.fake.Keys("\n");
    FormatOffer(d.dialogue, kDest, c.newDisk, c.forced);
    EXPECT_EQ(d.fake.Err(), c.asked ? kFormatQuestion : "") << c.newDisk << c.form << c.forced;
  }
}

TEST(FormatOfferTest, EveryAnswerBeginningWithYesRunsTheProgramUntilAnotherAnswer) {
  Disks d;
  // The answer is read to three characters at most and compared in upper case, so "YeSterday"
  // counts as YES and its tail does not spill into the parameter line, which is "B:". "YE" falls
  // short and ends the loop.
  d.fake.Keys("yes\nA: /F:720\nYeSterday\nB:\nYE\n");
  FormatOffer(d.dialogue, kDest, true, true);
  EXPECT_EQ(d.runs, (std::vector<std::string>{"C:\\FORMAT.COM|A: /F:720", "C:\\FORMAT.COM|B:"}));
  // The parameters the user types are not part of the compared text; the line end after the
  // program name is the one written once they have been read.
  const std::string parameters =
      "\r\nEnter any command line parameters (to format A:\\):\r\nC:\\FORMAT.COM \r\n";
  EXPECT_EQ(d.fake.Err(),
            kFormatQuestion + parameters + kFormatQuestion + parameters + kFormatQuestion);
  EXPECT_EQ(d.display.line.StatusWidth, 255);  // the last question stays on its line
}

TEST(FormatOfferTest, WaitOptionAsksForTheDestinationAfterAFormatRun) {
  struct Case {
    const char* keys;
    bool fill;
    std::string after;
  };
  // The keys are YES, the parameter line, Enter to decline a second format, and k for the wait.
  // The fill option changes only the verb in the message. The last case has no run, so a key
  // queued for a wait would be left over.
  const Case cases[] = {
      {"YES\nA:\n\nk", false,
       "\r\n\aHave destination ready and press any key to begin writing files\r\n"},
      {"YES\nA:\n\nk", true,
       "\r\n\aHave destination ready and press any key to begin reading files\r\n"},
      {"\n", false, ""},  // nothing was formatted: no wait
  };
  for (const Case& c : cases) {
    Disks d;
    d.values.options.waitKey = true;
    d.values.options.fill = c.fill;
    d.fake.Keys(c.keys);
    FormatOffer(d.dialogue, kDest, false, true);
    const std::string err = d.fake.Err();
    // Guards the subtraction below: sizes are unsigned, so output shorter than the expected tail
    // would wrap round to a huge start position.
    ASSERT_GE(err.size(), c.after.size());
    EXPECT_EQ(err.substr(err.size() - c.after.size()), c.after) << c.keys << c.fill;
    EXPECT_EQ(d.fake.console.script.PendingKeys(), "");
  }
}

TEST(FormatOfferTest, FullScreenRunsTheProgramFromASavedScreenAndPausesAfterIt) {
  Disks d;
  d.values.options.fullScreen = true;
  d.display.layout.MessageRow = 20;
  d.fake.bios.SetCell(2, 3, 0x0741);
  // Replaces the handler installed by Disks, so runs stays empty here. Overwriting the marker cell
  // shows that the screen was saved before the program ran and restored after it.
  d.fake.dos.SetExecHandler([&](const std::string&, const std::string&, uint16_t&) {
    d.fake.bios.SetCell(2, 3, 0x0758);  // the program writes over the screen
    return platform::DosError{0};
  });
  // The k answers the pause after the program, which lets its output be read before the old screen
  // returns; the last Enter declines another format.
  d.fake.Keys("YES\nA:\nk\n");
  FormatOffer(d.dialogue, kDest, true, true);
  EXPECT_EQ(d.fake.bios.Cell(2, 3), 0x0741);
  EXPECT_FALSE(d.display.line.savedCells);
  EXPECT_NE(d.fake.Err().find("Press any key to continue"), std::string::npos);
  EXPECT_EQ(d.fake.console.script.PendingKeys(), "");
}

// A watch that says whether the disk holds files of the run and counts
// what it is told.
struct CountingWatch : FormatWatch {
  explicit CountingWatch(bool holds) : holds(holds) {}
  // The answer does not change after a run, so with holds set a second YES would bring the warning
  // again.
  bool Before() override {
    ++before;
    return holds;
  }
  void After() override { ++after; }
  bool holds;
  int before = 0;
  int after = 0;
};

TEST(FormatOfferTest, ADiskHoldingFilesOfTheRunIsFormattedOnlyOnAYesOfItsOwn) {
  const std::string warning =
      "\r\n\aDestination disk holds files written in this run (A:\\)\r\n"
      "Format it all the same (Y/N)? ";
  const std::string parameters =
      "\r\nEnter any command line parameters (to format A:\\):\r\nC:\\FORMAT.COM \r\n";
  struct Case {
    bool holds;
    const char* keys;
    int runs;
    std::string err;
  };
  // The y or n to the warning is a single key without Enter, so in "YES\nyA:\n\n" the parameter
  // line starts right after the y. A refusal leaves the loop at once, which is why the last case
  // ends with the warning and no further format question.
  const Case cases[] = {
      {false, "YES\nA:\n\n", 1, kFormatQuestion + parameters + kFormatQuestion},
      {true, "YES\nyA:\n\n", 1,
       kFormatQuestion + warning + "Y\b\r\n" + parameters + kFormatQuestion},
      {true, "YES\nn", 0, kFormatQuestion + warning + "N\b\r\n"},
  };
  for (const Case& c : cases) {
    Disks d;
    CountingWatch watch(c.holds);
    d.fake.Keys(c.keys);
    FormatOffer(d.dialogue, kDest, true, true, &watch);
    EXPECT_EQ(d.fake.Err(), c.err) << c.keys;
    EXPECT_EQ(static_cast<int>(d.runs.size()), c.runs) << c.keys;
    // The watch is asked after a YES and not after the Enter that ends the offer, so each case
    // asks it once, even where the disk holds nothing.
    EXPECT_EQ(watch.before, 1) << c.keys;
    EXPECT_EQ(watch.after, c.runs) << c.keys;
    EXPECT_EQ(d.fake.console.script.PendingKeys(), "") << c.keys;
  }
}

TEST(DiskFullDialogueTest, FormatTellsTheWatchOfTheRun) {
  Disks d;
  CountingWatch watch(true);
  // F opens the offer, YES accepts it, Y confirms the warning, "A:" is the parameter line and
  // Enter ends the offer. The watch reaches the offer only if the dialogue passes it on.
  d.fake.Keys("FYES\nYA:\n\n");
  EXPECT_EQ(DiskFullDialogue(d.dialogue, "A:\\X", kDest, 1, &watch), DiskFullAnswer::kNewDisk);
  EXPECT_EQ(d.runs, std::vector<std::string>{"C:\\FORMAT.COM|A:"});
  EXPECT_EQ(watch.after, 1);
}

// --- the listing ---

constexpr uint32_t At(int hour, int minute) {
  // The date is 4 March 2021, with month, day and year all different so that a swapped date order
  // shows up in the text.
  return platform::PackDosDateTime({2021, 3, 4, hour, minute, 0});
}

TEST(ListDestinationTest, EveryLineFormat) {
  Disks d;
  d.fake.driveA->SetLabel("BACKUP");
  d.fake.driveA->AddFile("AFTER.TXT", std::string(1234, 'x'), attr::kArchive, At(13, 5));
  d.fake.driveA->AddDir("DOCS", 0, At(0, 7));
  d.fake.driveA->AddFile(
      "ALL.SYS", "", attr::kReadOnly | attr::kArchive | attr::kSystem | attr::kHidden, At(11, 59));
  ListDestination(d.dialogue, kDest);
  // The hour is printed on the 24-hour clock with the half of the day added, hence 13:05p and
  // 0:07a. The label entry and the directory count as files, giving 4, while the sizes add up to
  // 1234. The free space is 1536 bytes below that of an empty disk: 1234 bytes rounded up to three
  // units of 512. Entries appear in the order the search returns them, as the listing does not
  // sort.
  EXPECT_EQ(d.fake.Err(),
            "\r\n Volume in drive A is BACKUP\r\n"
            " Directory of A:\\\r\n\r\n"
            "BACKUP               0 06-15-1995  12:00p  .....v\r\n"  // the label entry
            "AFTER.TXT         1234 03-04-2021  13:05p  .a....\r\n"
            "ALL.SYS              0 03-04-2021  11:59a  rash..\r\n"
            "DOCS         <DIR>     03-04-2021   0:07a  ....d.\r\n"
            "        4 file(s)      1234 bytes\r\n"
            "                    1456128 bytes free\r\n\r\n");
}

TEST(ListDestinationTest, DatePartsFollowTheCountrysOrder) {
  // DOS country codes for the United States, the United Kingdom and Japan, which stand for the
  // three date orders: month first, day first and year first.
  const std::pair<uint16_t, const char*> cases[] = {
      {1, "03-04-2021"}, {44, "04-03-2021"}, {81, "2021-03-04"}};
  for (const auto& [country, date] : cases) {
    FakeSetup setup = Disks::WithDriveA();
    setup.country = country;
    Disks d(setup);
    d.fake.driveA->AddFile("A.TXT", "a", attr::kArchive, At(9, 30));
    ListDestination(d.dialogue, kDest);
    EXPECT_NE(d.fake.Err().find(std::string(" ") + date + "   9:30a"), std::string::npos)
        << country << d.fake.Err();
  }
}

TEST(ListDestinationTest, EmptyDiskAndUnreadableDisk) {
  Disks d;
  // A search that finds nothing ends the listing before the totals, so neither a file count nor
  // the free space follows.
  ListDestination(d.dialogue, kDest);
  EXPECT_EQ(d.fake.Err(),
            "\r\n Volume in drive A has no label\r\n Directory of A:\\\r\n\r\nFile not found\r\n");
  // Output accumulates, so it is cleared to let the second comparison see the second listing
  // alone. That one fails at the free-space query and therefore prints no header.
  d.fake.ClearOutput();
  d.fake.driveA->SetNotReady(true);
  ListDestination(d.dialogue, kDest);
  EXPECT_EQ(d.fake.Err(), "\r\nInvalid disk in drive. Try formatting it!\r\n\r\n");
}

TEST(ListDestinationTest, FortyEntriesPauseAfterAFullPageAndThenEveryTwentyTwoLines) {
  Disks d;
  std::string expected = "\r\n Volume in drive A has no label\r\n Directory of A:\\\r\n\r\n";
  const std::string pause = "Press any key to continue . . .\r\n\r\n(continuing A:\\)\r\n";
  for (int i = 1; i <= 40; ++i) {
    // Names of equal length, F101 to F140, sort in the order they are added, so the expected text
    // holds whether the search goes by name or by creation.
    const std::string name = "F" + std::to_string(100 + i);
    d.fake.driveA->AddFile(name, "");
    expected += name + "                 0 06-15-1995  12:00p  .a....\r\n";
    // Without a serial number the header counts 3.
    if (i == 20) expected += pause;
  }
  // After the first pause the count restarts at 1. The remaining 20 entries bring it to 21, the
  // file total to 22 and the free-space line to 23, so the second pause falls before the closing
  // blank line.
  expected += "       40 file(s)         0 bytes\r\n                    1457664 bytes free\r\n" +
              pause + "\r\n";
  // The zero byte is built separately because a plain literal starting with it would be taken as
  // an empty string. The first pause takes the zero and the semicolon as one key, leaving k for
  // the second.
  d.fake.Keys(std::string(1, '\0') + ";k");  // an extended key is taken whole
  ListDestination(d.dialogue, kDest);
  EXPECT_EQ(d.fake.Err(), expected);
  EXPECT_EQ(d.fake.console.script.PendingKeys(), "");
}

TEST(PagePauseTest, CountsToTwentyThreeThenWaitsAndStartsAgain) {
  Disks d;
  // The count is raised before it is compared with 23: 21 becomes 22 and passes, then 22 becomes
  // 23, waits and restarts at 1.
  int counter = 21;
  PagePause(d.dialogue, kDest, counter);
  EXPECT_EQ(counter, 22);
  EXPECT_EQ(d.fake.Err(), "");
  d.fake.Keys("k");
  PagePause(d.dialogue, kDest, counter);
  EXPECT_EQ(counter, 1);
  EXPECT_EQ(d.fake.Err(), "Press any key to continue . . .\r\n\r\n(continuing A:\\)\r\n");
}

// --- labels and serial numbers on diskette images ---

class LabelTest : public ::testing::Test {
 protected:
  // Drive A: and B: over fresh 1.44 MB images made with the options.
  void Mount(const std::string& a_options, const std::string& b_options = "") {
    // The paths are kept in members so that tests can read and rewrite the image files directly,
    // beside the mounted volume.
    a_ = (dir_ / "a.img").string();
    b_ = (dir_ / "b.img").string();
    testing::MakeImage(a_, 1440, a_options);
    testing::MakeImage(b_, 1440, b_options);
    disks_.fake.dos.Mount('A', platform::MakeFatImageVolume(a_), true);
    disks_.fake.dos.Mount('B', platform::MakeFatImageVolume(b_), true);
  }
  // Reads the 11 bytes of the label field at offset 0x2B of the boot sector straight from the
  // image. The blank padding stays visible here, while GetVolumeLabel strips it.
  std::string BootLabel(const std::string& image) {
    return testing::ReadHostFile(image).substr(0x2B, 11);
  }
  // Changes the version the label code consults, not the one the fake DOS reports, so it can be
  // switched between calls in a single test.
  void Version(uint16_t version) { disks_.values.DosVersion = version; }

  // The directory is declared first and so destroyed last, after the fake machine whose mounted
  // volumes use its files. The dialogue reference must follow disks_, which it is bound to.
  testing::TempDir dir_;
  Disks disks_{FakeSetup{}};
  Dialogue& dialogue = disks_.dialogue;
  std::string a_, b_;
};

TEST_F(LabelTest, BootRecordLabelAndSerialAreReadUnderDos4To9Only) {
  Mount("-i 1234ABCD");
  EXPECT_EQ(GetVolumeLabel(dialogue, 1), "NO NAME");
  EXPECT_EQ(GetSerialNumber(dialogue, 1), 0x1234ABCDu);
  // Major 3 and major 10 lie just outside the accepted range of 4 to 9. The boot record is then
  // not read, and as the directory of this image holds no label, the result is empty rather than
  // NO NAME.
  for (uint16_t version : {0x031E, 0x0A00}) {
    Version(version);
    EXPECT_EQ(GetVolumeLabel(dialogue, 1), "") << version;
    EXPECT_EQ(GetSerialNumber(dialogue, 1), 0u) << version;
  }
}

TEST_F(LabelTest, DirectoryLabelWinsOverTheBootRecord) {
  Mount("-n SAME");
  ASSERT_EQ(testing::Shell("mlabel -i " + testing::Quote(a_) + " ::OTHER"), 0);
  // mlabel writes both; put the old name back into the boot record.
  std::string image = testing::ReadHostFile(a_);
  // The name is padded to exactly 11 characters, so the replacement keeps the image length and
  // every later offset.
  image.replace(0x2B, 11, "SAME       ");
  testing::WriteHostFile(a_, image);
  EXPECT_EQ(GetVolumeLabel(dialogue, 1), "OTHER");
  Version(0x031E);
  EXPECT_EQ(GetVolumeLabel(dialogue, 1), "OTHER");
}

TEST_F(LabelTest, NewLabelOnANoNameDisketteRewritesTheBootRecordAndTouchesNoOtherDrive) {
  Mount("", "-n KEEP");
  const std::string other = testing::ReadHostFile(b_);
  GetVolumeLabel(dialogue, 2);  // a search of B: before has no bearing on A:
  // The old mark NO NAME counts as a label found, so the removal first rewrites it; then the
  // directory entry is created, and last the boot record gets the new name.
  SetVolumeLabel(dialogue, 1, "FRESH");
  EXPECT_EQ(BootLabel(a_), "FRESH      ");
  EXPECT_EQ(GetVolumeLabel(dialogue, 1), "FRESH");
  // Compared as a plain truth value so that a failure does not print two whole disk images.
  EXPECT_TRUE(testing::ReadHostFile(b_) == other);
  testing::ExpectClean(a_);
  std::string out;
  testing::Shell("mlabel -s -i " + testing::Quote(a_) + " ::", &out);
  EXPECT_NE(out.find("Volume label is FRESH"), std::string::npos) << out;
}

// A deleted boot record label becomes NO NAME, the mark of a diskette
// without one (a blank field is one that disk checkers repair).
TEST_F(LabelTest, DeletingAndAnEmptyLabelLeaveTheNoLabelMark) {
  Mount("-n OLD");
  DeleteVolumeLabel(dialogue, 1);
  EXPECT_EQ(BootLabel(a_), "NO NAME    ");
  // The mark comes back as ordinary label text, since GetVolumeLabel does not treat NO NAME as
  // empty.
  EXPECT_EQ(GetVolumeLabel(dialogue, 1), "NO NAME");
  testing::ExpectClean(a_);
  SetVolumeLabel(dialogue, 1, "NEW");
  SetVolumeLabel(dialogue, 1, "");
  EXPECT_EQ(GetVolumeLabel(dialogue, 1), "NO NAME");
  testing::ExpectClean(a_);
}

// Fails the n-th of the calls a label change makes to the disk.
class FailingLabelDos : public testing::ForwardingDos {
 public:
  FailingLabelDos(platform::Dos& inner, int fail_at) : ForwardingDos(inner), failAt_(fail_at) {}
  int calls = 0;

  bool GetDriveParameterBlock(uint8_t drive, std::vector<uint8_t>& block) override {
    return !Hit() && ForwardingDos::GetDriveParameterBlock(drive, block);
  }
  platform::AbsResult AbsoluteRead(const platform::AbsRequest& request) override {
    // Not ready differs from the general failure that ReadBootSector takes to mean a drive without
    // sectors, so this read counts as failed and the removal must leave the disk alone.
    if (Hit()) return {true, platform::critical_error::kNotReady};
    return ForwardingDos::AbsoluteRead(request);
  }
  platform::AbsResult AbsoluteWrite(const platform::AbsRequest& request) override {
    if (Hit()) return {true, platform::critical_error::kNotReady};
    return ForwardingDos::AbsoluteWrite(request);
  }
  platform::DosError FindVolumeLabel(uint8_t drive, std::string& label) override {
    // The code must not be kNoMoreFiles, which would mean that the search worked and found no
    // label.
    if (Hit()) return platform::dos_error::kDriveNotReady;
    return ForwardingDos::FindVolumeLabel(drive, label);
  }
  platform::DosError DeleteVolumeLabel(uint8_t drive) override {
    // The refused call is not passed on, so the directory stays as it was, and the caller has to
    // cope with a step that had no effect.
    if (Hit()) return platform::dos_error::kAccessDenied;
    return ForwardingDos::DeleteVolumeLabel(drive);
  }
  platform::DosError CreateVolumeLabel(uint8_t drive, const std::string& label) override {
    if (Hit()) return platform::dos_error::kAccessDenied;
    return ForwardingDos::CreateVolumeLabel(drive, label);
  }

 private:
  // Counts from 1 and fails exactly one call; the calls after it succeed, including those that
  // undo an earlier step.
  bool Hit() { return ++calls == failAt_; }
  int failAt_;
};

// Whichever step of a label change or deletion fails, the boot record and
// the directory still agree (as disk checkers demand): on the old label,
// none (the old one deleted) or the new one.
TEST_F(LabelTest, AFailingStepLeavesBootRecordAndDirectoryAgreeing) {
  const struct {
    const char* name;
    std::function<void(Dialogue&)> change;
  } changes[] = {
      {"new label", [](Dialogue& d) { SetVolumeLabel(d, 1, "FRESH"); }},
      {"no label", [](Dialogue& d) { SetVolumeLabel(d, 1, ""); }},
  };
  for (const auto& change : changes) {
    for (const char* options : {"", "-n OLD"}) {
      // Mount builds both images again under the same names, so the pair from the previous round
      // is removed first.
      for (const char* image : {"a.img", "b.img"}) std::filesystem::remove(dir_ / image);
      Mount(options);
      const std::string fresh = testing::ReadHostFile(a_);
      std::set<std::string> checked;  // images fsck.fat has passed
      // No fixed number of calls is assumed. A run that reaches its n-th call has a count of at
      // least n, so n exceeds the count only when nothing failed; that complete run is still
      // checked before the loop ends.
      for (int n = 1;; ++n) {
        testing::WriteHostFile(a_, fresh);  // the same diskette again
        FailingLabelDos dos(disks_.fake.dos, n);
        // Shares everything with the fixture's dialogue except the DOS, so the result can
        // afterwards be read through the fixture's own dialogue without a failure getting in the
        // way.
        Dialogue failing{dos, disks_.display, disks_.values, disks_.drives};
        change.change(failing);
        SCOPED_TRACE(std::string(change.name) + " " + options + " call " + std::to_string(n));
        // Many failing steps leave identical images; the insert succeeds only for contents not
        // seen before, so the outside checker runs once for each distinct result.
        if (checked.insert(testing::ReadHostFile(a_)).second) testing::ExpectClean(a_);
        const std::string label = GetVolumeLabel(dialogue, 1);
        // The first character of the options is zero for the empty string, so OLD is accepted only
        // where the image was made with that label.
        EXPECT_TRUE(label == "FRESH" || label == "NO NAME" || (*options && label == "OLD"))
            << label;
        if (n > dos.calls) break;
      }
    }
  }
}

TEST_F(LabelTest, DriveWithoutABootRecordKeepsItsLabelInTheDirectory) {
  disks_.fake.driveC->SetLabel("DATA");
  EXPECT_EQ(GetVolumeLabel(dialogue, 3), "DATA");
  EXPECT_EQ(GetSerialNumber(dialogue, 3), 0u);
  // With no label field in a boot record, the rewrite reports kNoField; since none was found
  // earlier either, the new directory entry is kept instead of being taken back. The text is cut
  // to 11 characters, giving "A LONG LABE".
  SetVolumeLabel(dialogue, 3, "A LONG LABEL TEXT");
  EXPECT_EQ(GetVolumeLabel(dialogue, 0), "A LONG LABE");  // drive 0 is the current one
}

}  // namespace
}  // namespace frx
