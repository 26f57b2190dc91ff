#include "support/text_list.h"

#include <gtest/gtest.h>

namespace frx {
namespace {

TEST(SortedTextList, KeepsByteOrderAndIgnoresRepeats) {
  SortedTextList list(2, 2);
  for (const char* text : {"b", "a", "B", "a", "c"}) EXPECT_EQ(list.Insert(text), 0);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], "B");
  EXPECT_EQ(list[1], "a");
  EXPECT_EQ(list[3], "c");
}

TEST(SortedTextList, WithoutGrowthOverflowsAtCapacity) {
  SortedTextList list(1, 0);
  EXPECT_EQ(list.Insert("x"), 0);
  EXPECT_EQ(list.Insert("x"), 0);  // a repeat needs no room
  EXPECT_EQ(list.Insert("y"), -2);
  EXPECT_FALSE(list.Contains("y"));
}

}  // namespace
}  // namespace frx
