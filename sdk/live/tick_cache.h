// The live tick cache (the last tick of every symbol seen over MQTT, for the
// "last tick" queries) and the de-duplication of repeated order and trade
// events of the trade connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/io_service.hpp>

#include "data.pb.h"

namespace kq {

class CContext {
 public:
  struct OrderCache {
    int32_t status = 0;
    int64_t filled_volume = 0;
  };

  CContext();
  ~CContext();
  CContext(const CContext&) = delete;
  CContext& operator=(const CContext&) = delete;

  // Starts the thread that applies posted ticks; later calls do nothing.
  void start();
  // Receive thread: copies the serialized data.api.Tick and returns at once.
  // 0, or -1 when the copy cannot be allocated. Ticks posted before start()
  // wait and are applied once the thread runs.
  int post_tick(char* payload, int len);
  void handler_tick(char* buf, int len);
  void update_tick(char* buf, int len);

  // Appends the latest tick of each symbol of a comma-separated list; the
  // subscribed symbols that memory cannot answer are fetched together once.
  void get_ticks(const char* symbols, data::api::Ticks& out, bool include_call_auction);
  // The latest priced tick of one symbol: 0, the gRPC status code of a
  // failed fetch, or -1 when the server has no tick for it.
  int get_tick_old(const char* symbol, data::api::Tick& out);

  // Receive thread only (no lock). True when the event repeats one already
  // passed on; `text` then says why.
  bool is_exist_order(char* payload, int len, std::string& text);
  bool is_exist_execrpt(char* payload, int len, std::string& text);

 private:
  std::mutex mutex;
  // Made at construction so that a tick arriving while kqi_init still
  // connects has somewhere to wait; once start() runs it, never destroyed,
  // since the detached thread that runs it outlives every static object.
  boost::asio::io_service* tick_service;
  std::map<std::string, data::api::Tick> latest_ticks;
  std::map<std::string, data::api::Tick> fallback_ticks;
  std::map<std::string, data::api::Tick> auction_fallback_ticks;
  std::map<std::string, std::map<std::string, OrderCache>> order_cache;
  std::map<std::string, std::set<std::string>> execrpt_ids;
  std::once_flag started_;
  std::atomic<bool> thread_started_{false};
};

extern CContext g_context;

// Index of the first tick of `ticks` whose symbol equals `symbol`, or -1.
int find_tick(data::api::Ticks& ticks, const char* symbol);

// One try at the current ticks of the history service for this cache:
// 10-second deadline, the "x-code" header, no retry, no extended message.
// 0 with the reply filled, or the gRPC status code of the failure (1 to 16).
int _current_v2(std::vector<std::string>& symbols, bool include_call_auction, data::api::Ticks& out);

}  // namespace kq
