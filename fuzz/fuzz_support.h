// What the fuzz targets share: a quiet logger (the targets exercise parsing,
// not the log file) and the live queue emptied after every input.
#pragma once

#include <cstddef>
#include <cstdint>

#include <google/protobuf/stubs/logging.h>

#include "core/logging.h"
#include "runtime/live_queue.h"

namespace kqfuzz {

// Also protobuf's own complaints (invalid UTF-8 in a string field is logged
// on every parse of such input).
inline void quiet_logger() {
  kq::set_log_threshold(kq::LogLevel::Off);
  google::protobuf::SetLogHandler(nullptr);
}

// Takes every queued event, hands it to `each` (may be null) and frees it.
template <class Fn>
void drain_queue(Fn each) {
  kq::CLiveMessageQueue* q = kq::get_message_queue();
  while (q->size() > 0) {
    kq::CLiveMessage m;
    if (q->pop_front(m) != 0) break;
    each(m);
    kq::FreeBuffer(m.data, m.len);
  }
}

}  // namespace kqfuzz
