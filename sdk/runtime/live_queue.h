// The carrier of live events between the network and timer threads that
// produce them and the strategy's thread that consumes them.
#pragma once

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <cstdint>
#include <list>

namespace kq {

// One event: a name ("data.api.Tick", "init", ...), a payload block and its
// length. The record owns the block until the consumer frees it with
// FreeBuffer(data, len).
struct CLiveMessage {
  char name[64];
  char* data;
  int32_t len;
};

// Unbounded: a slow strategy delays events, it never loses them.
class CLiveMessageQueue {
 public:
  int post_back(const CLiveMessage& m);
  int post_front(const CLiveMessage& m);
  // 0 with a record, or -1 when none arrived within one second.
  int pop_front(CLiveMessage& out);
  size_t size();

 private:
  boost::condition_variable_any cond_;
  boost::mutex lock_;
  std::list<CLiveMessage> list_;
};

CLiveMessageQueue* get_message_queue();

constexpr int kBlockSize = 1024;

// Payloads of up to 1024 bytes come from a pool of fixed blocks, larger ones
// from the heap; FreeBuffer needs the length the block was obtained with.
char* MallocBuffer(int n);
void FreeBuffer(void* p, int n);

// Copies the payload into a new block; the caller keeps what it passed.
void convert_single_message(const char* name, const void* data, int len, CLiveMessage& out);
int post_back_single_live_message(const char* name, const void* data, int len);
// For urgent events ("stop", "schedule"): taken before everything queued.
int post_front_single_live_message(const char* name, const void* data, int len);

void MySleep(unsigned long ms);
int64_t MyAtoi64(const char* text);

}  // namespace kq
