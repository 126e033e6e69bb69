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
// A file is replayed only after checks: its trailer, its length, every
// record's kind, the terminators of its texts and the range of its times. A file that fails them is
// not replayed; the run loads from the service and records it again. A
// recording is written under a temporary name and renamed when complete, and
// no cache file is opened through a symbolic link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "backtest/replay_record.h"

namespace kq {

struct BacktestRun;

constexpr const char* kCacheDir = "./kqcache/";
constexpr int32_t kTrailerMagic1 = 74872;
constexpr int32_t kTrailerMagic2 = 900;
constexpr size_t kTrailerSize = 16;
// Records per read of a file replay (about 30 MB).
constexpr size_t kCacheChunkRecords = 50000;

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
  std::unique_ptr<char[]> chunk;  // one chunk of records, for the check and the replay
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

// True when the run's file is a complete recording that passes the checks.
bool is_in_cache(BacktestRun& run);
// Replays the run's file: 0, 1302 when it cannot be read (or changed under
// the replay), 1018 when the clock fails on a data record, or the code that
// stopped the replay.
int play_file(BacktestRun& run);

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
