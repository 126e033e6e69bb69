#include "backtest/replay_cache.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "backtest/clock.h"
#include "backtest/engine.h"
#include "backtest/load_plan.h"
#include "backtest/market_lookups.h"
#include "backtest/replay.h"
#include "backtest/run.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/fork_guard.h"
#include "core/logging.h"
#include "core/md5.h"
#include "core/timeutil.h"
#include "runtime/backtest_mode.h"

namespace kq {

namespace {

constexpr size_t kWriteBufferBytes = 4 << 20;

// A descriptor closed on scope exit.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

bool write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Up to n bytes at `offset`; fewer only at the end of the file.
ssize_t read_at(int fd, char* out, size_t n, off_t offset) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, out + got, n - got, offset + static_cast<off_t>(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

int32_t le_int32(const char* p) {
  uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(p[0])) |
               static_cast<uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
               static_cast<uint32_t>(static_cast<unsigned char>(p[2])) << 16 |
               static_cast<uint32_t>(static_cast<unsigned char>(p[3])) << 24;
  return static_cast<int32_t>(v);
}

void put_le_int32(char* p, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

bool time_valid(const char* field) {
  double t;
  std::memcpy(&t, field, sizeof t);
  return record_time_valid(t);
}

// Records per read of a file replay; tests make it small to cut a short
// file into several chunks.
size_t g_chunk_records = kCacheChunkRecords;

// Where the symbol field of a record lies in the file form.
constexpr size_t kSymbolAt = 1 + offsetof(Bar, symbol);
static_assert(offsetof(Bar, symbol) == offsetof(BackTestTick, symbol), "ticks and bars begin with the symbol");

// The checks of the records of a file: a known kind, texts that end inside
// their fields and times the replay can compute with (a reader of the Bar
// or BackTestTick relies on all three), then what is certainly damage in
// values that pass those: a price that is no finite number, or a time that
// goes back within a symbol (a recording is in time order). They also give
// each record its symbol id.
class FileChecks {
 public:
  enum Result { kPass, kDamaged, kBackwards };

  explicit FileChecks(SymbolTable& symbols) : symbols_(symbols) {}

  // kBackwards: an earlier record of the record's symbol (id) has a later
  // time than the record's (time).
  Result record(const char* rec, uint32_t& id, double& time) {
    const uint8_t kind = static_cast<uint8_t>(rec[0]);
    const char* body = rec + 1;
    const size_t length = SymbolTable::field_length(rec + kSymbolAt);
    if (length == LEN_SYMBOL) return kDamaged;
    if (kind == kTickRecord) {
      if (!time_valid(body + offsetof(BackTestTick, created_at)) ||
          !finite_floats(body, {offsetof(BackTestTick, price), offsetof(BackTestTick, open),
                                offsetof(BackTestTick, high), offsetof(BackTestTick, low)}))
        return kDamaged;
      std::memcpy(&time, body + offsetof(BackTestTick, created_at), sizeof time);
    } else if (kind == kBarRecord) {
      if (!frequency_terminated(body + offsetof(Bar, frequency)) || !time_valid(body + offsetof(Bar, bob)) ||
          !time_valid(body + offsetof(Bar, eob)) ||
          !finite_floats(body, {offsetof(Bar, open), offsetof(Bar, close), offsetof(Bar, high), offsetof(Bar, low)}))
        return kDamaged;
      std::memcpy(&time, body + offsetof(Bar, eob), sizeof time);
    } else {
      return kDamaged;
    }
    id = symbols_.intern(rec + kSymbolAt, length);
    if (id >= last_time_.size()) last_time_.resize(static_cast<size_t>(id) + 1, -HUGE_VAL);
    if (time < last_time_[id]) return kBackwards;
    last_time_[id] = time;
    return kPass;
  }

 private:
  // The frequency field holds a zero byte (read as one word, not a call
  // per record).
  static bool frequency_terminated(const char* field) {
    static_assert(LEN_FREQUENCY == 8, "the frequency field is one word");
    uint64_t w;
    std::memcpy(&w, field, sizeof w);
    return ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) != 0;
  }
  static bool finite_floats(const char* body, std::initializer_list<size_t> offsets) {
    bool ok = true;
    for (size_t at : offsets) {
      float v;
      std::memcpy(&v, body + at, sizeof v);
      ok &= std::isfinite(v);
    }
    return ok;
  }

  SymbolTable& symbols_;
  std::vector<double> last_time_;  // by symbol id: the last time that passed
};

// What a file replay has replayed, per symbol id: the time of the symbol's
// last record and how many of its records had that time. A replay stopped
// at a damaged record resumes from it (ReplayResume).
struct ReplayedMarks {
  std::vector<double> last_time;
  std::vector<uint32_t> at_last;
  void note(uint32_t id, double t) {
    if (id >= last_time.size()) {
      last_time.resize(static_cast<size_t>(id) + 1, -HUGE_VAL);
      at_last.resize(static_cast<size_t>(id) + 1, 0);
    }
    if (t == last_time[id]) {
      ++at_last[id];
    } else {
      last_time[id] = t;
      at_last[id] = 1;
    }
  }
};

// Records read at a time (about 300 KB), and how far the checks run ahead
// of the replay: a record is replayed only once the records up to
// kCheckAhead after it are checked, so that two records of a symbol swapped
// within that distance are found before either reaches the strategy, at
// the edge of a chunk as inside one; and what is checked is replayed while
// it is still in the processor's cache.
constexpr size_t kReadBlock = 512;
constexpr size_t kCheckAhead = kCacheCheckAhead;

double record_time(const char* rec) {
  double t;
  std::memcpy(&t, rec + 1 + (rec[0] == kTickRecord ? offsetof(BackTestTick, created_at) : offsetof(Bar, eob)),
              sizeof t);
  return t;
}

// The records of one pass over a file in the buffer: the chunk being
// replayed at its front, then what was read and checked ahead of it, of the
// next chunk. Positions are the buffer's (record first_ + i of the file is
// buf[i]); the records read ahead move to the front with their ids when
// the next chunk starts, so the file is read once and a chunk's records lie
// together for its price map.
class FileChunk {
 public:
  static constexpr size_t kNone = SIZE_MAX;

  // `end`: the records of the pass; `capacity`: records the buffer and the
  // ids hold, at least a chunk and kCheckAhead.
  FileChunk(int fd, size_t end, size_t capacity, char* buf, uint32_t* ids, FileChecks& checks,
            const ReplayedMarks& marks)
      : fd_(fd), end_(end), capacity_(capacity), buf_(buf), ids_(ids), checks_(checks), marks_(marks) {}

  // Moves on to the next `count` records, the whole of the last chunk
  // having passed (and been replayed): what was read and checked of them
  // already is kept, and so is a failure found ahead.
  void next(size_t count) {
    const size_t ahead = read_ - count_;
    if (ahead > 0) {
      std::memmove(buf_, buf_ + count_ * kFileRecordSize, ahead * kFileRecordSize);
      std::memmove(ids_, ids_ + count_, ahead * sizeof *ids_);
    }
    first_ += count_;
    read_ = ahead;
    checked_ -= count_;
    if (stop != kNone) stop -= count_;
    count_ = count;
    replayed = 0;
  }

  // Reads and checks up to record `upto` (beyond the chunk, up to the end of
  // the pass), or to the first that fails, which sets `stop`: where the
  // replay of the file must end.
  void check_to(size_t upto) {
    upto = std::min({upto, end_ - first_, capacity_});
    while (stop == kNone && checked_ < upto) {
      if (checked_ == read_ && !read_block()) {
        stop = checked_;
        return;
      }
      const char* rec = buf_ + checked_ * kFileRecordSize;
      double t;
      const FileChecks::Result r = checks_.record(rec, ids_[checked_], t);
      if (r == FileChecks::kPass) {
        ++checked_;
      } else if (r == FileChecks::kDamaged) {
        stop = checked_;
      } else {
        went_back(ids_[checked_], t);
      }
    }
  }
  // What must pass before record i of the chunk is replayed.
  void check_ahead_of(size_t i) { check_to(i + kCheckAhead); }

  // Records [0, usable()) of the chunk passed and may be replayed (and
  // priced from).
  size_t usable() const { return std::min(stop == kNone ? checked_ : stop, count_); }

  size_t replayed = 0;  // records of the chunk replayed so far
  size_t stop = kNone;
  // A record went back in time behind a later record of its symbol that
  // was already replayed: the strategy had them out of order.
  bool replayed_out_of_order = false;

 private:
  bool read_block() {
    const size_t n = std::min({kReadBlock, end_ - first_ - read_, capacity_ - read_});
    const size_t bytes = n * kFileRecordSize;
    if (read_at(fd_, buf_ + read_ * kFileRecordSize, bytes, static_cast<off_t>((first_ + read_) * kFileRecordSize)) !=
        static_cast<ssize_t>(bytes))
      return false;  // cut short since it was opened
    read_ += n;
    return true;
  }

  // The record at checked_ (symbol id, time t) went back: the file is good
  // up to the symbol's first record later than t.
  void went_back(uint32_t id, double t) {
    if (id < marks_.last_time.size() && marks_.last_time[id] > t) {
      replayed_out_of_order = true;
      stop = replayed;
      return;
    }
    stop = checked_;
    for (size_t i = replayed; i < checked_; ++i)
      if (ids_[i] == id && record_time(buf_ + i * kFileRecordSize) > t) {
        stop = i;
        break;
      }
  }

  int fd_;
  size_t end_;
  size_t capacity_;
  char* buf_;
  uint32_t* ids_;
  FileChecks& checks_;
  const ReplayedMarks& marks_;
  size_t first_ = 0;    // the file's record at buf_[0]
  size_t count_ = 0;    // records of the chunk
  size_t read_ = 0;     // records in the buffer
  size_t checked_ = 0;  // records that passed
};

// Opens the named file (never through a symbolic link) and checks its
// kind, its length and its trailer; the records are checked as they are
// replayed.
bool open_checked(const std::string& path, CacheFile& out) {
  // Non-blocking: a FIFO (or a device) put at the path would otherwise hold
  // the open until a writer comes; the type is checked on the descriptor.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.fd < 0) return false;
  struct stat st;
  if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const size_t size = static_cast<size_t>(st.st_size);
  if (size < kFileRecordSize + kTrailerSize) return false;
  if ((size - kTrailerSize) % kFileRecordSize != 0) return false;  // a cut record: damaged
  char trailer[kTrailerSize];
  if (read_at(fd.fd, trailer, kTrailerSize, static_cast<off_t>(size - kTrailerSize)) !=
      static_cast<ssize_t>(kTrailerSize))
    return false;
  if (le_int32(trailer) != kTrailerMagic1 || le_int32(trailer + 4) != kTrailerMagic2 || le_int32(trailer + 8) != 0)
    return false;
  CacheFile checked;
  checked.fd = fd.release();
  checked.records = (size - kTrailerSize) / kFileRecordSize;
  out = std::move(checked);
  return true;
}

// A record failed its checks (or its chunk could not be read) after
// `replayed` records: the file is refused from there. The live replay loads
// the window again with the plan the recording had, from the park that
// holds the last replayed time, skips what the file replayed (run.resume)
// and records the whole anew, starting with the replayed records.
int refuse_from(BacktestRun& run, const ReplayedMarks& marks, size_t replayed) {
  KQ_LOG_WARN("backtest cache file damaged after " << replayed << " records, loading the data again: "
                                                   << run.cache_path);
  ReplayResume& resume = run.resume;
  resume = ReplayResume();
  resume.replayed = replayed;
  if (replayed == 0) return kCacheDamaged;  // nothing replayed: the whole window is loaded
  resume.active = true;
  resume.last_time = marks.last_time;
  resume.at_last = marks.at_last;
  for (double t : resume.last_time) resume.max_time = std::max(resume.max_time, t);
  return kCacheDamaged;
}

// The end text is China time; so is the wall clock compared with it, on any
// host (east of China a period still running there would otherwise count
// as over, and its cache file, missing today's data, be replayed again).
bool end_in_future(const std::string& end_text, long long now) {
  return isDateTime(end_text.c_str()) && now < strtime2utc(end_text.c_str());
}

std::string frequency_label(int f) {
  if (f == 0) return "tick";
  if (f == 86400) return "1d";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%ds", f);
  return buf;
}

}  // namespace

CacheFile::~CacheFile() {
  if (fd >= 0) ::close(fd);
}

CacheFile::CacheFile(CacheFile&& other) noexcept
    : fd(std::exchange(other.fd, -1)), records(std::exchange(other.records, 0)) {}

CacheFile& CacheFile::operator=(CacheFile&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) ::close(fd);
    fd = std::exchange(other.fd, -1);
    records = std::exchange(other.records, 0);
  }
  return *this;
}

std::string make_cache_key(const BacktestRun& run) {
  const std::string& list = run.symbol_list;
  std::vector<std::string> items;
  size_t pos = 0;
  for (;;) {
    size_t comma = list.find(',', pos);
    items.push_back(list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  std::sort(items.begin(), items.end());
  std::string key;
  for (const std::string& item : items) key += item + "/";
  CConfig* cfg = get_config();
  key += cfg->backtest_start_time + "/";
  const long long now = static_cast<long long>(time(nullptr));
  key += end_in_future(cfg->backtest_end_time, now) ? utc2str(now) : cfg->backtest_end_time;
  key += "/" + std::to_string(cfg->adjust);
  return key;
}

void create_cache_file_name(BacktestRun& run) {
  ::mkdir(kCacheDir, 0755);  // an existing directory (or a failure) is left as it is
  run.cache_path = std::string(kCacheDir) + MD5(make_cache_key(run)).toString();
}

std::string make_symbol_list_info(const BacktestRun& run) {
  std::string out;
  for (const auto& kv : parse_symbol_list(run.symbol_list)) {
    std::string joined;
    for (const std::string& s : kv.second) joined += (joined.empty() ? "" : ",") + s;
    out += "[" + frequency_label(kv.first) + "] = " + joined + "\n";
  }
  return out;
}

std::string make_cache_info(const BacktestRun& run) {
  CConfig* cfg = get_config();
  return "start_datatime = " + cfg->backtest_start_time + "\n" + "end_datatime = " + cfg->backtest_end_time + "\n" +
         "adjust = " + std::to_string(cfg->adjust) + "\n" + make_symbol_list_info(run) + "\n";
}

bool create_empty_file(const BacktestRun& run, const std::string& path) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.fd < 0) return false;
  const std::string info = make_cache_info(run);
  return write_all(fd.fd, info.data(), info.size());
}

void set_cache_chunk_records_for_tests(size_t records) {
  g_chunk_records = records > 0 && records < kCacheChunkRecords ? records : kCacheChunkRecords;
}

bool is_in_cache(BacktestRun& run) {
  run.cache_file = CacheFile();
  if (backtest_cache_check() == 0) return false;
  if (!open_checked(run.cache_path, run.cache_file)) {
    KQ_LOG_INFO("backtest cache file not usable: " << run.cache_path);
    return false;
  }
  return true;
}

int play_file(BacktestRun& run) {
  CacheFile& file = run.cache_file;
  if (file.fd < 0 && !open_checked(run.cache_path, file)) return ERR_BACKTEST_READ_CACHE;
  const size_t records = file.records;
  const size_t chunk = std::min(g_chunk_records, records);
  char* const buf = run.engine.replay_buffer();
  std::vector<uint32_t> ids(chunk + kCheckAhead);
  FileChecks checks(run.symbols);
  ReplayedMarks marks;
  FileChunk part(file.fd, records, ids.size(), buf, ids.data(), checks, marks);
  ReplayRecord r;
  // One pass: each chunk is read and checked a little ahead of its replay.
  // The next-price map of a chunk, made when a market order first asks for
  // it, has the rest of the chunk checked first (with what follows it, as
  // for its replay) and takes what passed.
  for (size_t done = 0; done < records;) {
    const size_t n = std::min(chunk, records - done);
    part.next(n);
    run.price_map.set_chunk(buf, ids.data(), [&part, n]() {
      part.check_ahead_of(n - 1);
      return part.usable();
    });
    for (;;) {
      part.check_ahead_of(part.replayed);
      if (part.replayed_out_of_order) {
        KQ_LOG_ERROR("backtest cache file out of time order where it was already replayed: " << run.cache_path);
        run.price_map.keep(run.symbols);
        file = CacheFile();
        return ERR_BACKTEST_READ_CACHE;
      }
      const size_t i = part.replayed;
      if (i == part.usable()) break;
      record_from_file(buf + i * kFileRecordSize, r);
      ++part.replayed;
      marks.note(ids[i], r.time());
      if (int rc = replay_one(run, r, ids[i], false)) {
        run.price_map.keep(run.symbols);
        file = CacheFile();
        return rc;
      }
    }
    if (part.replayed < n) {
      run.price_map.keep(run.symbols);  // of the records replayed
      return refuse_from(run, marks, done + part.replayed);  // the file stays open for the copy
    }
    done += n;  // a failure found ahead, in the next chunk, ends that one
  }
  // The last chunk's prices serve the orders placed after the replay.
  run.price_map.keep(run.symbols);
  file = CacheFile();
  return 0;
}

bool copy_replayed_records(BacktestRun& run, CacheWriter& writer) {
  CacheFile& file = run.cache_file;
  const size_t replayed = run.resume.replayed;
  if (file.fd < 0 || replayed > file.records) return false;
  const size_t chunk = std::min(g_chunk_records, file.records);
  char* const buf = run.engine.replay_buffer();
  std::vector<uint32_t> ids(chunk + kCheckAhead);
  SymbolTable symbols;
  FileChecks checks(symbols);
  const ReplayedMarks none;
  FileChunk part(file.fd, replayed, ids.size(), buf, ids.data(), checks, none);
  for (size_t done = 0; done < replayed;) {
    const size_t n = std::min(chunk, replayed - done);
    // Checked again: the file could have changed since it was replayed.
    part.next(n);
    part.check_to(n);
    if (part.usable() != n) return false;
    for (size_t i = 0; i < n; ++i) writer.write_raw(buf + i * kFileRecordSize);
    done += n;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------

CacheWriter::~CacheWriter() { abort(); }

bool CacheWriter::open(const std::string& final_path) {
  final_path_ = final_path;
  std::string templ = final_path + ".tmp.XXXXXX";
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) return false;
  tmp_path_ = name.data();
  buffer_.reserve(kWriteBufferBytes);
  failed_ = false;
  return true;
}

bool CacheWriter::flush() {
  if (!buffer_.empty() && !failed_ && !write_all(fd_, buffer_.data(), buffer_.size())) failed_ = true;
  buffer_.clear();
  return !failed_;
}

void CacheWriter::write(const ReplayRecord& r) {
  if (fd_ < 0 || failed_) return;
  const size_t at = buffer_.size();
  buffer_.resize(at + kFileRecordSize);
  record_to_file(r, &buffer_[at]);
  if (buffer_.size() + kFileRecordSize > kWriteBufferBytes) flush();
}

void CacheWriter::write_raw(const char* file_record) {
  if (fd_ < 0 || failed_) return;
  buffer_.append(file_record, kFileRecordSize);
  if (buffer_.size() + kFileRecordSize > kWriteBufferBytes) flush();
}

bool CacheWriter::complete(bool subscriptions_changed) {
  if (fd_ < 0) return false;
  char trailer[kTrailerSize];
  put_le_int32(trailer, kTrailerMagic1);
  put_le_int32(trailer + 4, kTrailerMagic2);
  put_le_int32(trailer + 8, subscriptions_changed ? 1 : 0);
  put_le_int32(trailer + 12, 0);
  buffer_.append(trailer, kTrailerSize);
  bool ok = flush();
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  if (ok) ok = ::rename(tmp_path_.c_str(), final_path_.c_str()) == 0;
  if (!ok) {
    KQ_LOG_WARN("backtest cache file not written: " << final_path_);
    ::unlink(tmp_path_.c_str());
  }
  tmp_path_.clear();
  return ok;
}

void CacheWriter::abort() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // The name is the parent's still when a child forked during the
  // recording ends its copy of the run.
  if (!tmp_path_.empty() && !in_forked_child()) ::unlink(tmp_path_.c_str());
  tmp_path_.clear();
  buffer_.clear();
}

InfoFileLock::~InfoFileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the record lock
}

bool InfoFileLock::acquire(const std::string& info_path) {
  Fd fd(::open(info_path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.fd < 0) return false;
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  lk.l_start = 0;
  lk.l_len = 0;  // the whole file
  if (::fcntl(fd.fd, F_SETLK, &lk) != 0) return false;
  fd_ = fd.release();
  return true;
}

}  // namespace kq
