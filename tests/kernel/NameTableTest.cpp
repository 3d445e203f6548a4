#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>
#include <string>

#include "Quarn/qnNameTable.h"

using Quarn::qnNameTable;

namespace EST {
namespace {

// The table against an ordered map, through long runs of adds and removals of names that share
// prefixes: erased slots must keep later names of their probe run reachable, and growing must
// keep every name.
TEST(NameTable, AgreesWithAMapThroughAddsAndRemovals) {
  std::deque<std::string> names;  // the table views them
  for (int index = 0; index < 600; ++index) names.push_back("Shapes::Shape" + std::to_string(index));
  names.push_back("");
  qnNameTable<int> table;
  std::map<std::string, int> expected;
  std::mt19937 random(29);
  for (int step = 0; step < 20000; ++step) {
    const std::string& name = names[random() % names.size()];
    const int value = static_cast<int>(random() % 1000);
    switch (random() % 3) {
      case 0: {
        const auto [kept, added] = table.Insert(name, value);
        const auto [it, mapAdded] = expected.emplace(name, value);
        ASSERT_EQ(added, mapAdded) << name;
        ASSERT_EQ(*kept, it->second) << name;
        break;
      }
      case 1:
        ASSERT_EQ(table.Erase(name), expected.erase(name) == 1) << name;
        break;
      default: {
        const int* found = table.Find(name);
        auto it = expected.find(name);
        ASSERT_EQ(found != nullptr, it != expected.end()) << name;
        if (found) {
          ASSERT_EQ(*found, it->second) << name;
        }
      }
    }
    ASSERT_EQ(table.Size(), expected.size());
  }
  std::map<std::string, int> visited;
  table.ForEach([&visited](std::string_view iName, int iValue) { visited.emplace(std::string(iName), iValue); });
  EXPECT_EQ(visited, expected);

  table.Clear();
  EXPECT_EQ(table.Size(), 0u);
  for (const std::string& name : names) EXPECT_EQ(table.Find(name), nullptr) << name;
  EXPECT_TRUE(table.Insert("Shapes::Shape1", 7).second);
  EXPECT_EQ(*table.Find("Shapes::Shape1"), 7);
}

TEST(NameTable, EmptyTableAnswersNothing) {
  qnNameTable<int> table;
  EXPECT_EQ(table.Find("a"), nullptr);
  EXPECT_FALSE(table.Erase("a"));
  table.Clear();
  table.Reserve(3);
  EXPECT_EQ(table.Find(""), nullptr);
  EXPECT_EQ(table.Size(), 0u);
}

}  // namespace
}  // namespace EST
