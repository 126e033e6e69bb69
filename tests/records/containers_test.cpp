// DataArray / DataSet: release paths (with and without a hook), row cursor,
// column reads and the debug text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "records/containers.h"
#include "records/converters.h"
#include "records_fixtures.h"

namespace {

using kq::CDataArrayImp;
using kq::CDataSetImp;

// Records what the release hook last received and how many times it ran. count starts at -1 so a
// hook that never ran cannot pass for one given zero rows. The members are static because the hook
// is a plain function pointer with no object. record still hands the ticks on to
// kq::free_order_queue_in_ticks after noting them.
struct HookLog {
  static inline void* data = nullptr;
  static inline int count = -1;
  static inline int calls = 0;
  static void record(void* d, int n) {
    data = d;
    count = n;
    ++calls;
    kq::free_order_queue_in_ticks(d, n);
  }
};

// A status-only array: nothing is allocated, so data is null, count is zero and release has only
// the object itself to free.
TEST(DataArray, EmptyArrayReleasesOnlyItself) {
  auto* a = new CDataArrayImp<Tick>(1014);
  a->errer_msg_ = "历史行情服务调用错误";
  DataArray<Tick>* user = a;
  EXPECT_EQ(user->status(), 1014);
  EXPECT_STREQ(user->errer_msg(), "历史行情服务调用错误");
  EXPECT_EQ(user->data(), nullptr);
  EXPECT_EQ(user->count(), 0);
  user->release();
}

TEST(DataArray, TickArrayRunsHookBeforeFreeing) {
  auto* a = new CDataArrayImp<Tick>(0);
  a->allocate(3);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(kq::copy_msg_to_tick(kqtest::filled_tick(), a->data_[i]), 0);
  a->hook_ = &HookLog::record;
  DataArray<Tick>* user = a;
  EXPECT_EQ(user->count(), 3);
  // at(i) is the data pointer moved by i elements, not a copy.
  EXPECT_EQ(user->at(2), user->data() + 2);
  EXPECT_STREQ(user->at(1)->symbol, "SHSE.600000");
  // Taken before release, after which the array is gone. The hook must then see this same pointer
  // with count 3, and run exactly once.
  void* expected = user->data();
  user->release();
  EXPECT_EQ(HookLog::calls, 1);
  EXPECT_EQ(HookLog::data, expected);
  EXPECT_EQ(HookLog::count, 3);
}

TEST(DataArray, TextElementsAndReallocation) {
  auto* a = new CDataArrayImp<char[LEN_SYMBOL]>(0);
  a->allocate(2);
  a->allocate(4);  // replaces, the old array is freed
  kq::copy_text(a->data_[3], std::string("SHSE.600000"));
  DataArray<char[LEN_SYMBOL]>* user = a;
  EXPECT_EQ(user->count(), 4);
  EXPECT_STREQ(*user->at(3), "SHSE.600000");
  EXPECT_STREQ(*user->at(0), "");  // zero-filled
  user->release();
}

// Rows pushed straight into the container leave the cursor where a new set has it, at the end, so
// set_pos(0) is needed before reading. The first row is given as b then a, yet the debug text
// lists a first, so columns come out in name order.
CDataSetImp* two_rows() {
  auto* ds = new CDataSetImp;
  auto& rows = *ds->data();
  rows.push_back({{"b", "2"}, {"a", "1"}});
  rows.push_back({{"c", "3"}});
  ds->set_pos(0);
  return ds;
}

TEST(DataSet, CursorWalksRowsAndStaysAtEnd) {
  auto* fresh = new CDataSetImp;
  EXPECT_TRUE(fresh->is_end());
  EXPECT_EQ(fresh->get_integer("a"), 0);
  EXPECT_STREQ(fresh->get_string("a"), "");
  EXPECT_STREQ(fresh->debug_string(), "");
  fresh->release();

  DataSet* ds = two_rows();
  EXPECT_FALSE(ds->is_end());
  EXPECT_EQ(ds->get_integer("a"), 1);
  ds->next();
  EXPECT_EQ(ds->get_integer("c"), 3);
  ds->next();
  EXPECT_TRUE(ds->is_end());
  // Extra next calls past the last row keep the cursor at the end, and reads there give zero
  // instead of failing.
  for (int i = 0; i < 5; ++i) ds->next();
  EXPECT_TRUE(ds->is_end());
  EXPECT_EQ(ds->get_long_integer("c"), 0);
  EXPECT_DOUBLE_EQ(ds->get_real("c"), 0.0);
  ds->release();
}

TEST(DataSet, ColumnConversions) {
  struct Case {
    const char* value;
    int as_int;
    long long as_long;
    double as_real;
  };
  // Reads parse leading digits after blanks and stop at the first other character: "2.75" gives 2
  // as an integer and 2.75 as a real. An int saturates at INT32_MAX or INT32_MIN, and a long long
  // at INT64_MAX.
  const Case cases[] = {
      {"12abc", 12, 12, 12.0},
      {"abc", 0, 0, 0.0},
      {"  -7", -7, -7, -7.0},
      {"2.75", 2, 2, 2.75},
      {"", 0, 0, 0.0},
      // Past the int range an int stops at its end instead of wrapping into
      // a small number (4294967297 would keep 1).
      {"2147483647", INT32_MAX, 2147483647LL, 2147483647.0},
      {"2147483648", INT32_MAX, 2147483648LL, 2147483648.0},
      {"-2147483648", INT32_MIN, -2147483648LL, -2147483648.0},
      {"-2147483649", INT32_MIN, -2147483649LL, -2147483649.0},
      {"4294967297", INT32_MAX, 4294967297LL, 4294967297.0},
      {"-4294967297", INT32_MIN, -4294967297LL, -4294967297.0},
      {"99999999999999999999", INT32_MAX, INT64_MAX, 99999999999999999999.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto* ds = new CDataSetImp;
    ds->data()->push_back({{"v", c.value}});
    ds->set_pos(0);
    EXPECT_EQ(ds->get_integer("v"), c.as_int);
    EXPECT_EQ(ds->get_long_integer("v"), c.as_long);
    EXPECT_DOUBLE_EQ(ds->get_real("v"), c.as_real);
    EXPECT_STREQ(ds->get_string("v"), c.value);
    ds->release();
  }
}

TEST(DataSet, MissingColumnJoinsRowAndDebugText) {
  CDataSetImp* ds = two_rows();
  // Each row prints as name: value pairs, each followed by a comma and a space, and the row ends
  // in a carriage return and line feed.
  EXPECT_EQ(std::string(ds->debug_string()), "a: 1, b: 2, \r\nc: 3, \r\n");
  EXPECT_STREQ(ds->get_string("zz"), "");
  // Reading an absent column adds it to the current row with an empty value, as this second debug
  // text shows.
  EXPECT_EQ(std::string(ds->debug_string()), "a: 1, b: 2, zz: , \r\nc: 3, \r\n");
  EXPECT_STREQ(ds->get_string(nullptr), "");
  ds->release();
}

TEST(DataSet, StatusAndErrorText) {
  auto* ds = new CDataSetImp;
  ds->set_status(1017);
  ds->set_errormsg("no service");
  // A null message leaves the earlier text in place.
  ds->set_errormsg(nullptr);
  EXPECT_EQ(ds->status(), 1017);
  EXPECT_STREQ(ds->errer_msg(), "no service");
  ds->release();
}

}  // namespace
