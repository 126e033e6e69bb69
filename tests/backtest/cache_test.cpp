// The replay cache: damaged files are never replayed (the data are fetched
// again and the file recorded anew), also when the damage is in values that
// pass the layout checks (a price that is no number, records of a symbol
// out of time order), a recording is complete only when its trailer is
// there, and the info file names the inputs.
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "backtest/engine.h"
#include "backtest/replay_cache.h"
#include "backtest/run.h"
#include "core/errors.h"
#include "backtest_fixture.h"
#include "kqcsdk.h"
#include "kqdef.h"
#include "watchdog.h"

namespace kqtest {
namespace {

namespace fs = boost::filesystem;

const char* const kStart = "2024-03-05 09:00:00";
const char* const kEnd = "2024-03-05 15:30:00";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The one cache file of the directory (not the info file).
std::string cache_file() {
  std::string found;
  for (fs::directory_iterator it("kqcache"), end; it != end; ++it) {
    const std::string name = it->path().filename().string();
    if (name.size() == 32) found = it->path().string();
  }
  return found;
}

struct Damage {
  const char* name;
  // Changes the recorded file at `path` (bytes as recorded given).
  void (*apply)(const std::string& path, const std::string& bytes);
};

const Damage kDamages[] = {
    {"Truncated",
     [](const std::string& p, const std::string& b) { write_file(p, b.substr(0, b.size() - 700)); }},
    {"TruncatedInsideARecordKeepingTheTrailer",
     [](const std::string& p, const std::string& b) {
       write_file(p, b.substr(0, b.size() - 16 - 300) + b.substr(b.size() - 16));
     }},
    {"BadTrailer",
     [](const std::string& p, const std::string& b) {
       std::string d = b;
       d[d.size() - 16] ^= 0x55;
       write_file(p, d);
     }},
    {"SubscriptionsChangedFlag",
     [](const std::string& p, const std::string& b) {
       std::string d = b;
       d[d.size() - 8] = 1;
       write_file(p, d);
     }},
    {"WrongKind",
     [](const std::string& p, const std::string& b) {
       std::string d = b;
       d[604 * 3] = 7;
       write_file(p, d);
     }},
    {"SymbolWithoutTerminator",
     [](const std::string& p, const std::string& b) {
       std::string d = b;
       for (int i = 0; i < 32; ++i) d[604 * 5 + 1 + i] = 'A';
       write_file(p, d);
     }},
    {"BarFrequencyWithoutTerminator",
     [](const std::string& p, const std::string& b) {
       std::string d = b;
       size_t r = 0;
       while (d[r] != 1) r += 604;  // the first bar record
       for (int i = 0; i < 8; ++i) d[r + 1 + 96 + i] = '9';
       write_file(p, d);
     }},
    {"TimeOutOfRange",
     [](const std::string& p, const std::string& b) {
       std::string d = b;
       const double far = 1e300;  // a bar's eob or a tick's created_at, 40 or 32 bytes into the struct
       std::memcpy(&d[604 * 4 + 1 + (d[604 * 4] == 0 ? 32 : 40)], &far, sizeof far);
       write_file(p, d);
     }},
    {"TimeNotANumber",
     [](const std::string& p, const std::string& b) {
       std::string d = b;
       const double nan = std::nan("");
       std::memcpy(&d[604 * 2 + 1 + (d[604 * 2] == 0 ? 32 : 40)], &nan, sizeof nan);
       write_file(p, d);
     }},
    {"TimeGoingBackWithinASymbol",
     [](const std::string& p, const std::string& b) {
       // Two bars of the symbol swapped: each passes the layout checks.
       std::string d = b;
       std::vector<size_t> bars;
       for (size_t r = 0; r + 16 < d.size() && bars.size() < 2; r += 604)
         if (d[r] == 1 && std::strcmp(&d[r + 1], "SHSE.600000") == 0) bars.push_back(r);
       std::swap_ranges(d.begin() + static_cast<std::ptrdiff_t>(bars[0]),
                        d.begin() + static_cast<std::ptrdiff_t>(bars[0] + 604),
                        d.begin() + static_cast<std::ptrdiff_t>(bars[1]));
       write_file(p, d);
     }},
    {"CloseNotANumber",
     [](const std::string& p, const std::string& b) {
       std::string d = b;
       size_t r = 0;
       while (d[r] != 1 || std::strcmp(&d[r + 1], "SHSE.600000") != 0) r += 604;
       const float nan = std::nanf("");
       std::memcpy(&d[r + 1 + offsetof(Bar, close)], &nan, sizeof nan);
       write_file(p, d);
     }},
    {"OpenInfinite",
     [](const std::string& p, const std::string& b) {
       std::string d = b;
       size_t r = 604 * 40;
       while (d[r] != 1 || std::strcmp(&d[r + 1], "SHSE.600000") != 0) r += 604;
       const float inf = HUGE_VALF;
       std::memcpy(&d[r + 1 + offsetof(Bar, open)], &inf, sizeof inf);
       write_file(p, d);
     }},
    {"SymbolicLinkToAValidFile",
     [](const std::string& p, const std::string& b) {
       write_file("elsewhere.bin", b);
       fs::remove(p);
       fs::create_symlink(fs::absolute("elsewhere.bin"), p);
     }},
    {"Empty", [](const std::string& p, const std::string&) { write_file(p, ""); }},
    {"Fifo",
     [](const std::string& p, const std::string&) {
       fs::remove(p);
       ASSERT_EQ(mkfifo(p.c_str(), 0644), 0);
     }},
};

// Names the case in test output instead of its bytes.
void PrintTo(const Damage& c, std::ostream* os) { *os << c.name; }

class DamagedCache : public BacktestRun, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedCache, IsNotReplayedButFetchedAndRecordedAgain) {
  configure(kStart, kEnd);
  ASSERT_EQ(kqi_subscribe("SHSE.600000", "60s", 0), 0);
  ASSERT_EQ(run(), 0);
  const std::vector<Seen> first = c_events();
  const std::string path = cache_file();
  ASSERT_FALSE(path.empty());
  const std::string recorded = read_file(path);
  ASSERT_EQ((recorded.size() - 16) % 604, 0u);
  const size_t calls = history.history_calls();

  GetParam().apply(path, recorded);
  ASSERT_EQ(kqi_subscribe("SHSE.600000", "60s", 0), 0);
  ASSERT_EQ(kqfake::returns_within(std::chrono::seconds(60), "kqi_run", [this] { return run(); }), 0);
  EXPECT_GT(history.history_calls(), calls) << "a damaged file must not stand in for the data";
  const std::vector<Seen> second = c_events();
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i].what, second[i].what) << i;

  // Recorded again, as a regular file in place of what was there.
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file(path), recorded);
  if (fs::exists("elsewhere.bin")) {
    EXPECT_EQ(read_file("elsewhere.bin"), recorded);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedCache, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// Two records of one symbol swapped across the edge of a chunk of the file
// replay (50,000 records), the later one at most as far after the earlier as
// the checks look ahead of the replay (2,047 records): the checks must reach
// into the next chunk, as they do inside one, so that neither record
// reaches the strategy; the file is replayed up to the earlier record, the
// rest loaded again, and the file recorded anew. Each layout puts a
// symbol's records a fixed distance apart around the edge.
struct EdgeLayout {
  std::string symbols;
  const char* frequency;
  const char* start;
  const char* end;
  size_t apart;  // positions between consecutive records of a symbol
};

// A symbol's ticks side by side (a clock record after every twenty).
EdgeLayout one_tick_symbol() { return {"SHSE.600000", "tick", "2024-03-04 09:00:00", "2024-03-15 15:30:00", 1}; }
// Two symbols' bars and the clock's record of every minute.
EdgeLayout two_bar_symbols() {
  return {"SHSE.600000,SZSE.000001", "60s", "2024-01-02 09:00:00", "2024-02-08 15:30:00", 3};
}
// 2,046 symbols' bars and the clock's record: a minute is 2,047 records.
EdgeLayout many_bar_symbols() {
  std::string list;
  for (int i = 0; i < 2046; ++i) list += (i ? ",SHSE." : "SHSE.") + std::to_string(600000 + i);
  return {list, "60s", "2024-03-05 09:30:00", "2024-03-05 09:56:00", 2047};
}

struct EdgeSwap {
  const char* name;
  EdgeLayout (*layout)();
  size_t earlier;  // the later record lies layout().apart records after it
};

constexpr size_t kEdge = kq::kCacheChunkRecords;
constexpr size_t kLastOfTheFile = SIZE_MAX;  // the later record: the file's last one of a symbol
const EdgeSwap kEdgeSwaps[] = {
    {"AdjacentRecords", one_tick_symbol, kEdge - 1},
    {"ThreeApart", two_bar_symbols, kEdge - 2},
    {"EarlierLastOfItsChunk", many_bar_symbols, kEdge - 1},
    {"EarlierThreeBeforeTheEdge", many_bar_symbols, kEdge - 3},
    {"LaterFirstOfTheNextChunk", many_bar_symbols, kEdge - 2047},
    {"InsideAChunk", many_bar_symbols, kEdge / 2},
    {"EndOfTheFile", many_bar_symbols, kLastOfTheFile},
};

void PrintTo(const EdgeSwap& c, std::ostream* os) { *os << c.name; }

class SwapAcrossChunks : public BacktestRun, public ::testing::WithParamInterface<EdgeSwap> {};

TEST_P(SwapAcrossChunks, IsFoundBeforeEitherRecordIsReplayed) {
  const EdgeLayout layout = GetParam().layout();
  configure(layout.start, layout.end);
  ASSERT_EQ(kqi_subscribe(layout.symbols.c_str(), layout.frequency, 0), 0);
  ASSERT_EQ(run(), 0);
  const std::vector<Seen> first = c_events();
  const std::string path = cache_file();
  const std::string recorded = read_file(path);
  const size_t calls = history.history_calls();

  // The two records and what lies between them, as the layout says.
  auto symbol_at = [&recorded](size_t r) { return std::string(&recorded[604 * r + 1]); };
  size_t a = GetParam().earlier;
  if (a == kLastOfTheFile) {
    a = (recorded.size() - 16) / 604 - 1;
    while (symbol_at(a) == "SHSE.000000") --a;
    a -= layout.apart;
  }
  const size_t b = a + layout.apart;
  ASSERT_GT(recorded.size(), 604 * (b + 1) + 16);
  ASSERT_NE(symbol_at(a), "SHSE.000000") << "a record of the clock";
  ASSERT_EQ(symbol_at(a), symbol_at(b)) << a << " " << b;
  for (size_t r = a + 1; r < b; ++r) ASSERT_NE(symbol_at(r), symbol_at(a)) << r;
  std::string d = recorded;
  std::swap_ranges(d.begin() + static_cast<std::ptrdiff_t>(604 * a),
                   d.begin() + static_cast<std::ptrdiff_t>(604 * (a + 1)),
                   d.begin() + static_cast<std::ptrdiff_t>(604 * b));
  write_file(path, d);

  ASSERT_EQ(kqi_subscribe(layout.symbols.c_str(), layout.frequency, 0), 0);
  EXPECT_EQ(run(), 0);
  EXPECT_GT(history.history_calls(), calls) << "the rest is loaded again";
  const std::vector<Seen> second = c_events();
  // The data reach the strategy in time order (the file's order).
  double last = 0;
  for (size_t i = 0; i < second.size(); ++i) {
    if (second[i].name != "data.api.Bar" && second[i].name != "data.api.Tick") continue;
    ASSERT_GE(second[i].time, last) << "back in time at event " << i << ": " << second[i].what;
    last = second[i].time;
  }
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i].what, second[i].what) << i;
  EXPECT_TRUE(read_file(path) == recorded) << "recorded anew";
}

INSTANTIATE_TEST_SUITE_P(Cases, SwapAcrossChunks, ::testing::ValuesIn(kEdgeSwaps),
                         [](const ::testing::TestParamInfo<EdgeSwap>& info) { return std::string(info.param.name); });

// Two daily bars of a symbol swapped, with more records between the
// misplaced one and the next bar of its symbol than the checks look ahead
// (minute clock records over a weekend): the later bar reached the strategy
// too early before the damage showed. Nothing can undo that, so the run
// fails with 1302 instead of going on with the rest.
TEST_F(BacktestRun, RecordsOutOfOrderFoundOnlyAfterReplayFailTheRun) {
  configure("2024-03-01 09:00:00", "2024-03-06 16:00:00");  // Friday to Wednesday
  ASSERT_EQ(kqi_subscribe("SHSE.600000", "1d", 0), 0);
  ASSERT_EQ(run(), 0);
  const std::string path = cache_file();
  std::string d = read_file(path);
  std::vector<size_t> bars;
  for (size_t r = 0; r + 16 < d.size(); r += 604)
    if (d[r] == 1 && std::strcmp(&d[r + 1], "SHSE.600000") == 0) bars.push_back(r);
  ASSERT_GE(bars.size(), 3u);
  ASSERT_GT(bars[1] - bars[0], 604u * 2100) << "Friday's bar and Monday's lie apart";
  std::swap_ranges(d.begin() + static_cast<std::ptrdiff_t>(bars[0]),
                   d.begin() + static_cast<std::ptrdiff_t>(bars[0] + 604),
                   d.begin() + static_cast<std::ptrdiff_t>(bars[2]));
  write_file(path, d);
  ASSERT_EQ(kqi_subscribe("SHSE.600000", "1d", 0), 0);
  EXPECT_EQ(run(), kq::ERR_BACKTEST_READ_CACHE);
}

TEST_F(BacktestRun, CacheFileLayoutAndInfoFile) {
  configure(kStart, kEnd);
  ASSERT_EQ(kqi_subscribe("SHSE.600000", "60s", 0), 0);
  ASSERT_EQ(kqi_subscribe("SZSE.000001", "tick", 0), 0);
  ASSERT_EQ(run(), 0);
  const std::string path = cache_file();
  ASSERT_FALSE(path.empty());
  const std::string bytes = read_file(path);
  ASSERT_GE(bytes.size(), 620u);
  ASSERT_EQ((bytes.size() - 16) % 604, 0u);
  auto int_at = [&](size_t off) {
    int32_t v;
    std::memcpy(&v, bytes.data() + off, 4);
    return v;
  };
  EXPECT_EQ(int_at(bytes.size() - 16), 74872);
  EXPECT_EQ(int_at(bytes.size() - 12), 900);
  EXPECT_EQ(int_at(bytes.size() - 8), 0);
  EXPECT_EQ(int_at(bytes.size() - 4), 0);
  // Every record: its kind, its struct, zeros to 604 bytes; records in time
  // order.
  double last = 0;
  size_t ticks = 0, bars = 0;
  for (size_t off = 0; off + 16 < bytes.size(); off += 604) {
    const uint8_t kind = static_cast<uint8_t>(bytes[off]);
    ASSERT_LE(kind, 1);
    const size_t used = kind == 0 ? 273 : 105;
    for (size_t i = off + used; i < off + 604; ++i) ASSERT_EQ(bytes[i], 0) << off;
    double t;
    std::memcpy(&t, bytes.data() + off + 1 + (kind == 0 ? 32 : 40), 8);
    EXPECT_GE(t, last);
    last = t;
    (kind == 0 ? ticks : bars)++;
  }
  EXPECT_GT(ticks, 0u);
  EXPECT_GT(bars, 0u);
  // No temporary file is left behind.
  size_t entries = 0;
  for (fs::directory_iterator it("kqcache"), end; it != end; ++it) ++entries;
  EXPECT_EQ(entries, 2u);
  EXPECT_EQ(read_file(path + ".inf"),
            std::string("start_datatime = ") + kStart + "\nend_datatime = " + kEnd +
                "\nadjust = 0\n[tick] = SZSE.000001\n[60s] = SHSE.600000\n\n");
}

TEST_F(BacktestRun, ACacheFileIsNamedByItsSortedInputs) {
  kq::BacktestRun run(kq::backtest_engine());
  run.symbol_list = "SZSE.000001.tick,SHSE.600000.bar.60,";
  kqi_set_backtest_config("2020-01-02 09:00:00", "2020-06-30 15:00:00", 1, 1, 0, 0, 0, 0, 0, 1, 0, 1);
  EXPECT_EQ(kq::make_cache_key(run),
            "/SHSE.600000.bar.60/SZSE.000001.tick/2020-01-02 09:00:00/2020-06-30 15:00:00/1");
  kq::create_cache_file_name(run);
  EXPECT_EQ(run.cache_path.size(), std::string("./kqcache/").size() + 32);
  run.symbol_list = "SHSE.600000.bar.60,SZSE.000001.tick,";
  const std::string same = run.cache_path;
  kq::create_cache_file_name(run);
  EXPECT_EQ(run.cache_path, same);
}

TEST_F(BacktestRun, ARecordingThatEndsWithAnErrorLeavesNoCacheFile) {
  configure(kStart, "2024-03-06 10:00:00");  // the end of day of 5 March fails
  ASSERT_EQ(kqi_subscribe("SHSE.600000", "60s", 0), 0);
  for (int i = 0; i < 5; ++i) service.script.push("EOD", kqfake::Response::fail(grpc::StatusCode::UNAVAILABLE));
  EXPECT_EQ(run(), kq::ERR_CALL_BACKTEST_SERVICE);
  EXPECT_TRUE(cache_file().empty());
  size_t entries = 0;
  for (fs::directory_iterator it("kqcache"), end; it != end; ++it) ++entries;
  EXPECT_EQ(entries, 1u);  // the info file only
}

TEST_F(BacktestRun, AnotherProcessHoldingTheRecordingLockMeansNoRecording) {
  configure(kStart, kEnd);
  ASSERT_EQ(kqi_subscribe("SHSE.600000", "60s", 0), 0);
  // Name the file as the run will, and hold its info file's lock from a
  // child process (record locks belong to processes).
  kq::BacktestRun named(kq::backtest_engine());
  named.symbol_list = "SHSE.600000.bar.60,";
  kq::create_cache_file_name(named);
  const std::string info = named.cache_path + ".inf";
  write_file(info, "held\n");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    int fd = open(info.c_str(), O_RDWR);
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    fcntl(fd, F_SETLK, &lk);
    char c = 'x';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  const int rc = run();
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(cache_file().empty());
}

}  // namespace
}  // namespace kqtest
