// The history loading plan: the subscribed symbols cut into groups (one
// history request each) and the data window cut into time parks (loaded one
// after the other while the next is prefetched).
//
// The subscription list is the text the subscription manager makes: items
// "EXCH.CODE.tick", "EXCH.CODE.bar.daily" or "EXCH.CODE.bar.<seconds>", each
// followed by ','. Time texts are "%Y-%m-%d %H:%M:%S" in China time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kq {

struct BacktestTimePark {
  std::string start_text;
  std::string end_text;
  int request_id = 0;
  int64_t start_utc = 0;
  int64_t end_utc = 0;
  // Records later than this and not later than end_utc belong to the park.
  // It is start_utc, except where the proxy planner leaves a gap of a second
  // or two after the previous park: there it is that park's end, so that
  // records in the gap are loaded and replayed rather than lost.
  int64_t after_utc = 0;
};

struct LoadPlan {
  std::vector<std::string> groups;  // symbols joined by ','
  std::vector<int> frequencies;     // 0 ticks, bar seconds, 86400 daily
  std::vector<BacktestTimePark> parks;
};

// One item of the list: false when the parsing rule skips it.
bool parse_symbol_item(const std::string& item, std::string& symbol, int& frequency);
// Frequency (ascending) -> its symbols in list order.
std::map<int, std::vector<std::string>> parse_symbol_list(const std::string& list);

// The standard planner: 0, or 1021 (no parks) when a time text does not parse.
int split_filter_new(const std::string& list, const std::string& start, const std::string& end, LoadPlan& plan);
// The planner used behind a local data proxy; always 0.
int split_filter_plus_new(const std::string& list, const std::string& start, const std::string& end, LoadPlan& plan);
// After the proxy planner: parks that end after the CDN end time of `now`
// are cut again into trading-hour spans.
void cdn_resplit(const std::string& list, int64_t now, LoadPlan& plan);

void symbol_group(const std::vector<std::string>& symbols, int frequency, size_t group_size, LoadPlan& plan);
int get_step_length_by_symbol_group(const std::vector<std::string>& groups, const std::vector<int>& frequencies);
// 0 ticks, the smallest bar seconds, 86400 daily, -1 none or malformed.
int get_symbol_min_freq(const std::string& list, const std::string& symbol);

void add_time_park(std::vector<BacktestTimePark>& parks, int64_t start_utc, int64_t end_utc);
void split_timespan_by_step(bool stock, int64_t a, int64_t b, int64_t step, std::vector<BacktestTimePark>& parks);
void split_timespan_by_cdn(bool stock, int64_t a, int64_t b, int64_t step, int64_t cdn,
                           std::vector<BacktestTimePark>& parks);
// o: opening time as hhmm; t1, t2: China-time hhmm of the span's ends.
bool is_trade_time(int o, int t1_hhmm, int t2_hhmm);
bool in_trading_time(bool stock, int64_t a, int64_t b);
// China time, whatever the host's zone.
int64_t next_close_time(int64_t t);
int64_t get_midd_close_time(int64_t t);
int64_t get_cdn_endtime(int64_t now);
bool check_all_in_cdn(int64_t cdn, const std::vector<BacktestTimePark>& parks);
bool check_all_stock(const std::string& list);
int new_quant_request_id();

}  // namespace kq
