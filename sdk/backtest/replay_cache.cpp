#include "backtest/replay_cache.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "backtest/clock.h"
#include "backtest/load_plan.h"
#include "backtest/market_lookups.h"
#include "backtest/replay.h"
#include "backtest/run.h"
#include "core/config.h"
#include "core/errors.h"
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

bool terminated(const char* text, size_t width) { return std::memchr(text, '\0', width) != nullptr; }

// A time a protobuf Timestamp can hold (years 1 to 9999), as every recorded
// time once was. The replay turns times into whole seconds and into ten
// thousandths of a second, which holds only for such times (NaN fails too).
bool time_valid(const char* field) {
  double t;
  std::memcpy(&t, field, sizeof t);
  return t >= -62135596800.0 && t < 253402300800.0;
}

// The record checks: a known kind, texts that end inside their fields and
// times the replay can compute with (a reader of the Bar or BackTestTick
// relies on all three).
bool record_valid(const char* rec) {
  const uint8_t kind = static_cast<uint8_t>(rec[0]);
  const char* body = rec + 1;
  if (kind == kTickRecord)
    return terminated(body + offsetof(BackTestTick, symbol), LEN_SYMBOL) &&
           time_valid(body + offsetof(BackTestTick, created_at));
  if (kind == kBarRecord)
    return terminated(body + offsetof(Bar, symbol), LEN_SYMBOL) &&
           terminated(body + offsetof(Bar, frequency), LEN_FREQUENCY) && time_valid(body + offsetof(Bar, bob)) &&
           time_valid(body + offsetof(Bar, eob));
  return false;
}

bool chunk_valid(const char* data, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (!record_valid(data + i * kFileRecordSize)) return false;
  return true;
}

// Opens (never through a symbolic link) and checks the named file.
bool open_checked(const std::string& path, CacheFile& out) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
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
  const size_t records = (size - kTrailerSize) / kFileRecordSize;
  // A small file needs no full chunk.
  std::unique_ptr<char[]> buf(new char[std::min(kCacheChunkRecords, records) * kFileRecordSize]);
  for (size_t done = 0; done < records;) {
    const size_t n = std::min(kCacheChunkRecords, records - done);
    const size_t bytes = n * kFileRecordSize;
    if (read_at(fd.fd, buf.get(), bytes, static_cast<off_t>(done * kFileRecordSize)) != static_cast<ssize_t>(bytes))
      return false;
    if (!chunk_valid(buf.get(), n)) return false;
    done += n;
  }
  CacheFile checked;
  checked.fd = fd.release();
  checked.records = records;
  checked.chunk = std::move(buf);
  out = std::move(checked);
  return true;
}

// The end text read as a local time point, compared with the wall clock (both
// as wall-clock seconds of the local zone).
bool end_in_future(const std::string& end_text) {
  if (!isDateTime(end_text.c_str())) return false;
  time_t now = time(nullptr);
  struct tm tmv;
  to_local_time(now, tmv);
  return static_cast<long long>(now) + tmv.tm_gmtoff < strtime2timestamp(end_text.c_str());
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
    : fd(std::exchange(other.fd, -1)), records(std::exchange(other.records, 0)), chunk(std::move(other.chunk)) {}

CacheFile& CacheFile::operator=(CacheFile&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) ::close(fd);
    fd = std::exchange(other.fd, -1);
    records = std::exchange(other.records, 0);
    chunk = std::move(other.chunk);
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
  key += end_in_future(cfg->backtest_end_time) ? local_time_text(time(nullptr)) : cfg->backtest_end_time;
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
  struct Release {
    CacheFile& file;
    ~Release() { file = CacheFile(); }
  } release{file};
  const size_t records = file.records;
  char* const buf = file.chunk.get();
  ReplayRecord r;
  for (size_t done = 0; done < records;) {
    const size_t n = std::min(kCacheChunkRecords, records - done);
    const size_t bytes = n * kFileRecordSize;
    // Checked again: the checks ran on this descriptor, but a writer that
    // truncates the file in place could have changed it since.
    if (read_at(file.fd, buf, bytes, static_cast<off_t>(done * kFileRecordSize)) != static_cast<ssize_t>(bytes) ||
        !chunk_valid(buf, n))
      return ERR_BACKTEST_READ_CACHE;
    run.price_map.rebuild(buf, n);
    for (size_t i = 0; i < n; ++i) {
      record_from_file(buf + i * kFileRecordSize, r);
      if (int rc = replay_one(run, r, false)) return rc;
    }
    done += n;
  }
  return 0;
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
  if (!tmp_path_.empty()) ::unlink(tmp_path_.c_str());
  tmp_path_.clear();
  buffer_.clear();
}

InfoFileLock::~InfoFileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the record lock
}

bool InfoFileLock::acquire(const std::string& info_path) {
  Fd fd(::open(info_path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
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
