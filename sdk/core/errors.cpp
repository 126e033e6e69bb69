#include "core/errors.h"

#include <cstring>
#include <map>
#include <mutex>

#include "core/c_boundary.h"
#include "core/text.h"
#include "kqcsdk.h"

namespace kq {

namespace {

// The one process-wide message, written by the strategy's thread and by
// network threads (a terminal stop, a lost connection). Writers take the
// lock; a reader gets a copy taken under it, so a text is never torn. Never
// freed: it must outlive every static destructor that could log.
struct ExtMessage {
  std::mutex lock;
  char text[kExtErrorMsgSize] = {};
};
ExtMessage& ext_message() {
  static auto* m = new ExtMessage;
  return *m;
}

const std::map<int, const char*>& code_table() {
  // Filled exactly once even if the first calls race; never freed, because
  // MQTT threads still look codes up while static destructors run at exit.
  static const auto* table = new std::map<int, const char*>{
#define KQ_ERROR_TEXT_ENTRY(name, value, text) {value, text},
      KQ_ERROR_CODES(KQ_ERROR_TEXT_ENTRY)
#undef KQ_ERROR_TEXT_ENTRY
  };
  return *table;
}

void store(const char* data, size_t len) {
  ExtMessage& m = ext_message();
  if (len > kExtErrorMsgSize - 1) len = kExtErrorMsgSize - 1;
  std::lock_guard<std::mutex> guard(m.lock);
  std::memset(m.text, 0, kExtErrorMsgSize);
  std::memcpy(m.text, data, len);
}

}  // namespace

const char* error_text(int code) {
  const auto& table = code_table();
  auto it = table.find(code);
  return it == table.end() ? "" : it->second;
}

void zero_ext_errormsg_buf() {
  ExtMessage& m = ext_message();
  std::lock_guard<std::mutex> guard(m.lock);
  std::memset(m.text, 0, kExtErrorMsgSize);
}

void set_ext_errormsg(const char* text) noexcept {
  if (!text) {
    zero_ext_errormsg_buf();
    return;
  }
  if (is_utf8(text)) {
    store(text, std::strlen(text));
  } else if (is_gbk(text)) {
    const std::string utf8 = gbk_to_utf8(text);  // empty when the conversion cannot finish
    store(utf8.data(), utf8.size());
  } else {
    store("", 0);
  }
}

void set_ext_errormsg_raw(const std::string& text) { store(text.data(), text.size()); }

const char* ext_errormsg() {
  // The caller's own copy: valid until this thread asks again, never changed
  // by another thread's failure meanwhile.
  thread_local char copy[kExtErrorMsgSize];
  ExtMessage& m = ext_message();
  std::lock_guard<std::mutex> guard(m.lock);
  std::memcpy(copy, m.text, kExtErrorMsgSize);
  return copy;
}

}  // namespace kq

KQ_API const char* kqi_strerror(int code) {
  return KQ_C_ENTRY(KeepMessage, "", [&] { return kq::error_text(code); });
}

KQ_API const char* kqi_get_ext_errormsg() {
  return KQ_C_ENTRY(KeepMessage, "", [] { return kq::ext_errormsg(); });
}
