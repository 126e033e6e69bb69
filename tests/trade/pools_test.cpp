// Instrument pools against a fake pool service that keeps its pools: names
// looked up exactly and first-found, creation on first set, deletion of the
// names that exist.
#include "trade_fixture.h"

namespace {

using kqfake::Response;
using kqtest::call_bytes;
using kqtest::call_request;
namespace pool = instrument_pool::api;

// Keeps the pools in memory so that lookups see earlier writes. The handlers and the test body
// both lock mu before touching pools.
class Pools : public kqtest::TradePlatform {
 protected:
  void SetUp() override {
    TradePlatform::SetUp();
    auto& s = fakes.pools.script;
    s.set_default("GetInstrumentPools", Response::compute([this](const std::string&, std::string* out) {
      std::lock_guard<std::mutex> g(mu);
      pool::GetInstrumentPoolsRsp rsp;
      for (const auto& p : pools) {
        auto* item = rsp.add_pools();
        item->set_pool_id(p.pool_id());
        item->set_pool_name(p.pool_name());
        // The listing carries id, name and symbol count only, never the symbols, so a name lookup
        // needs a second call to read them.
        item->set_symbol_count(p.symbols_size());
      }
      *out = rsp.SerializeAsString();
      return grpc::Status::OK;
    }));
    s.set_default("AddInstrumentPool", Response::compute([this](const std::string& in, std::string* out) {
      std::lock_guard<std::mutex> g(mu);
      pool::AddInstrumentPoolReq req;
      req.ParseFromString(in);
      pool::InstrumentPool p;
      // Ids are numbered from the pool count, so the first pool created is "id-1".
      p.set_pool_id("id-" + std::to_string(pools.size() + 1));
      p.set_pool_name(req.pool_name());
      *p.mutable_symbols() = req.symbols();
      pools.push_back(p);
      pool::AddInstrumentPoolRsp rsp;
      rsp.set_pool_id(p.pool_id());
      *out = rsp.SerializeAsString();
      return grpc::Status::OK;
    }));
    s.set_default("SetInstrumentPoolSymbols", Response::compute([this](const std::string& in, std::string* out) {
      std::lock_guard<std::mutex> g(mu);
      pool::SetInstrumentPoolSymbolsReq req;
      req.ParseFromString(in);
      for (auto& p : pools)
        if (p.pool_id() == req.pool_id()) *p.mutable_symbols() = req.symbols();
      out->clear();
      return grpc::Status::OK;
    }));
    s.set_default("GetInstrumentPoolById", Response::compute([this](const std::string& in, std::string* out) {
      std::lock_guard<std::mutex> g(mu);
      pool::GetInstrumentPoolByIdReq req;
      req.ParseFromString(in);
      for (const auto& p : pools)
        if (p.pool_id() == req.pool_id()) *out = p.SerializeAsString();
      return grpc::Status::OK;
    }));
    s.set_default("DelInstrumentPool", Response::ok(google::protobuf::Empty()));
  }

  // The pool name travels in the pool_id field, and the by-name call resolves it.
  int set_symbols(const std::string& name, std::initializer_list<const char*> symbols) {
    pool::SetInstrumentPoolSymbolsReq req;
    req.set_pool_id(name);
    for (const char* sym : symbols) req.add_symbols(sym);
    return call_request(kqi_set_instrument_pool_symbols_pb, req);
  }

  pool::InstrumentPool by_name(const std::string& name) {
    pool::GetInstrumentPoolByIdReq req;
    req.set_pool_id(name);
    std::string reply;
    EXPECT_EQ(call_bytes(kqi_get_instrument_pool_by_name_pb, req, &reply), 0);
    pool::InstrumentPool p;
    EXPECT_TRUE(p.ParseFromString(reply));
    return p;
  }

  std::mutex mu;
  std::vector<pool::InstrumentPool> pools;
};

// The first set finds no "Pool" and creates it (Add), the second finds id-1 and replaces its
// symbols (Set), and "pool" matches nothing, so a second Add follows.
TEST_F(Pools, SettingSymbolsCreatesThenReplaces) {
  ASSERT_EQ(set_symbols("Pool", {"A", "B"}), 0);
  ASSERT_EQ(set_symbols("Pool", {"C"}), 0);
  ASSERT_EQ(set_symbols("pool", {"D"}), 0);  // names are compared exactly
  EXPECT_EQ(fakes.pools.script.count("AddInstrumentPool"), 2u);
  auto set_req = sent<pool::SetInstrumentPoolSymbolsReq>(fakes.pools.script, "SetInstrumentPoolSymbols");
  ASSERT_EQ(set_req.size(), 1u);
  EXPECT_EQ(set_req[0].pool_id(), "id-1");
  auto p = by_name("Pool");
  EXPECT_EQ(p.pool_id(), "id-1");
  ASSERT_EQ(p.symbols_size(), 1);
  EXPECT_EQ(p.symbols(0), "C");

  std::string reply;
  ASSERT_EQ(call_bytes(kqi_get_instrument_pools_pb, pool::GetInstrumentPoolsReq(), &reply), 0);
  pool::GetInstrumentPoolsRsp list;
  ASSERT_TRUE(list.ParseFromString(reply));
  EXPECT_EQ(list.pools_size(), 2);
}

// A second pool with the same name but id "id-dup" is added after the first. The listing shows
// id-1 first, and the lookup takes it.
TEST_F(Pools, TheFirstOfTwoPoolsWithOneNameIsUsed) {
  ASSERT_EQ(set_symbols("P", {"A"}), 0);
  {
    std::lock_guard<std::mutex> g(mu);
    pools.push_back(pools[0]);
    pools.back().set_pool_id("id-dup");
  }
  EXPECT_EQ(by_name("P").pool_id(), "id-1");
}

// An unknown name resolves to an empty id, and the by-id request still goes out with it.
TEST_F(Pools, UnknownNamesReadAnEmptyIdAndDeleteNothing) {
  by_name("missing");
  auto asked = sent<pool::GetInstrumentPoolByIdReq>(fakes.pools.script, "GetInstrumentPoolById");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].pool_id(), "");

  pool::DelInstrumentPoolReq del;
  del.add_pool_ids("X");
  // Deleting a name that matches nothing returns 0 and sends no delete.
  ASSERT_EQ(call_request(kqi_del_instrument_pool_by_name_pb, del), 0);
  EXPECT_EQ(fakes.pools.script.count("DelInstrumentPool"), 0u);

  ASSERT_EQ(set_symbols("Y", {"A"}), 0);
  del.add_pool_ids("Y");
  // Of X and Y only Y resolves, to id-1. The pushed failure maps to KQ_ERR_CALL_TRADE_SERVICE.
  fakes.pools.script.push("DelInstrumentPool", Response::fail(grpc::StatusCode::INTERNAL, "refused"));
  EXPECT_EQ(call_request(kqi_del_instrument_pool_by_name_pb, del), KQ_ERR_CALL_TRADE_SERVICE);
  auto deleted = sent<pool::DelInstrumentPoolReq>(fakes.pools.script, "DelInstrumentPool");
  ASSERT_EQ(deleted.size(), 1u);
  ASSERT_EQ(deleted[0].pool_ids_size(), 1);
  EXPECT_EQ(deleted[0].pool_ids(0), "id-1");
  // Five listings: the missing lookup, deleting X, setting Y, and two for deleting X and Y.
  EXPECT_EQ(fakes.pools.script.count("GetInstrumentPools"), 5u);  // one per look-up of a name
}

// The by-id calls send ids as given, including "id-9", which no pool has.
TEST_F(Pools, ByIdFunctionsPassTheRequestThrough) {
  ASSERT_EQ(set_symbols("Z", {"A"}), 0);
  pool::GetInstrumentPoolByIdReq get;
  get.set_pool_id("id-1");
  std::string reply;
  ASSERT_EQ(call_bytes(kqi_get_instrument_pool_by_id_pb, get, &reply), 0);
  pool::InstrumentPool p;
  ASSERT_TRUE(p.ParseFromString(reply));
  EXPECT_EQ(p.pool_name(), "Z");
  pool::DelInstrumentPoolReq del;
  del.add_pool_ids("id-1");
  del.add_pool_ids("id-9");
  ASSERT_EQ(call_request(kqi_del_instrument_pool_by_id_pb, del), 0);
  EXPECT_EQ(sent<pool::DelInstrumentPoolReq>(fakes.pools.script, "DelInstrumentPool")[0].pool_ids_size(), 2);
}

}  // namespace
