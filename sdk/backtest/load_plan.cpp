/*
 * Turns a subscription list and a start and end time into a LoadPlan. parse_symbol_list sorts the
 * symbols by frequency. A planner then cuts them into request groups and cuts the window into time
 * parks, and add_time_park gives each park a fresh request id. split_filter_new sizes its parks
 * from the symbol count and drops short spans that fall inside closed market hours.
 * split_filter_plus_new cuts by trading session or by a fixed number of days, and links its gapped
 * parks through after_utc. cdn_resplit runs after it and recuts only the parks that end past the
 * cdn end time.
 */
#include "backtest/load_plan.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

#include "backtest/clock.h"
#include "core/errors.h"
#include "core/timeutil.h"

namespace kq {

namespace {

constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 86400;

// Seconds of the day (China time) as (from, to): the closed windows of the
// futures exchanges and the stock trading windows.
constexpr std::pair<int, int> kBaseCloseTime[] = {
    {abstime(1535), abstime(2050)}, {abstime(235), abstime(850)}, {abstime(1135), abstime(1255)}};
constexpr std::pair<int, int> kStockOpenTime[] = {{abstime(910), abstime(1135)}, {abstime(1254), abstime(1535)}};

// Keeps empty pieces, so the list's trailing ',' yields a last empty item and an empty text yields
// one empty item; callers drop these through their own size checks.
std::vector<std::string> split_all(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    size_t next = text.find(sep, pos);
    out.push_back(text.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
    if (next == std::string::npos) return out;
    pos = next + 1;
  }
}

// Each char goes through unsigned char, since std::toupper needs a value an unsigned char can
// hold.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Plain substring search: a word matches anywhere in the text, also inside a longer code.
bool contains_any(const std::string& text, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (text.find(w) != std::string::npos) return true;
  return false;
}

// Joins the range with ','; an empty range gives an empty text.
std::string join_group(std::vector<std::string>::const_iterator first, std::vector<std::string>::const_iterator last) {
  std::string g;
  for (auto it = first; it != last; ++it) {
    g += *it;
    g += ',';
  }
  if (!g.empty()) g.pop_back();  // the one trailing ','
  return g;
}

// China-time wall-clock seconds of a text, as boost's time point of it.
bool parse_point(const std::string& text, int64_t& point) {
  if (!isDateTime(text.c_str())) return false;
  point = strtime2timestamp(text.c_str());
  return true;
}

// China wall-clock seconds folded into one day and written as hhmm, e.g. 34200 (09:30) gives 930;
// the fold keeps points before 1970 non-negative.
int hhmm_of_point(int64_t point) {
  int64_t s = point % kDay;
  if (s < 0) s += kDay;
  return static_cast<int>(s / 3600 * 100 + s % 3600 / 60);
}

void add_point_park(std::vector<BacktestTimePark>& parks, int64_t p1, int64_t p2) {
  // Texts of the points; the UTC of the texts.
  add_time_park(parks, p1 - kChinaOffset, p2 - kChinaOffset);
}

// t's China day at hh:00:00.
int64_t china_day_at(int64_t t, int hour) { return get_date_from_datetime(t) + hour * 3600; }

int seconds_of_day_china(int64_t t) { return static_cast<int>(get_abstime_from_utc(t)); }

}  // namespace

// A process-wide sequence starting at 1; each park made by add_time_park takes the next value.
int new_quant_request_id() {
  static int counter = 0;
  return ++counter;
}

// Splits on '.', so 'SHSE.600000.tick' gives SHSE.600000 at 0 and 'SHFE.rb2101.bar.daily' gives
// 86400. The kind and 'daily' match in any case, and bar seconds that do not parse give 0. Items
// of fewer than three parts, such as the empty one after the last ',', are skipped.
bool parse_symbol_item(const std::string& item, std::string& symbol, int& frequency) {
  std::vector<std::string> p = split_all(item, '.');
  if (p.size() < 3) return false;
  symbol = p[0] + "." + p[1];
  const std::string kind = upper(p[2]);
  if (kind == "TICK") {
    frequency = 0;
    return true;
  }
  if (kind == "BAR" && p.size() == 4) {
    frequency = upper(p[3]) == "DAILY" ? 86400 : static_cast<int>(std::strtol(p[3].c_str(), nullptr, 10));
    return true;
  }
  return false;
}

// Duplicate items keep each copy, and a symbol at two frequencies appears under both keys.
std::map<int, std::vector<std::string>> parse_symbol_list(const std::string& list) {
  std::map<int, std::vector<std::string>> out;
  std::string symbol;
  int freq = 0;
  for (const std::string& item : split_all(list, ','))
    if (parse_symbol_item(item, symbol, freq)) out[freq].push_back(symbol);
  return out;
}

// Stores both ends as text and as UTC; after_utc starts equal to start_utc, and only
// split_filter_plus_new and cdn_resplit change it.
void add_time_park(std::vector<BacktestTimePark>& parks, int64_t start_utc, int64_t end_utc) {
  BacktestTimePark p;
  p.start_text = utc2str(start_utc);
  p.end_text = utc2str(end_utc);
  p.request_id = new_quant_request_id();
  p.start_utc = start_utc;
  p.end_utc = end_utc;
  p.after_utc = start_utc;
  parks.push_back(std::move(p));
}

// A span whose end is not after its start (crossing midnight) counts as trading. Otherwise it is
// false only when wholly inside one of three breaks: 03:00 to the opening o, 11:30 to 13:00, 15:15
// to 20:55. With o=915, 10:00 to 10:05 trades and 11:35 to 11:40 does not.
bool is_trade_time(int o, int h1, int h2) {
  if (h2 <= h1) return true;
  if (h2 <= o && h1 >= 300) return false;
  if (h2 <= 1300 && h1 >= 1130) return false;
  if (h2 <= 2055 && h1 >= 1515) return false;
  return true;
}

// Groups take up to 500 symbols of one frequency each, with the frequency pushed alongside so the
// two vectors stay parallel. The minutes per trading day and the opening hhmm follow the exchanges
// the list names, and futures exchanges are checked before CFFEX.
int split_filter_new(const std::string& list, const std::string& start, const std::string& end, LoadPlan& plan) {
  const auto freq_map = parse_symbol_list(list);
  for (const auto& kv : freq_map) {
    const std::vector<std::string>& syms = kv.second;
    for (size_t i = 0; i < syms.size(); i += 500) {
      plan.groups.push_back(join_group(syms.begin() + i, syms.begin() + std::min(syms.size(), i + 500)));
      plan.frequencies.push_back(kv.first);
    }
  }
  int minutes = 240, o = 915;
  if (contains_any(list, {"SHFE", "DCE", "CZCE", "INE"})) {
    minutes = 570;
    o = 850;
  } else if (contains_any(list, {"CFFEX"})) {
    minutes = 270;
    o = 910;
  }
  int64_t s_point = 0, e_point = 0;
  // The groups are already in the plan when this error returns; a window whose start is not before
  // its end leaves no parks but returns 0.
  if (!parse_point(start, s_point) || !parse_point(end, e_point)) return ERR_INVALID_DATE;
  if (s_point >= e_point) return 0;

  size_t fast = 0;  // symbols at ticks or sub-minute bars
  for (const auto& kv : freq_map)
    if (kv.first <= 59) fast += kv.second.size();

  // Without fast symbols, parks are whole days. A daily-only list of k symbols, capped at 500,
  // gets 30000/k days, so 100 symbols give 300 days. Otherwise fields counts the list's ',' plus
  // one: 10 items ending in 10 commas give 11, and 240-minute stocks give 30000/(240*11) = 11
  // days. When that is 0, the step is one hour.
  if (fast == 0) {
    int64_t step;
    if (freq_map.size() == 1 && freq_map.begin()->first == 86400) {
      const int64_t k = static_cast<int64_t>(std::min<size_t>(freq_map.begin()->second.size(), 500));
      step = 30000 / k * kDay;
    } else {
      const int64_t fields = static_cast<int64_t>(std::count(list.begin(), list.end(), ',')) + 1;
      const int64_t days = 30000 / (minutes * fields);
      step = days == 0 ? kHour : days * kDay;
    }
    int64_t t = s_point;
    // Back-to-back parks of one step, with the possibly shorter remainder as the last, so at least
    // one park is always added.
    for (; t + step < e_point; t += step) add_point_park(plan.parks, t, t + step);
    add_point_park(plan.parks, t, e_point);
    return 0;
  }
  // The step shrinks as fast symbols grow: 1 gives two hours, 2 to 3 an hour, 4 to 5 half an hour,
  // 6 to 10 five minutes, more two minutes. Spans inside a closed window are skipped, so the
  // remaining parks share their ends but may leave holes.
  int64_t step = fast == 1 ? 2 * kHour : fast <= 3 ? kHour : fast <= 5 ? 1800 : fast <= 10 ? 300 : 120;
  int64_t t = s_point;
  for (int64_t t2 = t + step; t2 < e_point; t2 = t + step) {
    if (is_trade_time(o, hhmm_of_point(t), hhmm_of_point(t2))) add_point_park(plan.parks, t, t2);
    t = t2;
  }
  // The last span, up to the end, passes the same closed-window check.
  if (is_trade_time(o, hhmm_of_point(t), hhmm_of_point(e_point))) add_point_park(plan.parks, t, e_point);
  return 0;
}

// Cuts the symbols into consecutive groups of group_size, which must be positive, and pushes the
// frequency once per group.
void symbol_group(const std::vector<std::string>& symbols, int frequency, size_t group_size, LoadPlan& plan) {
  for (size_t i = 0; i < symbols.size(); i += group_size) {
    plan.groups.push_back(join_group(symbols.begin() + i, symbols.begin() + std::min(symbols.size(), i + group_size)));
    plan.frequencies.push_back(frequency);
  }
}

// Gives the next 18:00 China time on a weekday; it lies past today's 18:00 only when t is at or
// after it. The skips read weekday 5 as Friday, 6 as Saturday and 0 as Sunday, so Friday 19:00 and
// any Saturday time both give Monday 18:00. Holidays are not skipped.
int64_t next_close_time(int64_t t) {
  const int64_t c = china_day_at(t, 18);
  const int wday = weekday(static_cast<long>(t));
  if (t >= c) return c + kDay * (wday == 5 ? 3 : wday == 6 ? 2 : 1);
  return c + kDay * (wday == 6 ? 2 : wday == 0 ? 1 : 0);
}

// Noon China time of t's day, or -1 on Saturday and Sunday, so the noon split in
// split_filter_plus_new never applies there.
int64_t get_midd_close_time(int64_t t) {
  const int wday = weekday(static_cast<long>(t));
  if (wday == 0 || wday == 6) return -1;
  return china_day_at(t, 12);
}

// Groups are sized by each frequency's symbol count: 10 up to 300 symbols, 100 up to 1000, 200
// beyond. Parks follow only the lowest frequency and its symbol count, and the time texts are read
// straight to UTC by strtime2utc.
int split_filter_plus_new(const std::string& list, const std::string& start, const std::string& end,
                          LoadPlan& plan) {
  const auto freq_map = parse_symbol_list(list);
  for (const auto& kv : freq_map) {
    const size_t k = kv.second.size();
    symbol_group(kv.second, kv.first, k <= 300 ? 10 : k <= 1000 ? 100 : 200, plan);
  }
  if (freq_map.empty()) return 0;
  const int f = freq_map.begin()->first;
  const size_t k = freq_map.begin()->second.size();
  int64_t a = strtime2utc(start.c_str());
  const int64_t b = strtime2utc(end.c_str());
  const size_t first_new = plan.parks.size();

  // Ticks get one park per session, ending at next_close_time's 18:00. The park ends a second
  // before the close and the next one starts a second after it. With over 400 symbols, a park that
  // spans its weekday noon is cut there, and both halves share the noon second.
  if (f == 0) {
    auto add_day = [&](int64_t from, int64_t to_close, int64_t to_end) {
      if (k > 400) {
        const int64_t m = get_midd_close_time(to_close);
        if (to_close > m && from < m) {
          add_time_park(plan.parks, from, m);
          add_time_park(plan.parks, m, to_end);
          return;
        }
      }
      add_time_park(plan.parks, from, to_end);
    };
    int64_t c = next_close_time(a);
    while (c < b) {
      add_day(a, c, c - 1);
      a = c + 1;
      c = next_close_time(c);
    }
    add_day(a, b, b);
  } else {
    // Bars step 1095 days at daily or longer, 7 days at 3000 or more symbols, 15 days at 2000 or
    // more, and 30 days otherwise; each park starts a second after the previous one ends.
    const int64_t step = f >= 86400 ? 94608000 : k >= 3000 ? 604800 : k >= 2000 ? 1296000 : 2592000;
    for (; a + step < b; a += step + 1) add_time_park(plan.parks, a, a + step);
    add_time_park(plan.parks, a, b);
  }
  // Parks of this planner start a second after the previous one ends (two
  // around a close): the records of that gap are loaded with the next park.
  for (size_t i = std::max<size_t>(first_new, 1); i < plan.parks.size(); ++i)
    plan.parks[i].after_utc = std::min(plan.parks[i].start_utc, plan.parks[i - 1].end_utc);
  return 0;
}

// Seconds per park after the cdn end time, taken from the heaviest group. A tick group weighs 20
// per stock (SHSE, SZSE or NEEQ with a six-character code) and 120 per other symbol. A bar group
// up to 60 seconds weighs its commas, one fewer than its symbols, times 60/f, and other
// frequencies weigh 0. Ten futures at ticks weigh 1200, giving 30000/1200*60 = 1500 seconds; no
// weight at all gives a day.
int get_step_length_by_symbol_group(const std::vector<std::string>& groups, const std::vector<int>& frequencies) {
  if (groups.empty()) return 86400;
  int64_t best = 0;
  for (size_t i = 0; i < groups.size() && i < frequencies.size(); ++i) {
    const int f = frequencies[i];
    int64_t r = 0;
    if (f == 0) {
      for (const std::string& item : split_all(groups[i], ',')) {
        std::vector<std::string> p = split_all(item, '.');
        if (p.size() != 2) continue;
        const bool stock = (p[0] == "SHSE" || p[0] == "SZSE" || p[0] == "NEEQ") && p[1].size() == 6;
        r += stock ? 20 : 120;
      }
    } else if (f <= 60) {
      r = static_cast<int64_t>(std::count(groups[i].begin(), groups[i].end(), ',')) * (60 / f);
    }
    best = std::max(best, r);
  }
  if (best == 0) return 86400;
  return static_cast<int>(30000.0 / static_cast<double>(best) * 60.0);
}

// Spans of an hour or more, or crossing midnight, always count. For stock lists a span counts when
// it overlaps an open window; for others it fails only when it lies wholly inside one closed
// window.
bool in_trading_time(bool stock, int64_t a, int64_t b) {
  if (b - a >= kHour) return true;
  const int sa = seconds_of_day_china(a), sb = seconds_of_day_china(b);
  if (sa >= sb) return true;
  if (stock) {
    for (const auto& w : kStockOpenTime)
      if (sb > w.first && sa < w.second) return true;
    return false;
  }
  for (const auto& w : kBaseCloseTime)
    if (sa >= w.first && sb <= w.second) return false;
  return true;
}

// Cuts like split_filter_new's step loop but in UTC and through in_trading_time, keeping the
// possibly shorter last span; step must be positive.
void split_timespan_by_step(bool stock, int64_t a, int64_t b, int64_t step, std::vector<BacktestTimePark>& parks) {
  for (; a + step < b; a += step)
    if (in_trading_time(stock, a, a + step)) add_time_park(parks, a, a + step);
  if (in_trading_time(stock, a, b)) add_time_park(parks, a, b);
}

// A span starting before cdn gets one park up to cdn, and the rest is cut by step.
void split_timespan_by_cdn(bool stock, int64_t a, int64_t b, int64_t step, int64_t cdn,
                           std::vector<BacktestTimePark>& parks) {
  if (a >= cdn) {
    split_timespan_by_step(stock, a, b, step, parks);
    return;
  }
  add_time_park(parks, a, cdn);
  split_timespan_by_step(stock, cdn, b, step, parks);
}

// Gives 18:00 of the day before now, moved back to Friday when that day is Saturday or Sunday; now
// on Monday at 10:00 gives Friday 18:00.
int64_t get_cdn_endtime(int64_t now) {
  int64_t c = get_date_from_datetime(now) - kDay + 64800;
  const int wday = weekday(static_cast<long>(c));
  if (wday == 6) c -= kDay;
  if (wday == 0) c -= 2 * kDay;
  return c;
}

// Looks only at the last park, so parks are taken to be ordered by their end; an empty plan counts
// as all within.
bool check_all_in_cdn(int64_t cdn, const std::vector<BacktestTimePark>& parks) {
  return parks.empty() || parks.back().end_utc <= cdn;
}

// CFFEX is not among the words, so a list of only CFFEX symbols counts as stock here.
bool check_all_stock(const std::string& list) { return !contains_any(list, {"SHFE", "DCE", "CZCE", "INE", "GFEX"}); }

// Parks that end by cdn are kept as they are, with their request ids. Each later park is replaced
// by new parks from split_timespan_by_cdn. The first of these keeps the old after_utc when it
// starts where the old park did, so the gap left by split_filter_plus_new stays covered.
void cdn_resplit(const std::string& list, int64_t now, LoadPlan& plan) {
  const int64_t cdn = get_cdn_endtime(now);
  if (check_all_in_cdn(cdn, plan.parks)) return;
  const int64_t step = get_step_length_by_symbol_group(plan.groups, plan.frequencies);
  const bool stock = check_all_stock(list);
  std::vector<BacktestTimePark> old;
  old.swap(plan.parks);
  for (BacktestTimePark& p : old) {
    if (p.end_utc <= cdn) {
      plan.parks.push_back(std::move(p));
      continue;
    }
    const size_t first = plan.parks.size();
    split_timespan_by_cdn(stock, p.start_utc, p.end_utc, step, cdn, plan.parks);
    if (first < plan.parks.size() && plan.parks[first].start_utc == p.start_utc)
      plan.parks[first].after_utc = p.after_utc;
  }
}

// The substring check rejects early. A tick item returns 0 at once. A matching item that is
// neither tick nor a four-part bar, or that has negative seconds, returns -1 at once. Otherwise
// the smallest bar seconds win: 'SHSE.600000.bar.300,SHSE.600000.bar.60,' gives 60.
int get_symbol_min_freq(const std::string& list, const std::string& symbol) {
  if (list.find(symbol) == std::string::npos) return -1;
  int best = -1;
  bool any_item = false;
  for (const std::string& item : split_all(list, ',')) {
    std::vector<std::string> p = split_all(item, '.');
    if (p.size() < 3) continue;
    any_item = true;
    if (p[0] + "." + p[1] != symbol) continue;
    const std::string kind = upper(p[2]);
    if (kind == "TICK") return 0;
    if (kind != "BAR" || p.size() != 4) return -1;
    int f = upper(p[3]) == "DAILY" ? 86400 : static_cast<int>(std::strtol(p[3].c_str(), nullptr, 10));
    if (f < 0) return -1;
    if (f == 0) return 0;
    if (best < 0 || f < best) best = f;
  }
  return any_item ? best : -1;
}

}  // namespace kq
