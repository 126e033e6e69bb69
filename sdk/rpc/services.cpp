#include "rpc/services.h"

#include <atomic>

#include "rpc/channels.h"
#include "core/config.h"
#include "core/fork_guard.h"

namespace kq {

namespace {

// Which address each channel opens; read when the channel is made.
std::string history_channel_address() {
  CConfig* cfg = get_config();
  return in_backtest() ? cfg->backtest_addr : cfg->history_addr;
}
std::string history_l2_address() { return get_config()->history_l2_addr; }
std::string separate_address() { return get_config()->separate_addr; }
std::string fundamental_address() { return get_config()->fundamental_addr; }
std::string term_address() { return get_config()->term_serv_addr; }
std::string fund_address() { return get_config()->fund_addr; }
std::string instrument_address() { return get_config()->instrument_addr; }
std::string backtest_data_address() { return get_config()->backtest_addr; }
std::string discovery_address() { return get_config()->discovery_addr; }
std::string user_center_address() { return get_config()->user_center_addr; }

std::atomic<int (*)()> g_discovery_run{nullptr};

// Discovery's code when it failed, else 1028 with the extended message
// cleared when the guarded address is empty.
int check_address(const std::string CConfig::*member) {
  int rc = run_discovery();
  if (rc != 0) return rc;
  if (!(get_config()->*member).empty()) return 0;
  zero_ext_errormsg_buf();
  return ERR_NOT_SUPPORT;
}
// The history check tests the live address in every run mode, also when the
// channel goes to the backtest address.
int check_history_address() { return check_address(&CConfig::history_addr); }
int check_history_l2_address() { return check_address(&CConfig::history_l2_addr); }
int check_separate_address() { return check_address(&CConfig::separate_addr); }
int check_fundamental_address() { return check_address(&CConfig::fundamental_addr); }
// The fund-data address guards all five fund-data services, the general
// (opening-auction) service included.
int fund_init() { return check_address(&CConfig::fund_addr); }
int instrument_init() { return check_address(&CConfig::instrument_addr); }
// Without a "ds-backtest-rpc" address no channel is made and no call leaves.
int check_backtest_data_address() { return check_address(&CConfig::backtest_addr); }
int check_discovery() { return run_discovery() == 0 ? 0 : ERR_QUERY_SERVER_ADDR; }
int no_check() { return 0; }

struct ChannelRow {
  std::string (*address)();
  int (*check)();
  int max_receive_bytes;
  bool gzip;
  ChannelKind kind;
};

constexpr ChannelRow kChannelRows[] = {
#define KQ_CHANNEL_ROW(name, address, check, limit, gzip, kind) {&address, &check, limit, gzip, ChannelKind::kind},
    KQ_CHANNELS(KQ_CHANNEL_ROW)
#undef KQ_CHANNEL_ROW
};
constexpr int kChannelCount = static_cast<int>(ChannelId::kCount);
static_assert(sizeof kChannelRows / sizeof kChannelRows[0] == kChannelCount, "one row per channel");

// A kept channel with the address it was made for.
struct ChannelSlot {
  std::string address;
  std::shared_ptr<grpc::Channel> channel;
};

// Leaked on purpose: calls on detached threads may still use a channel while
// static destructors run at exit.
ChannelSlot* channel_slots() {
  static auto* slots = new ChannelSlot[kChannelCount];
  return slots;
}

}  // namespace

std::mutex& service_creation_lock() {
  static auto* lock = new std::mutex;
  return *lock;
}

void set_discovery_run(int (*run)()) { g_discovery_run.store(run, std::memory_order_release); }

int run_discovery() {
  int (*run)() = g_discovery_run.load(std::memory_order_acquire);
  return run ? run() : ERR_QUERY_SERVER_ADDR;
}

ChannelKind channel_kind(ChannelId id) { return kChannelRows[static_cast<int>(id)].kind; }

std::shared_ptr<grpc::Channel> get_channel(ChannelId id, bool* kept) {
  own_session();  // before the lock under which channels are made
  const int i = static_cast<int>(id);
  const ChannelRow& row = kChannelRows[i];
  const std::string address = row.address();
  if (kept) *kept = false;
  if (row.kind == ChannelKind::kPerCall) return make_plain_channel(address);
  // A call before discovery knew the address fails as a call to nowhere
  // does; its channel is dropped with it, so the first call after discovery
  // opens the real address.
  if (address.empty()) return make_keepalive_channel(address, row.max_receive_bytes, row.gzip);
  std::lock_guard<std::mutex> guard(service_creation_lock());
  ChannelSlot& slot = channel_slots()[i];
  if (!slot.channel || slot.address != address) {
    // The old channel lives on in the stubs and calls that still hold it.
    slot.channel = make_keepalive_channel(address, row.max_receive_bytes, row.gzip);
    slot.address = address;
  }
  if (kept) *kept = true;
  return slot.channel;
}

int check_channel(ChannelId id) { return kChannelRows[static_cast<int>(id)].check(); }

}  // namespace kq
