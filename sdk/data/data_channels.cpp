#include "data/data_channels.h"

#include <atomic>
#include <mutex>
#include <string>

#include "core/channels.h"
#include "core/config.h"
#include "core/errors.h"

namespace kq {

namespace {

constexpr int kMaxReceiveBytes = 16 * 1024 * 1024;

// One service's channel and stub. The stub pointer is read without a lock
// once set (threads other than the strategy's reach the history stub through
// the tick cache); creation is serialised by the slot's mutex so that
// concurrent first use makes exactly one channel and one stub.
template <class Stub>
struct ServiceSlot {
  std::mutex lock;
  std::shared_ptr<grpc::Channel> channel;  // guarded by lock
  std::atomic<Stub*> stub{nullptr};
};

// Leaked on purpose: stubs are never freed and may be in use on detached
// threads while the process exits, so their slots must outlive every static
// destructor. Each stub keeps its own reference to its channel.
template <class Stub>
ServiceSlot<Stub>& slot() {
  static auto* s = new ServiceSlot<Stub>();
  return *s;
}

using HistoryStub = history::api::HistoryService::Stub;
using HistoryL2Stub = history::api::HistoryL2Service::Stub;
using SeparateStub = separate::api::SeparateDataService::Stub;
using FundamentalStub = fundamental::api::FundamentalService::Stub;

// Which address each service's channel opens; read at creation only.
std::string history_channel_address() {
  CConfig* cfg = get_config();
  return cfg->mode == 2 ? cfg->backtest_addr : cfg->history_addr;
}
const char* history_lookup_name() { return get_config()->mode == 2 ? "ds-backtest-rpc" : "ds-history-rpc"; }

template <class Stub>
std::string channel_address();
template <>
std::string channel_address<HistoryStub>() {
  return history_channel_address();
}
template <>
std::string channel_address<HistoryL2Stub>() {
  return get_config()->history_l2_addr;
}
template <>
std::string channel_address<SeparateStub>() {
  return get_config()->separate_addr;
}
template <>
std::string channel_address<FundamentalStub>() {
  return get_config()->fundamental_addr;
}

template <class Stub>
std::shared_ptr<grpc::Channel> channel_locked(ServiceSlot<Stub>& s, const std::string& address) {
  if (!s.channel) s.channel = make_data_channel(address);
  return s.channel;
}

template <class Stub>
std::shared_ptr<grpc::Channel> get_channel() {
  auto& s = slot<Stub>();
  std::lock_guard<std::mutex> guard(s.lock);
  return channel_locked(s, channel_address<Stub>());
}

template <class Stub>
Stub* stub_on(ServiceSlot<Stub>& s, const std::string& address) {
  std::lock_guard<std::mutex> guard(s.lock);
  Stub* existing = s.stub.load(std::memory_order_acquire);
  if (existing) return existing;
  Stub* made = new Stub(channel_locked(s, address));
  s.stub.store(made, std::memory_order_release);
  return made;
}

template <class Stub>
Stub* get_stub() {
  auto& s = slot<Stub>();
  if (Stub* st = s.stub.load(std::memory_order_acquire)) return st;
  return stub_on(s, channel_address<Stub>());
}

template <class Stub>
Stub* get_stub_with_code(const char* name, int& code) {
  auto& s = slot<Stub>();
  if (Stub* st = s.stub.load(std::memory_order_acquire)) {
    code = 0;
    return st;
  }
  std::string address;
  code = get_config()->get_data_server_addr(name, address);
  if (code != 0) return nullptr;
  return stub_on(s, address);
}

int check_address(const std::string CConfig::*member) {
  CConfig* cfg = get_config();
  int rc = cfg->query_data_service_addr();
  if (rc != 0) return rc;
  if (!(cfg->*member).empty()) return 0;
  zero_ext_errormsg_buf();
  return ERR_NOT_SUPPORT;
}

}  // namespace

std::shared_ptr<grpc::Channel> make_data_channel(const std::string& address) {
  return make_keepalive_channel(address, kMaxReceiveBytes, true);
}

// The history check tests the live address in every run mode, also when the
// channel goes to the backtest address.
int history_service_init() { return check_address(&CConfig::history_addr); }
int historyl2_service_init() { return check_address(&CConfig::history_l2_addr); }
int separate_data_service_init() { return check_address(&CConfig::separate_addr); }
int fundamental_service_init() { return check_address(&CConfig::fundamental_addr); }

std::shared_ptr<grpc::Channel> get_history_srv_channel() { return get_channel<HistoryStub>(); }
std::shared_ptr<grpc::Channel> get_history_2_srv_channel() { return get_channel<HistoryL2Stub>(); }
std::shared_ptr<grpc::Channel> get_separate_data_srv_channel() { return get_channel<SeparateStub>(); }
std::shared_ptr<grpc::Channel> get_fundamental_service_channel() { return get_channel<FundamentalStub>(); }

HistoryStub* get_history_service() { return get_stub<HistoryStub>(); }
HistoryL2Stub* get_history_l2_service() { return get_stub<HistoryL2Stub>(); }
SeparateStub* get_separate_data_service() { return get_stub<SeparateStub>(); }
FundamentalStub* get_fundamental_service() { return get_stub<FundamentalStub>(); }

HistoryStub* get_history_service(int& code) { return get_stub_with_code<HistoryStub>(history_lookup_name(), code); }
HistoryL2Stub* get_history_l2_service(int& code) {
  return get_stub_with_code<HistoryL2Stub>("ds-history-l2-rpc", code);
}
FundamentalStub* get_fundamental_service(int& code) {
  return get_stub_with_code<FundamentalStub>("ds-fundamental-rpc", code);
}

}  // namespace kq
