/*
 * Checks message expansion, the reading of the DOS country record and number pictures against
 * fixed expected texts. CountryDos answers the country call with a record the test composes byte
 * by byte, and CountryOutput puts an Output on top of it, so each test chooses its country and DOS
 * version. The formatter fixture keeps one United States output for its tests, whose case tables
 * give format, arguments and result. The InitLocale tests instead look at the decoded settings
 * directly.
 */
#include "display/formatter.h"

#include <gtest/gtest.h>

#include "testing/fake_machine.h"

namespace frx {
namespace {

// The emulated DOS with a country record chosen by the test.
class CountryDos : public platform::EmulatedDos {
 public:
  CountryDos(platform::Console& console, const platform::CountryRecord& record, bool available,
             uint16_t version)
      : EmulatedDos(Config(version), console), record_(record), available_(available) {}
  // A refused call leaves the caller's record untouched. Calls are counted either way, so a test
  // can tell whether DOS was asked again.
  bool GetCountryInfo(platform::CountryRecord& record) override {
    ++calls;
    if (available_) record = record_;
    return available_;
  }
  int calls = 0;

 private:
  // A DOS of the given version (0: the emulated DOS's own).
  static platform::DosConfig Config(uint16_t version) {
    platform::DosConfig config;
    // Both versions are set together, so it makes no difference which of them the code under test
    // asks for.
    if (version != 0) config.trueVersion = config.reportedVersion = version;
    return config;
  }
  platform::CountryRecord record_;
  bool available_;
};

// The message output over a DOS that answers the given country record.
struct CountryOutput {
  // 0x0616 holds major version 6 in its high byte and minor 0x16, which is 22, in its low byte.
  // The default therefore selects the DOS 3 layout.
  explicit CountryOutput(const platform::CountryRecord& record, bool available = true,
                         uint16_t version = 0x0616)
      : dos(fake.console, record, available, version), output(dos) {}
  testing::FakeMachine fake;
  // Built on the console of fake, not on its DOS, so what is written still reaches the script that
  // the tests read. It has to follow fake and precede output.
  CountryDos dos;
  Output output;
};

platform::CountryRecord Record(std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
  // Zeroed first, so a field the test does not name reads as 0; several tests rely on that.
  platform::CountryRecord record{};
  for (const auto& [offset, value] : bytes) record[offset] = value;
  return record;
}

// United States settings in the DOS 3 layout: MDY, "$", ",", ".", "-",
// ":", format 0, 2 digits, list separator ",".
platform::CountryRecord UsRecord() {
  return Record(
      {{0x02, '$'}, {0x07, ','}, {0x09, '.'}, {0x0B, '-'}, {0x0D, ':'}, {0x10, 2}, {0x16, ','}});
}

class FormatterTest : public ::testing::Test {
 protected:
  FormatterTest() : us(UsRecord()) {}
  std::string Format(const std::string& format, const ArgList& args, size_t capacity = 255) {
    // Locale() reads the record on the first call, so the test body needs no setup of its own.
    return FormatText(us.output.Locale(), capacity, format, args);
  }
  CountryOutput us;
};

struct FormatCase {
  const char* format;
  ArgList args;
  const char* expected;
};

// A text slot stores a pointer, not a copy. The case tables outlive the expressions that fill
// them, so their strings need names and a longer life; a temporary made from a literal would be
// gone before Format runs.
const std::string kAb = "ab";
const std::string kAbcdef = "abcdef";
const std::string kX = "x";
const std::string kA = "a";
const std::string kB = "b";

TEST_F(FormatterTest, ExpandsPlaceholders) {
  // The smallest 32-bit number is written as a subtraction because its digits alone do not fit an
  // int. In "%05d" the 0 is a width digit and not a fill flag, so the padding is blanks; '*' asks
  // for zeros. The "%c" case shows that just the low byte, 0x41, is used.
  const FormatCase cases[] = {
      {"", NoArgs, ""},
      {"plain", NoArgs, "plain"},
      {"%s", {kAb}, "ab"},
      {"%d", {int32_t{-2147483647 - 1}}, "-2147483648"},
      {"%*2d", {5}, "05"},
      {"%*2d", {-5}, "-5"},
      {"%*4d", {-5}, "00-5"},
      {"%05d", {42}, "   42"},
      {"%10d", {1234}, "      1234"},
      {"%+6s", {kAb}, "  ab  "},
      {"%+5s", {kAb}, " ab  "},
      {"%-5s|", {kAb}, "ab   |"},
      {"%-3s", {kAbcdef}, "abcdef"},
      {"%3s", {kAbcdef}, "abcdef"},
      {"%5s|", {static_cast<const std::string*>(nullptr)}, "     |"},
      {"%c", {uint32_t{0x12345641}}, "A"},
      {"%4c", {'z'}, "   z"},
      {"%x", {0}, ""},
      {"%x", {uint32_t{0xFFFFFFFF}}, "FFFFFFFF"},
      {"%x", {255}, "FF"},
      {"%*4x", {0}, "0000"},
      {"%*4x", {0x12AB5}, "12AB5"},
      {"%d%d", {7}, "70"},  // a slot beyond the end reads as empty
  };
  for (const FormatCase& c : cases) EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
}

TEST_F(FormatterTest, IndexPlaceholderRereadsSlots) {
  // After an index placeholder counting goes on from the slot it named: "%0#%cS, %0#%cE" has to go
  // back to slot 0 before the second %c, or it would read the empty slot 1.
  const FormatCase cases[] = {
      {"%s %0#%s", {kX}, "x x"},
      {"%1#%s%0#%s", {kA, kB}, "ba"},
      {"%0#%cS, %0#%cE", {'/'}, "/S, /E"},
      {"%#%s", {kA}, "a"},  // no width means slot 0
      {"%7#%s|", {kA}, "|"},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
}

TEST_F(FormatterTest, InvalidPlaceholdersAreWrittenWithoutThePercent) {
  // Reading stops at the first character that does not fit, and the rest of the format is treated
  // as plain text. That is why "%-*5d" comes out as "-*5d" and takes no argument.
  const FormatCase cases[] = {
      {"%%", NoArgs, "%"},
      {"%q", NoArgs, "q"},
      {"%5q", NoArgs, "5q"},
      {"%S", {kAb}, "S"},                      // placeholder letters are case-sensitive
      {"%-*5d", {5}, "-*5d"},                  // two flags; the rest is plain text
      {"%5-d", {5}, "5-d"},                    // a flag after a digit
      {"%99999999999d", {5}, "99999999999d"},  // width beyond 32 bits
      {"%q%s", {kAb}, "qab"},                  // an invalid placeholder consumes no slot
      {"abc%", NoArgs, "abc%"},
      {"abc%12", NoArgs, "abc12"},
      {"abc%-", NoArgs, "abc-"},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
}

TEST_F(FormatterTest, Escapes) {
  // Backslashes are doubled for the C++ compiler; the formatter sees one. In "\\%d" it sees the
  // escape for a percent sign followed by a plain d, so no slot is read.
  const FormatCase cases[] = {
      {"a\\nb", NoArgs, "a\r\nb"}, {"\\r\\b\\g\\t\\f\\e", NoArgs, "\r\b\a\t\f\x1b"},
      {"\\\\", NoArgs, "\\"},      {"\\%d", NoArgs, "%d"},
      {"\\q", NoArgs, "\\q"},      {"\\N", NoArgs, "\\N"},
      {"end\\", NoArgs, "end\\"},  {"1\\c000\\d5\\l 2", NoArgs, "1,000.5, 2"},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
}

TEST_F(FormatterTest, CutsAtCapacityAndKeepsWalking) {
  EXPECT_EQ(Format("abc%s", {kAbcdef}, 5), "abcab");
  // The field is 10 wide, but the line takes "ab" and 2 of the 8 blanks.
  EXPECT_EQ(Format("%-10s", {kAb}, 4), "ab  ");
  // The number is right-aligned behind 999 blanks, so the line is full before its digit comes.
  EXPECT_EQ(Format("%1000d", {1}, 255), std::string(255, ' '));
  // A capacity above 255 is lowered to 255.
  EXPECT_EQ(Format(std::string(300, 'y'), NoArgs, 1000), std::string(255, 'y'));
}

TEST(WriteFormatted, OneWritePerMessageOnTheGivenHandle) {
  testing::FakeMachine fake;
  Output output(fake.dos);
  const std::string name = "A.TXT";
  WriteFormatted(output, platform::kStdErr, "Copying %s\\n", {name});
  // Leaves no entry in the list of writes below, not even an empty one.
  WriteFormatted(output, platform::kStdErr, "");
  WriteHelpLine(output, "help\\n");
  EXPECT_EQ(fake.console.script.Writes(platform::kStdErr),
            std::vector<std::string>{"Copying A.TXT\r\n"});
  EXPECT_EQ(fake.console.script.Writes(platform::kStdOut), std::vector<std::string>{"help\r\n"});
}

TEST(InitLocale, ReadsTheDos3Record) {
  // The fields by offset: date order at 0x00, currency symbol from 0x02, then the thousands,
  // decimal and date separators at 0x07, 0x09 and 0x0B, currency format at 0x0F and list separator
  // at 0x16.
  CountryOutput german(Record({{0x00, 1},
                               {0x02, 'D'},
                               {0x03, 'M'},
                               {0x07, '.'},
                               {0x09, ','},
                               {0x0B, '.'},
                               {0x0F, 3},
                               {0x16, ';'}}));
  InitLocale(german.output.locale, german.dos);
  // The second call must find the state filled and leave DOS alone, as the call count of 1 shows.
  InitLocale(german.output.locale, german.dos);
  const LocaleInfo& info = german.output.locale.info;
  EXPECT_EQ(german.dos.calls, 1);
  EXPECT_TRUE(german.output.locale.filled);
  EXPECT_EQ(info.dateOrder, 1);
  EXPECT_EQ(info.currencySymbol, "DM");
  EXPECT_EQ(info.thousandsSeparator, '.');
  EXPECT_EQ(info.decimalSeparator, ',');
  EXPECT_EQ(info.dateSeparator, '.');
  EXPECT_EQ(info.currencyFormat, 3);
  EXPECT_EQ(info.listSeparator, ';');
}

TEST(InitLocale, CurrencySymbolStopsAtFiveCharactersOrItsZero) {
  // Five letters fill the symbol's bytes 2 to 6 with no zero after them. Byte 7 is the thousands
  // separator and must not be taken into the symbol.
  CountryOutput longSymbol(Record({{2, 'A'}, {3, 'B'}, {4, 'C'}, {5, 'D'}, {6, 'E'}, {7, '.'}}));
  InitLocale(longSymbol.output.locale, longSymbol.dos);
  EXPECT_EQ(longSymbol.output.locale.info.currencySymbol, "ABCDE");
  // Byte 4 stays zero and ends the symbol, so the 'X' after it is ignored.
  CountryOutput shortSymbol(Record({{2, 'F'}, {3, 'r'}, {5, 'X'}}));
  InitLocale(shortSymbol.output.locale, shortSymbol.dos);
  EXPECT_EQ(shortSymbol.output.locale.info.currencySymbol, "Fr");
}

TEST(InitLocale, ListSeparatorZeroTakesTheThousandsSeparator) {
  CountryOutput country(Record({{0x07, '.'}, {0x09, ','}}));
  InitLocale(country.output.locale, country.dos);
  EXPECT_EQ(country.output.locale.info.listSeparator, '.');
}

TEST(InitLocale, Dos2ShortRecordWithDefaultsForTheMissingFields) {
  // Bytes beyond the short record must not be read as DOS 3 fields.
  CountryOutput dos2(Record({{0x00, 2},
                             {0x02, '$'},
                             {0x04, ','},
                             {0x06, '.'},
                             {0x07, '#'},
                             {0x0B, '/'},
                             {0x0F, 3},
                             {0x16, ';'}}),
                     true, 0x0210);
  InitLocale(dos2.output.locale, dos2.dos);
  const LocaleInfo& info = dos2.output.locale.info;
  EXPECT_EQ(info.dateOrder, 2);
  EXPECT_EQ(info.currencySymbol, "$");
  EXPECT_EQ(info.thousandsSeparator, ',');
  EXPECT_EQ(info.decimalSeparator, '.');
  EXPECT_EQ(info.dateSeparator, '-');
  EXPECT_EQ(info.currencyFormat, 0);
  EXPECT_EQ(info.listSeparator, ',');
}

TEST(InitLocale, AsksDosForAVersionNotYetRead) {
  // Version 0 leaves the configuration at its defaults. '/' and ';' can come only from offsets
  // 0x0B and 0x16, so finding them proves which layout was chosen.
  CountryOutput unread(Record({{0x07, '.'}, {0x09, ','}, {0x0B, '/'}, {0x16, ';'}}), true, 0);
  InitLocale(unread.output.locale, unread.dos);  // the emulated DOS answers 6.22: the DOS 3 layout
  EXPECT_EQ(unread.output.locale.info.dateSeparator, '/');
  EXPECT_EQ(unread.output.locale.info.listSeparator, ';');
}

TEST(InitLocale, FailureLeavesEverythingZero) {
  CountryOutput failed(UsRecord(), false);
  InitLocale(failed.output.locale, failed.dos);
  const LocaleInfo& info = failed.output.locale.info;
  // The state counts as filled even though DOS gave no record, with the fields left at zero.
  EXPECT_TRUE(failed.output.locale.filled);
  EXPECT_EQ(info.dateOrder, 0);
  EXPECT_EQ(info.thousandsSeparator, 0);
  EXPECT_EQ(info.decimalSeparator, 0);
  EXPECT_EQ(info.listSeparator, 0);
  EXPECT_EQ(info.currencySymbol, "");
}

TEST(FormatNumbers, CurrencyFormats) {
  struct Case {
    uint8_t format;
    const char* real;   // "$#.##" with 12.5
    const char* whole;  // "$##" with 12.0: format 4 as 3 without decimals
  };
  // Format 7 is not a known one, and the number then goes without a symbol.
  const Case cases[] = {
      {0, "$12.50", "$12"},   {1, "12.50$", "12$"},   {2, "$ 12.50", "$ 12"},
      {3, "12.50 $", "12 $"}, {4, "12 $ 50", "12 $"}, {7, "12.50", "12"},
  };
  for (const Case& c : cases) {
    platform::CountryRecord record = UsRecord();
    // UsRecord leaves this byte at 0, so each case sets the currency format and keeps the other
    // settings.
    record[0x0F] = c.format;
    CountryOutput country(record);
    EXPECT_EQ(FormatReal(country.output.Locale(), "$#.##", 12.5), c.real) << int{c.format};
    EXPECT_EQ(FormatReal(country.output.Locale(), "$##", 12.0), c.whole) << int{c.format};
  }
}

struct RealCase {
  const char* picture;
  double value;
  const char* expected;
};

TEST_F(FormatterTest, FormatReal) {
  // The number of '#' before the point sets no minimum: 123 in "#,###.##" is not padded. Without a
  // point the value is rounded, so 2.75 gives "3".
  const RealCase cases[] = {
      {"##.##", 2.0, "2.00"},
      {"##.##", -0.5, "-0.50"},
      {"###", 2.75, "3"},
      {"#,###.##", 1500.0, "1,500.00"},  // no 2000 rule here
      {"#,###.##", 123.0, "123.00"},
      {"#,###", 1234567.0, "1,234,567"},
      {"(##.##)", -1.5, "(1.50)"},  // the closing parenthesis is no decimal
  };
  for (const RealCase& c : cases)
    EXPECT_EQ(FormatReal(us.output.Locale(), c.picture, c.value), c.expected)
        << c.picture << " " << c.value;
}

TEST(FormatNumbers, CommaDecimalSeparator) {
  CountryOutput country(Record({{0x07, '.'}, {0x09, ','}}));
  EXPECT_EQ(FormatReal(country.output.Locale(), "##.##", 2.0), "2,00");
  // The comma in the picture asks for grouping and the point for decimals, whatever the country
  // writes: here they come out as '.' and ','.
  EXPECT_EQ(FormatReal(country.output.Locale(), "#,###.##", 12345.25), "12.345,25");
}

}  // namespace
}  // namespace frx
