#include "bus/nats_bus.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <nats/nats.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <google/protobuf/io/coded_stream.h>

#include "bus/bus_internal.h"
#include "core/address_text.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/fork_guard.h"
#include "core/logging.h"
#include "core/module_path.h"
#include "core/text.h"
#include "runtime/events.h"
#include "runtime/live_queue.h"
#include "runtime/msg_status.h"

namespace kq {

// The library's functions, in the order they are resolved. Only their types
// come from nats.h; the symbols themselves are never linked.
#define KQ_NATS_FUNCTIONS(X)              \
  X(natsMsg_Destroy)                      \
  X(natsMsg_GetSubject)                   \
  X(natsMsg_GetDataLength)                \
  X(natsMsg_GetData)                      \
  X(natsStatus_GetText)                   \
  X(natsConnection_Publish)               \
  X(natsOptions_Create)                   \
  X(natsOptions_SetURL)                   \
  X(natsOptions_SetSecure)                \
  X(natsOptions_LoadCATrustedCertificates) \
  X(natsOptions_SetCATrustedCertificates) \
  X(natsOptions_LoadCertificatesChain)    \
  X(natsOptions_SetCertificatesChain)     \
  X(natsOptions_SkipServerVerification)   \
  X(natsConnection_Connect)               \
  X(nats_GetLastError)                    \
  X(natsConnection_Subscribe)             \
  X(natsOptions_SetUserInfo)              \
  X(natsOptions_SetMaxReconnect)          \
  X(natsOptions_SetIOBufSize)             \
  X(natsOptions_SetClosedCB)              \
  X(natsOptions_SetDisconnectedCB)        \
  X(natsOptions_SetReconnectedCB)         \
  X(natsOptions_SetErrorHandler)          \
  X(natsOptions_Destroy)                  \
  X(natsConnection_GetLocalIPAndPort)     \
  X(natsConnection_GetConnectedUrl)

#define KQ_NATS_POINTER(name) decltype(&::name) P##name = nullptr;
KQ_NATS_FUNCTIONS(KQ_NATS_POINTER)
#undef KQ_NATS_POINTER

std::atomic<natsConnection*> g_nats_conn{nullptr};

namespace {

constexpr int kConnectAttempts = 10;
constexpr int kMaxReconnect = 10000000;
constexpr int kIOBufSize = 20971520;

std::atomic<unsigned> g_connect_wait_ms{3000};
std::atomic<bool> g_nats_loaded{false};
// The connection is never closed, so the library's threads outlive main();
// once exit has begun the handlers leave the logger and the queue alone.
std::atomic<bool> g_process_exiting{false};
void mark_exiting() { g_process_exiting.store(true); }

// A text of the NATS library's without a secret (the bus password, the
// credentials of the URL) and without the credentials of any URL it quotes.
std::string scrub(const char* text) {
  return redact_address(get_config()->without_secrets(text ? text : ""));
}

std::string last_error() {
  natsStatus st = NATS_OK;
  return scrub(Pnats_GetLastError(&st));
}

const char* status_text(natsStatus s) {
  const char* t = PnatsStatus_GetText ? PnatsStatus_GetText(s) : nullptr;
  return t ? t : "";
}

// A failed step of the set-up. kqi_connect reports every one as 1031 alone,
// so the text goes into the caller's extended message as well as the log.
// No password is in it: the URL is redacted and the library's texts scrubbed.
void setup_failed(const std::string& text) {
  KQ_LOG_ERROR(text);
  set_ext_errormsg(text.c_str());
}

void warn_if_unverified() {
  if (get_config()->bus_secure && get_config()->bus_skip_verify)
    KQ_LOG_WARN("bus connects without verifying the server certificate (skip_verify)");
}

}  // namespace

void set_bus_connect_wait_for_tests(unsigned ms) { g_connect_wait_ms.store(ms); }

bool is_valid_bus_subject(const char* subject, bool for_publish) {
  if (!subject || !*subject) return false;
  // A subject travels as the event's string field: text that is not UTF-8
  // would make the event unreadable.
  if (!is_wellformed_utf8(subject)) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(subject); *p; ++p)
    if (*p <= 0x20 || *p == 0x7f) return false;
  if (for_publish) {
    // A literal subject only: "*" and ">" tokens would be refused by the
    // server and cost the connection an error.
    std::string s = subject;
    size_t pos = 0;
    while (true) {
      size_t dot = s.find('.', pos);
      std::string token = s.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
      if (token == "*" || token == ">") return false;
      if (dot == std::string::npos) break;
      pos = dot + 1;
    }
  }
  return true;
}

int init_nats_module() {
  if (g_nats_loaded.load()) return 0;
  const std::string path = current_module_directory() + "/libnats.so";
  void* lib = dlopen(path.c_str(), RTLD_LAZY);
  if (!lib) {
    const char* err = dlerror();  // names the path and why it failed
    setup_failed("dlopen " + path + " fail: " + (err ? err : ""));
    return -1;
  }
  std::string missing;
#define KQ_NATS_RESOLVE(name)                                              \
  P##name = reinterpret_cast<decltype(P##name)>(dlsym(lib, #name));        \
  if (!P##name) {                                                          \
    KQ_LOG_ERROR("dlsym " #name " fail: missing in " << path);             \
    missing += missing.empty() ? #name : ", " #name;                       \
  }
  KQ_NATS_FUNCTIONS(KQ_NATS_RESOLVE)
#undef KQ_NATS_RESOLVE
  if (!missing.empty()) {  // nothing may call through a missing pointer
    set_ext_errormsg((path + " lacks " + missing).c_str());
    return -1;
  }
  g_nats_loaded.store(true);
  return 0;
}

namespace {

using google::protobuf::io::CodedOutputStream;

constexpr uint8_t kMsgTypeTag = (1 << 3) | 2;  // CustomizedMessage.msg_type, length-delimited
constexpr uint8_t kMsgBodyTag = (2 << 3) | 2;  // CustomizedMessage.msg_body

size_t string_field_size(size_t n) {
  return n == 0 ? 0 : 1 + CodedOutputStream::VarintSize32(static_cast<uint32_t>(n)) + n;
}

uint8_t* write_string_field(uint8_t* out, uint8_t tag, const char* text, size_t n) {
  if (n == 0) return out;  // proto3: an empty text is not written
  *out++ = tag;
  out = CodedOutputStream::WriteVarint32ToArray(static_cast<uint32_t>(n), out);
  std::memcpy(out, text, n);
  return out + n;
}

}  // namespace

MessageBlock* encode_bus_message(const char* subject, const char* body, int body_len) {
  const size_t type_len = subject ? std::strlen(subject) : 0;
  const size_t body_n = body && body_len > 0 ? static_cast<size_t>(body_len) : 0;
  const size_t total = string_field_size(type_len) + string_field_size(body_n);
  if (total > static_cast<size_t>(INT32_MAX)) return nullptr;
  MessageBlock* b = new_block(static_cast<int>(total));
  uint8_t* out = reinterpret_cast<uint8_t*>(b->payload());
  out = write_string_field(out, kMsgTypeTag, subject, type_len);
  write_string_field(out, kMsgBodyTag, body, body_n);
  set_block_name(b, event_row(Event::CustomizedMessage).name);
  return b;
}

// Library threads: copy, queue, return. The event's bytes are those of a
// serialized core.api.CustomizedMessage, written straight into the block
// (no message object, no intermediate copy of the body).
void nats_on_msg(natsConnection*, natsSubscription*, natsMsg* msg, void*) {
  if (!msg) return;
  if (g_process_exiting.load()) {
    PnatsMsg_Destroy(msg);
    return;
  }
  g_msg_status.count(Counter::BusMsg);
  try {
    MessageBlock* b = encode_bus_message(PnatsMsg_GetSubject(msg), PnatsMsg_GetData(msg), PnatsMsg_GetDataLength(msg));
    if (b) get_message_queue()->post_block(b, event_row(Event::CustomizedMessage).end == QueueEnd::Front);
  } catch (const std::exception& e) {
    KQ_LOG_ERROR("bus message dropped: " << e.what());
  }
  PnatsMsg_Destroy(msg);
}

namespace {

// The address of a socket's end (`peer` or its own) as text and port.
bool socket_address(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage a{};
  socklen_t n = sizeof a;
  auto* at_a = reinterpret_cast<sockaddr*>(&a);
  if ((peer ? ::getpeername(fd, at_a, &n) : ::getsockname(fd, at_a, &n)) != 0) return false;
  char text[INET6_ADDRSTRLEN] = {0};
  const void* at = nullptr;
  if (a.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
    at = &in->sin_addr;
    port = ntohs(in->sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto* in = reinterpret_cast<const sockaddr_in6*>(&a);
    at = &in->sin6_addr;
    port = ntohs(in->sin6_port);
  } else {
    return false;
  }
  if (!inet_ntop(a.ss_family, at, text, sizeof text)) return false;
  ip = text;
  return true;
}

// The NATS client opens its socket itself and leaves it open across exec:
// a program the strategy execs would hold the strategy's bus connection
// open after the strategy is gone. After each connection its socket is
// found by the local address and port the client reports and by the
// server's port (a port of this machine may be shared by connections to
// other servers), and marked close-on-exec.
void close_bus_socket_on_exec(natsConnection* conn) {
  char* local_ip = nullptr;
  int local_port = 0;
  if (!conn || PnatsConnection_GetLocalIPAndPort(conn, &local_ip, &local_port) != NATS_OK || !local_ip) return;
  const std::string want_ip = local_ip;
  std::free(local_ip);
  char url[256] = {0};
  if (PnatsConnection_GetConnectedUrl(conn, url, sizeof url) != NATS_OK) return;
  const char* colon = std::strrchr(url, ':');
  const int server_port = colon ? std::atoi(colon + 1) : -1;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  while (const dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd == ::dirfd(dir)) continue;
    struct stat st;
    if (::fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    std::string ip;
    int port = 0;
    if (!socket_address(static_cast<int>(fd), false, ip, port) || port != local_port || ip != want_ip) continue;
    if (!socket_address(static_cast<int>(fd), true, ip, port) || port != server_port) continue;
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(dir);
}

}  // namespace

void nats_on_close(natsConnection*, void*) {
  if (!g_process_exiting.load()) KQ_LOG_ERROR("bus is close!");
}

void nats_on_disconnected(natsConnection*, void*) {
  if (!g_process_exiting.load()) KQ_LOG_ERROR("bus is disconnected!");
}

void nats_on_reconnected(natsConnection* conn, void*) {
  if (g_process_exiting.load()) return;
  close_bus_socket_on_exec(conn);
  KQ_LOG_INFO("bus is reconnected!");
  warn_if_unverified();
}

void nats_on_error(natsConnection*, natsSubscription*, natsStatus err, void*) {
  if (g_process_exiting.load()) return;
  KQ_LOG_ERROR("bus error: " << static_cast<int>(err) << ", " << status_text(err));
}

namespace {

// Step 3 of the set-up: the TLS options. False after a failure, told by
// setup_failed.
bool apply_tls(natsOptions* opts, const CConfig& cfg) {
  KQ_LOG_INFO("connect bus use tls, server_verify: " << (cfg.bus_client_cert ? 1 : 0)
                                                     << ", skip_verify: " << (cfg.bus_skip_verify ? 1 : 0)
                                                     << ", inmode: " << cfg.bus_in_mode);
  if (PnatsOptions_SetSecure(opts, true) != NATS_OK) {
    setup_failed("SetSecure fail: " + last_error());
    return false;
  }
  if (cfg.bus_in_mode != 0) {
    if (PnatsOptions_SetCATrustedCertificates(opts, cfg.bus_tlsca.c_str()) != NATS_OK) {
      setup_failed("SetCATrustedCertificates fail: " + last_error());
      return false;
    }
    if (cfg.bus_client_cert &&
        PnatsOptions_SetCertificatesChain(opts, cfg.bus_tlscert.c_str(), cfg.bus_tlskey.c_str()) != NATS_OK) {
      setup_failed("SetCertificatesChain fail: " + last_error());
      return false;
    }
  } else {
    if (PnatsOptions_LoadCATrustedCertificates(opts, cfg.bus_tlsca.c_str()) != NATS_OK) {
      setup_failed("LoadCATrustedCertificates " + cfg.bus_tlsca + " fail: " + last_error());
      return false;
    }
    if (cfg.bus_client_cert &&
        PnatsOptions_LoadCertificatesChain(opts, cfg.bus_tlscert.c_str(), cfg.bus_tlskey.c_str()) != NATS_OK) {
      setup_failed("LoadCertificatesChain " + cfg.bus_tlscert + ", " + cfg.bus_tlskey + " fail: " + last_error());
      return false;
    }
  }
  if (cfg.bus_skip_verify && PnatsOptions_SkipServerVerification(opts, true) != NATS_OK) {
    setup_failed("SkipServerVerification fail: " + last_error());
    return false;
  }
  return true;
}

}  // namespace

int nats_init() {
  own_session();
  if (init_nats_module() != 0) {
    KQ_LOG_ERROR("init_nats_module fail.");
    return -1;
  }
  const CConfig& cfg = *get_config();
  const std::string shown_url = redact_address(cfg.bus_server_addr);
  natsOptions* opts = nullptr;
  if (PnatsOptions_Create(&opts) != NATS_OK || !opts) {
    setup_failed("natsOptions_Create fail: " + last_error());
    return -1;
  }
  // The connection keeps a copy of the options, so ours go on every path.
  struct OptionsGuard {
    natsOptions* p;
    ~OptionsGuard() { PnatsOptions_Destroy(p); }
  } guard{opts};
  PnatsOptions_SetURL(opts, cfg.bus_server_addr.c_str());
  if (!cfg.bus_user_name.empty() || !cfg.bus_password.empty())
    PnatsOptions_SetUserInfo(opts, cfg.bus_user_name.c_str(), cfg.bus_password.c_str());
  if (cfg.bus_secure && !apply_tls(opts, cfg)) return -1;
  PnatsOptions_SetMaxReconnect(opts, kMaxReconnect);
  PnatsOptions_SetIOBufSize(opts, kIOBufSize);
  PnatsOptions_SetClosedCB(opts, nats_on_close, nullptr);
  PnatsOptions_SetDisconnectedCB(opts, nats_on_disconnected, nullptr);
  PnatsOptions_SetReconnectedCB(opts, nats_on_reconnected, nullptr);
  PnatsOptions_SetErrorHandler(opts, nats_on_error, nullptr);

  natsConnection* conn = nullptr;
  std::string failure;
  for (int attempt = 0;; ++attempt) {
    if (attempt == kConnectAttempts) {
      set_ext_errormsg(failure.c_str());  // the last attempt's, logged with the others
      return -1;
    }
    warn_if_unverified();
    natsStatus st = PnatsConnection_Connect(&conn, opts);
    if (st == NATS_OK && conn) break;
    conn = nullptr;
    failure = "connect to bus fail: " + std::to_string(static_cast<int>(st)) + ", " + shown_url + ", " + last_error();
    KQ_LOG_ERROR(failure);
    MySleep(g_connect_wait_ms.load());
  }
  close_bus_socket_on_exec(conn);
  g_nats_conn.store(conn);
  static std::once_flag exit_guard;  // registered after the queue exists: runs before it goes
  std::call_once(exit_guard, [] {
    get_message_queue();
    std::atexit(mark_exiting);
  });

  for (const std::string& topic : cfg.bus_topics) {
    natsSubscription* sub = nullptr;  // kept by the connection; never closed
    natsStatus st = PnatsConnection_Subscribe(&sub, conn, topic.c_str(), nats_on_msg, nullptr);
    if (st != NATS_OK) {
      setup_failed("subscribe to bus fail: " + std::to_string(static_cast<int>(st)) + ", " + topic);
      return -1;
    }
  }
  return 0;
}

int send_msg_to_bus(const char* topic, const char* msg) {
  natsConnection* conn = g_nats_conn.load();
  if (!conn) {
    KQ_LOG_ERROR("send_msg_to_bus error: bus connection is not init.");
    return -1;
  }
  if (!topic || !msg || !is_valid_bus_subject(topic, true)) return ERR_INVALID_PARAMETER;
  // Subscribers receive the body as a string field, which no protobuf
  // reader parses when it is not UTF-8 (a GBK text, say).
  if (!is_wellformed_utf8(msg)) return ERR_INVALID_PARAMETER;
  natsStatus st = PnatsConnection_Publish(conn, topic, msg, static_cast<int>(std::strlen(msg)));
  if (st == NATS_OK) return 0;
  KQ_LOG_ERROR("send_msg_to_bus error: " << static_cast<int>(st) << ", " << status_text(st));
  return static_cast<int>(st);
}

}  // namespace kq
