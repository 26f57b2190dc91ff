/*
 * Checks the sorted list's order, its treatment of repeats and its overflow at a fixed capacity.
 */
#include "support/text_list.h"

#include <gtest/gtest.h>

namespace frx {
namespace {

TEST(SortedTextList, KeepsByteOrderAndIgnoresRepeats) {
  SortedTextList list(2, 2);
  // "B" arrives with 2 of 2 places taken, so the capacity becomes 4; the second "a" takes no
  // place.
  for (const char* text : {"b", "a", "B", "a", "c"}) list.Insert(text);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], "B");
  EXPECT_EQ(list[1], "a");
  EXPECT_EQ(list[3], "c");
}

TEST(SortedTextList, WithoutGrowthOverflowsAtCapacity) {
  SortedTextList list(1, 0);
  list.Insert("x");
  EXPECT_NO_THROW(list.Insert("x"));  // a repeat needs no room
  try {
    list.Insert("y");
    ADD_FAILURE() << "no overflow";
  } catch (const CollectionError& error) {
    EXPECT_EQ(error.code, kListOverflow);
  }
  // The overflow is thrown before the insert, so the refused text leaves no trace.
  EXPECT_FALSE(list.Contains("y"));
}

}  // namespace
}  // namespace frx
