#include "core/errors.h"

#include <cstring>
#include <map>
#include <mutex>

#include "core/c_boundary.h"
#include "core/text.h"
#include "kqcsdk.h"

namespace kq {

namespace {

// Zero-initialized, so reading it never runs a constructor on any thread.
thread_local char t_message[kExtErrorMsgSize];

// Written by a library thread, taken by the strategy's. Never freed: a
// network thread may still end the run while static destructors run.
struct StopReason {
  std::mutex lock;
  bool kept = false;
  char text[kExtErrorMsgSize] = {};
};
StopReason& stop_reason() {
  static auto* r = new StopReason;
  return *r;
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

// The whole buffer cleared, then the longest head of the UTF-8 `data` that
// fits in 1023 bytes without splitting a character: always terminated, and
// a text that was UTF-8 stays UTF-8.
void store(char (&buffer)[kExtErrorMsgSize], const char* data, size_t len) noexcept {
  len = utf8_head_length(data, len, kExtErrorMsgSize - 1);
  std::memset(buffer, 0, kExtErrorMsgSize);
  if (len > 0) std::memcpy(buffer, data, len);
}

// `text` as UTF-8 (a GBK text converted, anything else empty) into `buffer`.
void store_text(char (&buffer)[kExtErrorMsgSize], const char* text) noexcept {
  if (!text) {
    store(buffer, "", 0);
  } else if (is_utf8(text)) {
    store(buffer, text, std::strlen(text));
  } else if (is_gbk(text)) {
    const std::string utf8 = gbk_to_utf8(text);  // empty when the conversion cannot finish
    store(buffer, utf8.data(), utf8.size());
  } else {
    store(buffer, "", 0);
  }
}

// A text of another party's (a server's status text) as UTF-8: converted
// like the library's own texts, except that one neither UTF-8 nor GBK keeps
// its readable part, each byte that belongs to no character replaced by
// U+FFFD. Dropping it whole would hide the one explanation the caller has
// of a refusal for a single stray byte. The message is a C string, so the
// text ends at a NUL byte.
void store_foreign_text(char (&buffer)[kExtErrorMsgSize], const std::string& text) noexcept {
  try {
    const char* c = text.c_str();
    if (is_utf8(c) || is_gbk(c)) {
      store_text(buffer, c);
      if (buffer[0] != '\0' || *c == '\0') return;
    }
    const std::string readable = utf8_with_replacements(c);
    store(buffer, readable.data(), readable.size());
  } catch (const std::exception&) {  // out of memory: no message rather than a torn one
    store(buffer, "", 0);
  }
}

}  // namespace

const char* error_text(int code) {
  const auto& table = code_table();
  auto it = table.find(code);
  return it == table.end() ? "" : it->second;
}

void zero_ext_errormsg_buf() noexcept { std::memset(t_message, 0, kExtErrorMsgSize); }

void set_ext_errormsg(const char* text) noexcept { store_text(t_message, text); }

void set_ext_errormsg_raw(const std::string& text) noexcept { store_foreign_text(t_message, text); }

const char* ext_errormsg() noexcept { return t_message; }

void set_stop_reason(const char* text) noexcept {
  StopReason& r = stop_reason();
  std::lock_guard<std::mutex> guard(r.lock);
  store_text(r.text, text);
  r.kept = true;
}

bool take_stop_reason() noexcept {
  StopReason& r = stop_reason();
  std::lock_guard<std::mutex> guard(r.lock);
  if (!r.kept) return false;
  std::memcpy(t_message, r.text, kExtErrorMsgSize);
  r.kept = false;
  return true;
}

}  // namespace kq

KQ_API const char* kqi_strerror(int code) {
  return KQ_LOCAL_C_ENTRY(KeepMessage, "", [&] { return kq::error_text(code); });
}

KQ_API const char* kqi_get_ext_errormsg() {
  return KQ_LOCAL_C_ENTRY(KeepMessage, "", [] { return kq::ext_errormsg(); });
}
