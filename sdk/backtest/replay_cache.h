// The replay cache: a backtest records the records it replays from the
// history service into "./kqcache/<md5 of its inputs>", and a later backtest
// with the same subscriptions, window and adjustment replays the file
// instead of downloading.
//
// File: fixed 604-byte records (the kind byte, the BackTestTick or Bar,
// zeros), then a 16-byte trailer of four little-endian int32 (74872, 900,
// 1 when the subscriptions changed during the recording else 0, 0) that only
// a complete recording has. Beside it "<name>.inf", a text describing the
// inputs, which is also the lock file of a recording.
//
// A file is replayed in one pass: its kind, length and trailer are checked
// first, then every record a little ahead of its replay (also where that
// reaches into the next chunk): its kind, the terminators of its texts, the
// range of its times, prices that are finite numbers and times that do not
// go back within a symbol. A file that fails is refused from the failing
// record on: the run loads the data again from the service, skipping what
// the file replayed, and records the whole anew (a record found out of
// order only after a later record of its symbol was replayed ends the run
// with 1302: the strategy has had them out of order). A recording is
// written under a temporary name and renamed when complete, and no cache
// file is opened through a symbolic link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "backtest/replay_record.h"

namespace kq {

struct BacktestRun;
class CacheWriter;

constexpr const char* kCacheDir = "./kqcache/";
constexpr int32_t kTrailerMagic1 = 74872;
constexpr int32_t kTrailerMagic2 = 900;
constexpr size_t kTrailerSize = 16;
// Records per read of a file replay (about 30 MB).
constexpr size_t kCacheChunkRecords = 50000;
// How many records the checks of a file replay run ahead of it, into the
// next chunk as well: the replay buffer holds a chunk and that many more.
constexpr size_t kCacheCheckAhead = 2048;
constexpr size_t kCacheBufferRecords = kCacheChunkRecords + kCacheCheckAhead;
// play_file found a chunk damaged; run.resume says what it replayed.
constexpr int kCacheDamaged = -1001;

// An open cache file that passed the checks, kept by the run from
// is_in_cache to play_file: its records are replayed from the same
// descriptor, so a file renamed into place meanwhile is not mixed in.
struct CacheFile {
  CacheFile() = default;
  ~CacheFile();
  CacheFile(CacheFile&& other) noexcept;
  CacheFile& operator=(CacheFile&& other) noexcept;
  int fd = -1;
  size_t records = 0;
};

// Creates the cache directory when missing and names the run's file.
void create_cache_file_name(BacktestRun& run);
// The key text that names the file (its MD5 is the file name).
std::string make_cache_key(const BacktestRun& run);
std::string make_cache_info(const BacktestRun& run);
std::string make_symbol_list_info(const BacktestRun& run);
// Writes the info file unless something exists at `path`; false when it
// cannot be created.
bool create_empty_file(const BacktestRun& run, const std::string& path);

// True when the run's file is a complete recording (kind, length, trailer);
// it is kept open for play_file.
bool is_in_cache(BacktestRun& run);
// Replays the run's file, checking the records ahead of the replay: 0, 1302
// when it cannot be opened (or records turn out of order after the replay
// passed them), kCacheDamaged when a record fails its checks (the file
// stays open for copy_replayed_records), 1018 when the clock fails on a
// data record, or the code that stopped the replay.
int play_file(BacktestRun& run);
// Writes the records play_file replayed before it found the file damaged;
// false when they cannot be read back as they were.
bool copy_replayed_records(BacktestRun& run, CacheWriter& writer);
// Test hook: records per chunk of a file replay (0: the default).
void set_cache_chunk_records_for_tests(size_t records);

// A recording in progress: records are written to a temporary file that
// becomes the cache file only when complete() is called.
class CacheWriter {
 public:
  CacheWriter() = default;
  ~CacheWriter();
  CacheWriter(const CacheWriter&) = delete;
  CacheWriter& operator=(const CacheWriter&) = delete;

  bool open(const std::string& final_path);
  void write(const ReplayRecord& r);
  // One record already in the file form.
  void write_raw(const char* file_record);
  // Appends the trailer, flushes and renames the file into place.
  bool complete(bool subscriptions_changed);
  // Drops the temporary file.
  void abort();

 private:
  bool flush();
  int fd_ = -1;
  bool failed_ = false;
  std::string tmp_path_;
  std::string final_path_;
  std::string buffer_;
};

// The non-blocking exclusive lock of a recording, held on the info file.
class InfoFileLock {
 public:
  ~InfoFileLock();
  // False when the file cannot be opened (or is a symbolic link) or another
  // process holds the lock.
  bool acquire(const std::string& info_path);

 private:
  int fd_ = -1;
};

}  // namespace kq
