// Links libkq3-c.so alone: the generated code must come from the shared
// library exactly once, and its message classes must be usable from a host.
#include <gtest/gtest.h>

#include "common.pb.h"
#include "data.pb.h"
#include "kqcsdk.h"

TEST(SharedLibrary, HoldsGeneratedCodeOnce) {
  // A second registration of any schema file would have aborted the process
  // before main(); reaching this line is half the test.
  core::api::Log log;
  log.set_msg("hello");
  data::api::Tick tick;
  tick.set_symbol("SHSE.600000");
  core::api::Log back;
  ASSERT_TRUE(back.ParseFromString(log.SerializeAsString()));
  EXPECT_EQ(back.msg(), "hello");
  EXPECT_NE(google::protobuf::DescriptorPool::generated_pool()->FindFileByName("common.proto"), nullptr);
  EXPECT_EQ(google::protobuf::DescriptorPool::generated_pool()->FindFileByName("message/common.proto"), nullptr);
}
