// Links libkq3-c.so the way a user's program does: the public headers and
// the protobuf library, none of the library's generated classes (they are
// not exported). The schema still registers exactly once, in protobuf's
// generated pool, where a program reaches its messages by name.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>

#include <memory>

#include "kqcsdk.h"

namespace pb = google::protobuf;

TEST(SharedLibrary, SchemaRegisteredOnceAndReachableByName) {
  // A second registration of any schema file would have aborted the process
  // before main(); reaching this line is half the test.
  const pb::DescriptorPool* pool = pb::DescriptorPool::generated_pool();
  EXPECT_NE(pool->FindFileByName("common.proto"), nullptr);
  EXPECT_EQ(pool->FindFileByName("message/common.proto"), nullptr);

  // Bytes the library made, read by name (the backtest answers this query
  // without a call).
  kqi_set_mode(2);
  kqi_set_strategy_id("strategy-7");
  void* reply = nullptr;
  int length = 0;
  ASSERT_EQ(kqi_get_account_info_pb(&reply, &length), 0);
  const pb::Descriptor* type = pool->FindMessageTypeByName("core.api.Accounts");
  ASSERT_NE(type, nullptr);
  pb::DynamicMessageFactory factory;
  std::unique_ptr<pb::Message> accounts(factory.GetPrototype(type)->New());
  ASSERT_TRUE(accounts->ParseFromArray(reply, length));
  const pb::FieldDescriptor* data = type->FindFieldByName("data");
  ASSERT_EQ(accounts->GetReflection()->FieldSize(*accounts, data), 1);
  const pb::Message& account = accounts->GetReflection()->GetRepeatedMessage(*accounts, data, 0);
  EXPECT_EQ(account.GetReflection()->GetString(account, account.GetDescriptor()->FindFieldByName("account_id")),
            "strategy-7");
}
