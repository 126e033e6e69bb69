// The one list splitter: the three rules for empty items, on the texts the call
// sites meet (leading, trailing and repeated separators, blanks, no
// separator at all, another separator).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/comma_list.h"

namespace {

using kq::EmptyItems;
using List = std::vector<std::string>;

TEST(CommaList, KeepsOrDropsEmptyItemsAsAsked) {
  const struct {
    const char* text;
    List keep;
    List drop;
    List compress;
  } cases[] = {
      {"", {""}, {}, {""}},
      {"a", {"a"}, {"a"}, {"a"}},
      {"a,b", {"a", "b"}, {"a", "b"}, {"a", "b"}},
      {"a,,b", {"a", "", "b"}, {"a", "b"}, {"a", "b"}},
      {",a,", {"", "a", ""}, {"a"}, {"", "a", ""}},
      {",,a,,", {"", "", "a", "", ""}, {"a"}, {"", "a", ""}},
      {",", {"", ""}, {}, {"", ""}},
      {" a , b ", {" a ", " b "}, {" a ", " b "}, {" a ", " b "}},
      {"SHSE.600000,,,SZSE.000001", {"SHSE.600000", "", "", "SZSE.000001"}, {"SHSE.600000", "SZSE.000001"},
       {"SHSE.600000", "SZSE.000001"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kq::split_list(c.text, EmptyItems::Keep), c.keep) << '"' << c.text << '"';
    EXPECT_EQ(kq::split_list(c.text, EmptyItems::Drop), c.drop) << '"' << c.text << '"';
    EXPECT_EQ(kq::split_list(c.text, EmptyItems::Compress), c.compress) << '"' << c.text << '"';
  }
  EXPECT_EQ(kq::list_items(nullptr), List{});
  EXPECT_EQ(kq::split_list_any("a,b;;c", EmptyItems::Drop, ",;"), (List{"a", "b", "c"}));
}

TEST(CommaList, OtherSeparatorAndEmbeddedNul) {
  EXPECT_EQ(kq::split_list("pb/data.api.Tick//SHSE/600000", EmptyItems::Drop, '/'),
            (List{"pb", "data.api.Tick", "SHSE", "600000"}));
  const std::string with_nul("a\0b,c", 5);
  EXPECT_EQ(kq::split_list(with_nul, EmptyItems::Keep), (List{std::string("a\0b", 3), "c"}));
}

}  // namespace
