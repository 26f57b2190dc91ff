/*
 * Checks text conversion in both directions and the pairing of upper-case and lower-case bytes.
 * Accepted text must also convert back to the UTF-8 it came from.
 */
#include "platform/dos/cp437.h"

#include <gtest/gtest.h>

namespace frx::platform {
namespace {

TEST(Cp437Text, UnicodeTextWithCode437CharactersOnlyConverts) {
  const struct {
    const char* utf8;
    bool converts;
    const char* cp437;
  } cases[] = {
      {"readme.txt", true, "readme.txt"},
      {"caf\u00e9", true, "caf\x82"},
      {"\u00c4rger \u00bd", true, "\x8Erger \xAB"},
      {"\u65e5\u672c", false, ""},  // characters the code page lacks
      {"caf\xe9", false, ""},       // a Latin-1 byte, no UTF-8
      {"\xc3", false, ""},          // cut short
      {"\xc0\xa9", false, ""},      // overlong
      {"\xed\xa0\x80", false, ""},  // a surrogate
  };
  for (const auto& c : cases) {
    std::string text;
    EXPECT_EQ(Cp437FromUtf8(c.utf8, text), c.converts) << c.utf8;
    if (c.converts) {
      EXPECT_EQ(text, c.cp437) << c.utf8;
      EXPECT_EQ(Utf8FromCp437(text), c.utf8);
    }
  }
}

TEST(Cp437Text, UpperCaseOnlyWhereTheCodePageHasTheCapital) {
  const struct {
    uint8_t byte;
    uint8_t upper;
  } cases[] = {
      {'a', 'A'},   {'Z', 'Z'},   {'1', '1'},   {0x82, 0x90}, {0x81, 0x9A},
      {0x87, 0x80}, {0xA4, 0xA5}, {0x90, 0x90}, {0x83, 0x83},  // a circumflex: no capital in the
                                                               // code page
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpperCp437(c.byte), c.upper) << int{c.byte};
    // The reverse is tested just where the case changed: 'Z' is its own capital, yet its
    // lower-case letter is 'z'.
    if (c.upper != c.byte) {
      EXPECT_EQ(LowerCp437(c.upper), c.byte) << int{c.byte};
    }
  }
}

}  // namespace
}  // namespace frx::platform
