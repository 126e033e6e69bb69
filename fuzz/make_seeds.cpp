// Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/):
// realistic messages of every kind each parser meets, so that fuzzing
// starts from inputs that reach deep. Messages are filled through
// reflection (every field set, repeated fields twice), so a schema change
// shows up in the seeds when they are made again:
//   build/fuzz/fuzz_make_seeds fuzz/corpus
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "account.pb.h"
#include "backtest/replay_record.h"
#include "ctp/thostmd_shim.h"
#include "data.pb.h"
#include "discovery.service.pb.h"
#include "fundamental.service.pb.h"
#include "rtconf.pb.h"

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// Sets every field of `m` through reflection, recursing into message fields. `depth` stops the
// recursion three levels below the top message, so recursive or deeply nested schemas still end.
// Singular fields get one fixed value per type; repeated fields get two, the second offset by `k`
// (for example, a repeated int32 gets 3 and 4, while a singular one gets 3).
void fill(Message& m, int depth) {
  const auto* d = m.GetDescriptor();
  const auto* r = m.GetReflection();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    // Two elements in every repeated field, so the parsers see lists longer than one item.
    const int n = f->is_repeated() ? 2 : 1;
    for (int k = 0; k < n; ++k) {
      const bool rep = f->is_repeated();
      switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_STRING: {
          // A field named "symbol" gets a real symbol that exchange-and-code splitting accepts.
          // Any other string field gets its own name plus the index, so a field "x" becomes "x0",
          // and "x1" for a second repeated element.
          std::string v = f->name() == "symbol" ? "SHSE.600000" : f->name() + std::to_string(k);
          rep ? r->AddString(&m, f, v) : r->SetString(&m, f, v);
          break;
        }
        case FieldDescriptor::CPPTYPE_INT32:
          rep ? r->AddInt32(&m, f, 3 + k) : r->SetInt32(&m, f, 3);
          break;
        case FieldDescriptor::CPPTYPE_INT64:
          rep ? r->AddInt64(&m, f, 1700000000 + k) : r->SetInt64(&m, f, 1700000000);
          break;
        case FieldDescriptor::CPPTYPE_UINT32:
          rep ? r->AddUInt32(&m, f, 5 + k) : r->SetUInt32(&m, f, 5);
          break;
        case FieldDescriptor::CPPTYPE_UINT64:
          rep ? r->AddUInt64(&m, f, 9 + k) : r->SetUInt64(&m, f, 9);
          break;
        case FieldDescriptor::CPPTYPE_DOUBLE:
          rep ? r->AddDouble(&m, f, 10.25 + k) : r->SetDouble(&m, f, 10.25);
          break;
        case FieldDescriptor::CPPTYPE_FLOAT:
          rep ? r->AddFloat(&m, f, 10.5f + k) : r->SetFloat(&m, f, 10.5f);
          break;
        case FieldDescriptor::CPPTYPE_BOOL:
          rep ? r->AddBool(&m, f, true) : r->SetBool(&m, f, true);
          break;
        case FieldDescriptor::CPPTYPE_ENUM: {
          const auto* e = f->enum_type();
          // Prefers the second enum value when one exists: in proto3 the first value must be zero,
          // and a singular field at zero is left off the wire, so the seed would lose it.
          const auto* v = e->value(e->value_count() > 1 ? 1 : 0);
          rep ? r->AddEnum(&m, f, v) : r->SetEnum(&m, f, v);
          break;
        }
        case FieldDescriptor::CPPTYPE_MESSAGE:
          // Message fields past depth 3 stay unset. A repeated message field gets two new
          // elements, each filled the same way.
          if (depth < 3) fill(rep ? *r->AddMessage(&m, f) : *r->MutableMessage(&m, f), depth + 1);
          break;
      }
    }
  }
}

// Fills a temporary message and returns its wire bytes, so each seed table entry below is a single
// expression.
std::string filled(Message&& m) {
  fill(m, 0);
  return m.SerializeAsString();
}

// The result of `mkdir` is ignored because the directory may already exist. The stream is a
// temporary, so the file is truncated, written, and closed within this one statement.
void write(const std::string& dir, const std::string& name, const std::string& bytes) {
  mkdir(dir.c_str(), 0755);
  std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
}

}  // namespace

// Takes the corpus root as the only argument and exits with 2 and a usage line otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_ROOT\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  // Made before any target directory, since `mkdir` creates no parents.
  mkdir(root.c_str(), 0755);

  // Routed events and the C-struct events, one message of each kind.
  const struct {
    const char* topic;
    const char* event;
    std::string payload;
  } kinds[] = {
      {"pb/data.api.Tick/SHSE/600000", "data.api.Tick", filled(data::api::Tick())},
      {"pb/data.api.Bar/60s/SHSE/600000", "data.api.Bar", filled(data::api::Bar())},
      {"pb/data.api.L2Transaction/SZSE/000001", "data.api.L2Transaction", filled(data::api::L2Transaction())},
      {"pb/data.api.L2Order/SZSE/000001", "data.api.L2Order", filled(data::api::L2Order())},
      {"pb/data.api.L2OrderQueue/SZSE/000001", "data.api.L2OrderQueue", filled(data::api::L2OrderQueue())},
      {"pb/users/u1/accounts/acc-A/order", "core.api.Order", filled(core::api::Order())},
      {"pb/users/u1/accounts/acc-A/algoOrder", "core.api.AlgoOrder", filled(core::api::AlgoOrder())},
      {"pb/users/u1/accounts/acc-A/execrpt", "core.api.ExecRpt", filled(core::api::ExecRpt())},
      {"pb/users/u1/accounts/acc-A/position", "core.api.Position", filled(core::api::Position())},
      {"pb/accounts/acc-A/cash", "core.api.Cash", filled(core::api::Cash())},
      {"pb/users/u1/strategies/s1/parameter", "runtime-config", filled(rtconf::api::Parameters())},
      {"pb/users/u1/accounts/acc-A/status", "core.api.AccountStatus", filled(core::api::AccountStatus())},
  };
  // Same names in the same order as `kNames` in c_records_fuzz.cpp. The index of a name here is
  // the selector byte that target reduces modulo its table size.
  const char* const c_names[] = {
      "core.api.Cash",         "core.api.Position", "core.api.Order",   "core.api.AlgoOrder",
      "core.api.ExecRpt",      "data.api.Tick",     "data.api.L2Transaction", "data.api.L2Order",
      "data.api.L2OrderQueue", "data.api.Bar",      "runtime-config",   "core.api.AccountStatus",
      "md-connected",
  };
  // Numbers the seeds, so files of the same event kind never collide and sort in table order.
  int i = 0;
  for (const auto& k : kinds) {
    const std::string n = std::to_string(i++);
    // The router target splits its input at the first line feed into topic and payload. The
    // c_records seed, written only when the event is in `c_names`, starts with that name's index
    // byte instead.
    write(root + "/mqtt_router", n + "-" + k.event, std::string(k.topic) + "\n" + k.payload);
    for (size_t c = 0; c < sizeof c_names / sizeof c_names[0]; ++c)
      if (std::strcmp(c_names[c], k.event) == 0)
        write(root + "/c_records", n + "-" + k.event, std::string(1, static_cast<char>(c)) + k.payload);
  }
  // A depth topic carrying a Tick payload.
  write(root + "/mqtt_router", "depth", "pb/data.api.Depth/SHSE/600000\n" + filled(data::api::Tick()));
  // A topic with an empty payload after the line feed.
  write(root + "/mqtt_router", "stop", "pb/users/u1/strategies/s1/stop\n");
  // A payload that is plain text, not protobuf.
  write(root + "/mqtt_router", "customized", "pb/CustomizedMessage/s1\nhello");
  write(root + "/mqtt_router", "control", "json/ctl/tok\n{\"message_type\":1}");
  write(root + "/mqtt_router", "unknown", "other/topic/x\npayload");
  // Byte 12 selects `c_names[12]`, "md-connected", the event the c_records target passes raw.
  write(root + "/c_records", "raw-text", std::string(1, 12) + "exechanges: [ALL]");

  // A first byte with bit 0 set sends the json target to the control-message parser. A first byte
  // of 0 sends it to the DataSet row filler.
  write(root + "/json", "ctl-stop", "\x01{\"message_type\":1}");
  write(root + "/json", "ctl-other", "\x01{\"message_type\":2,\"text\":\"\\u5e73\",\"list\":[1,2.5,null,true]}");
  // `std::string("\x00", 1)` is needed because a literal starting with NUL would read as an empty
  // C string. The second row is an empty object.
  write(root + "/json", "rows", std::string("\x00", 1) + "[{\"symbol\":\"SHSE.600000\",\"price\":\"10.5\",\"volume\":\"100\"},{}]");
  // A row whose symbol is a number instead of a string.
  write(root + "/json", "rows-bad", std::string("\x00", 1) + "[{\"symbol\":1}]");

  // Each seed is the frequency, a line feed, then the symbol list, as the comma_list target splits
  // them. They cover empty items, spaces around items, multi-byte text and a duplicate symbol.
  const char* const lists[] = {
      "tick\nSHSE.600000,SZSE.000001",
      "1m\nSHSE.600000,,SHFE.rb2405,",
      "l2transaction\nSZSE.000001",
      "Depth\nSHSE.600000",
      "60s\nSHSE.\xe5\xb9\xb3\xe5\xae\x89, SZSE.000001 ",
      "35791394m\nDCE.m2405",
      "1d\nSHSE.600000,SHSE.600000",
  };
  i = 0;
  for (const char* l : lists) write(root + "/comma_list", "list-" + std::to_string(i++), l);

  // Zeroed first, so every text field not set below stays terminated and every unset number is
  // zero.
  CThostFtdcDepthMarketDataField rec;
  std::memset(&rec, 0, sizeof rec);
  std::strcpy(rec.TradingDay, "20261213");
  std::strcpy(rec.ActionDay, "20261213");
  std::strcpy(rec.ExchangeID, "SHFE");
  std::strcpy(rec.InstrumentID, "rb2405");
  std::strcpy(rec.UpdateTime, "10:15:30");
  rec.UpdateMillisec = 500;
  rec.LastPrice = 3650;
  rec.OpenPrice = 3600;
  rec.HighestPrice = 3700;
  rec.LowestPrice = 3590;
  rec.Volume = 1200;
  rec.Turnover = 4.38e7;
  rec.OpenInterest = 150000;
  rec.BidPrice1 = 3649;
  rec.BidVolume1 = 10;
  rec.AskPrice1 = 3651;
  rec.AskVolume1 = 12;
  const std::string bytes(reinterpret_cast<const char*>(&rec), sizeof rec);
  // Flag bit 0 set: the ctp target overwrites ActionDay and UpdateTime with the current China
  // time, so this record counts as fresh.
  write(root + "/ctp_record", "fresh-shfe", "\x01" + bytes);
  write(root + "/ctp_record", "stale-shfe", "\x00" + bytes);
  rec.LastPrice = 1.7976931348623157e308;  // "no value"
  rec.OpenInterest = 1.7976931348623157e308;
  // `rec` is reused, so only the exchange and the two no-value prices differ from the SHFE record.
  std::strcpy(rec.ExchangeID, "DCE");
  write(root + "/ctp_record", "fresh-dce-no-values", "\x01" + std::string(reinterpret_cast<const char*>(&rec), sizeof rec));

  // Algo parameters: well formed, with repeated keys, with items the parser
  // skips, with a multi-byte text.
  const char* const params[] = {
      "TimeStart&09:30:00|TimeEnd&14:57:00|PartRate&0.1",
      "a&1|a&2||b&|&c|d&e&f|g",
      "MinAmount&1000|\xe7\xad\x96\xe7\x95\xa5&TWAP|",
  };
  i = 0;
  // The algo target reads these bytes up to the first NUL as the parameter text.
  for (const char* p : params) write(root + "/algo_params", "params-" + std::to_string(i++), p);

  // Replies for the wire-format walk, by its type byte: whole, and cut one
  // byte short (a length that runs past the end).
  const struct {
    char type;
    const char* name;
    std::string bytes;
  } replies[] = {
      {0, "ticks", filled(data::api::Ticks())},
      {1, "bars", filled(data::api::Bars())},
      {2, "orders", filled(core::api::Orders())},
      {3, "service-names", filled(discovery::api::ServiceNames())},
      {4, "exercise-prices", filled(fundamental::api::GetOptionExercisePricesRsp())},
  };
  // Each reply is written whole and with its last byte dropped, the target's type byte first in
  // both.
  for (const auto& r : replies) {
    write(root + "/wire_check", r.name, std::string(1, r.type) + r.bytes);
    write(root + "/wire_check", std::string(r.name) + "-cut", std::string(1, r.type) + r.bytes.substr(0, r.bytes.size() - 1));
  }
  write(root + "/wire_check", "group", std::string("\x00\x0b\x08\x01\x0c", 5));  // an unknown group of one varint
  write(root + "/wire_check", "proto2", std::string("\x05\x0a\x03a.b", 6));

  // Replay cache files: a tick and bars of each subscribed kind in time
  // order, the clock symbol's bar among them. The first byte is the
  // target's flags: 0 = records completed by the target, 1 = the file as
  // it is (here with its trailer).
  std::string records;
  // Converts a record to its fixed `kFileRecordSize`-byte file form and appends it. The cache body
  // is these records back to back.
  auto add = [&records](const kq::ReplayRecord& r) {
    char buf[kq::kFileRecordSize];
    kq::record_to_file(r, buf);
    records.append(buf, sizeof buf);
  };
  kq::ReplayRecord r;
  // Zeroed before each record, so unset fields and padding are zero in every seed.
  std::memset(&r, 0, sizeof r);
  r.kind = kq::kTickRecord;
  std::strcpy(r.tick.symbol, "SHSE.600000");
  r.tick.created_at = 1709602200.5;  // 2024-03-05 09:30:00.5 China time
  r.tick.price = 10.5f;
  r.tick.cum_volume = 1000;
  r.tick.quotes[0].bid_p = 10.49f;
  r.tick.quotes[0].bid_v = 100;
  add(r);
  const struct {
    const char* symbol;
    const char* frequency;
    double bob;
    double eob;
  } bars[] = {
      {"SZSE.000001", "60s", 1709602200, 1709602260},
      {"SHSE.000000", "172590s", 1709602260, 1709602260},
      {"SHFE.rb2405", "1d", 1709568000, 1709625600},
      {"SZSE.000001", "60s", 1709719200, 1709719260},  // the next day, after the clock events
  };
  // Writes one bar record per table entry, reusing `r` after zeroing it.
  for (const auto& b : bars) {
    std::memset(&r, 0, sizeof r);
    r.kind = kq::kBarRecord;
    std::strcpy(r.bar.symbol, b.symbol);
    std::strcpy(r.bar.frequency, b.frequency);
    r.bar.bob = b.bob;
    r.bar.eob = b.eob;
    r.bar.open = 3600;
    r.bar.close = 3650;
    r.bar.volume = 1200;
    add(r);
  }
  const char trailer[16] = {'\x78', '\x24', '\x01', 0, '\x84', '\x03', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Flags 0: the target keeps whole records and appends the trailer itself.
  write(root + "/replay_cache", "records", std::string(1, '\0') + records);
  // Flags 2: bit 1 picks the match mode, and bit 0 is clear, so the target still completes the
  // file.
  write(root + "/replay_cache", "records-match-mode", std::string(1, '\2') + records);
  // Flags 1: the bytes are used as they are, so the trailer must be appended here.
  write(root + "/replay_cache", "file", std::string(1, '\1') + records + std::string(trailer, sizeof trailer));
  // A trailer four bytes short, to exercise the trailer check on a raw file.
  write(root + "/replay_cache", "file-bad-trailer", std::string(1, '\1') + records + std::string(trailer, 12));
  std::printf("seeds written under %s\n", root.c_str());
  return 0;
}
