// The comma-list splitter of the container functions.
#include <gtest/gtest.h>

#include "fundamentals/fund_queries.h"

namespace {

using Items = std::vector<std::string>;

// Fills a field with `before`, lets kq::split_proto_list append to it and copies the whole field
// out, so each case checks both the new pieces and that earlier entries stay where they were.
Items split(const char* text, const char* separators = ",", Items before = {}) {
  google::protobuf::RepeatedPtrField<std::string> field;
  for (auto& b : before) *field.Add() = b;
  kq::split_proto_list(text, separators, &field);
  return Items(field.begin(), field.end());
}

// A null text or a null separator set leaves the field as it was; in these cases it starts empty,
// so the result is empty.
TEST(SplitProtoList, AppendsTheNonEmptyPiecesInOrderAsWritten) {
  struct {
    const char* text;
    const char* separators;
    Items expected;
  } cases[] = {
      {"SHSE.600000,SZSE.000001", ",", {"SHSE.600000", "SZSE.000001"}},
      {",SHSE.600000,,SZSE.000001,", ",", {"SHSE.600000", "SZSE.000001"}},
      {"SHSE.600000, SZSE.000001", ",", {"SHSE.600000", " SZSE.000001"}},  // blanks are kept
      {"SHSE.600000", ",", {"SHSE.600000"}},
      {"", ",", {}},
      {",,,", ",", {}},
      {"a;b,c", ",;", {"a", "b", "c"}},  // every separator character ends a piece
      {"a\r\nb,\xe9\x93\xb6", ",", {"a\r\nb", "\xe9\x93\xb6"}},
      {nullptr, ",", {}},
      {"a,b", nullptr, {}},
  };
  // The failing case is printed as its text, or as NULL when the text is null.
  for (const auto& c : cases) EXPECT_EQ(split(c.text, c.separators), c.expected) << (c.text ? c.text : "NULL");
  // Pieces go after what the field already holds: {"a", "b"} plus "c,d" gives a, b, c, d.
  EXPECT_EQ(split("c,d", ",", {"a", "b"}), (Items{"a", "b", "c", "d"}));
  kq::split_proto_list("a", ",", nullptr);  // no field: nothing happens
}

}  // namespace
