/*
 * Checks that the text set keeps one copy of each text, tells upper from lower case, and overflows
 * both at a fixed capacity and at the overall limit.
 */
#include "support/text_set.h"

#include <gtest/gtest.h>

#include "support/text_list.h"

namespace frx {
namespace {

TEST(TextSet, HoldsEachTextOnceAndGrowsByItsStep) {
  TextSet set(2, 2);
  for (const char* text : {"b", "a", "B", "a", "c"}) set.Insert(text);
  EXPECT_EQ(set.size(), 4u);
  for (const char* text : {"a", "b", "B", "c"}) EXPECT_TRUE(set.Contains(text)) << text;
  EXPECT_FALSE(set.Contains("A"));
  EXPECT_FALSE(set.Contains(""));
}

TEST(TextSet, OverflowsAtCapacityWithoutGrowthAndAtTheMostEntriesWithIt) {
  struct Case {
    size_t capacity, growth, fits;
  };
  // In the second case the capacity of 16,379 can grow by only 1 of its step of 5, so 16,380 texts
  // fit and the next one overflows.
  for (const Case& c : {Case{1, 0, 1}, Case{kMaxListEntries - 1, 5, kMaxListEntries}}) {
    SCOPED_TRACE(c.capacity);
    TextSet set(c.capacity, c.growth);
    // The texts are "0", "1" and so on, so "0" is a repeat in both cases.
    for (size_t i = 0; i < c.fits; ++i) set.Insert(std::to_string(i));
    EXPECT_NO_THROW(set.Insert("0"));  // a repeat needs no room
    try {
      set.Insert("one more");
      ADD_FAILURE() << "no overflow";
    } catch (const CollectionError& error) {
      EXPECT_EQ(error.code, kListOverflow);
    }
    EXPECT_FALSE(set.Contains("one more"));
    EXPECT_EQ(set.size(), c.fits);
  }
}

}  // namespace
}  // namespace frx
