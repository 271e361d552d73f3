#include "ui/checkup/text_map.h"

#include <gtest/gtest.h>

#include <QString>
#include <vector>

namespace ostrel::ui {
namespace {

std::vector<QString> texts(std::initializer_list<const char*> items) {
  std::vector<QString> out;
  for (const char* item : items) out.push_back(QString::fromLatin1(item));
  return out;
}

// Keys keep the place of their first setting, a second setting replaces the
// value there, and keys differing in letter case are different keys.
TEST(TextMapTest, KeepsFirstPlacesReplacesValuesAndComparesKeysExactly) {
  TextMap map{{"b", "1"}, {"a", "2"}, {"b", "3"}};
  map.set("B", "4");
  map.set("a", "5");
  EXPECT_EQ(map.keys(), texts({"b", "a", "B"}));
  EXPECT_EQ(map.entries(), (std::vector<TextMap::Entry>{{"b", "3"}, {"a", "5"}, {"B", "4"}}));
  EXPECT_EQ(map.value("b"), "3");
  EXPECT_EQ(map.value("B"), "4");
  EXPECT_FALSE(map.value("A").has_value());
  EXPECT_FALSE(map.contains("A"));
  EXPECT_TRUE(map.contains("B"));

  EXPECT_EQ(map, (TextMap{{"B", "4"}, {"b", "3"}, {"a", "5"}}));
  EXPECT_EQ(map.hash(), (TextMap{{"B", "4"}, {"b", "3"}, {"a", "5"}}).hash());
  EXPECT_NE(map, (TextMap{{"b", "3"}, {"a", "5"}, {"B", "x"}}));
  EXPECT_NE(map, (TextMap{{"b", "3"}, {"a", "5"}, {"c", "4"}}));
  EXPECT_NE(map, (TextMap{{"b", "3"}, {"a", "5"}}));
}

// A copy and its original go their own ways, each finding its own keys.
TEST(TextMapTest, CopiesAreIndependent) {
  TextMap original{{"x", "1"}, {"y", "2"}};
  TextMap copy = original;
  copy.set("y", "changed");
  copy.set("z", "3");
  TextMap assigned;
  assigned.set("gone", "0");
  assigned = copy;
  assigned.set("x", "assigned");

  EXPECT_EQ(original.entries(), (std::vector<TextMap::Entry>{{"x", "1"}, {"y", "2"}}));
  EXPECT_FALSE(original.contains("z"));
  EXPECT_EQ(copy.entries(), (std::vector<TextMap::Entry>{{"x", "1"}, {"y", "changed"}, {"z", "3"}}));
  EXPECT_EQ(assigned.value("x"), "assigned");
  EXPECT_FALSE(assigned.contains("gone"));
  EXPECT_EQ(assigned.keys(), texts({"x", "y", "z"}));
}

// Thousands of keys, as a reply's head can bring: each set and found at its place.
TEST(TextMapTest, ThousandsOfKeysKeepTheirOrder) {
  constexpr int kCount = 12000;
  TextMap map;
  for (int i = 0; i < kCount; ++i) map.set(QString::number(i, 36), QString::number(i));
  for (int i = 0; i < kCount; i += 2) map.set(QString::number(i, 36), QStringLiteral("even"));
  ASSERT_EQ(map.size(), std::size_t{kCount});
  for (int i = 0; i < kCount; ++i) {
    const auto& [key, value] = map.entries()[static_cast<std::size_t>(i)];
    ASSERT_EQ(key, QString::number(i, 36));
    ASSERT_EQ(value, i % 2 == 0 ? QStringLiteral("even") : QString::number(i));
    ASSERT_EQ(map.value(key), value);
  }
}

}  // namespace
}  // namespace ostrel::ui
