// C entry points of the message bus.
#include "bus/bus_internal.h"
#include "bus/nats_bus.h"
#include "core/c_boundary.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/logging.h"
#include "kqcsdk.h"

// Setting the bus info turns the bus on. A null argument leaves that field's earlier value in the
// configuration.
KQ_API void kqi_set_bus_info(const char* server_addr, const char* user_name, const char* password) {
  KQ_LOCAL_C_ENTRY(KeepMessage, kq::kNoResult, [&] {
    kq::CConfig* cfg = kq::get_config();
    cfg->bus_enabled = true;
    if (server_addr) cfg->bus_server_addr = server_addr;
    if (user_name) cfg->bus_user_name = user_name;
    if (password) cfg->bus_password = password;
  });
}

KQ_API void kqi_set_bus_secure(int in_mode, const char* tlsca, const char* tlscert, const char* tlskey,
                               bool skip_verify) {
  KQ_LOCAL_C_ENTRY(KeepMessage, kq::kNoResult, [&] {
    // Without a CA file nothing changes, so the earlier security settings stay.
    if (!tlsca || !*tlsca) return;
    kq::CConfig* cfg = kq::get_config();
    cfg->bus_secure = true;
    cfg->bus_in_mode = in_mode;
    cfg->bus_tlsca = tlsca;
    cfg->bus_skip_verify = skip_verify;
    // A client certificate is used only when both cert and key are given. Otherwise
    // bus_client_cert is cleared, and any earlier pair stays stored.
    if (tlscert && *tlscert && tlskey && *tlskey) {
      cfg->bus_client_cert = true;
      cfg->bus_tlscert = tlscert;
      cfg->bus_tlskey = tlskey;
    } else {
      cfg->bus_client_cert = false;
    }
  });
}

KQ_API void kqi_add_bus_topic(const char* topic) {
  KQ_LOCAL_C_ENTRY(KeepMessage, kq::kNoResult, [&] {
    if (!topic) return;
    // A blank or control character would change the protocol line the
    // subscription is sent in; text that is not UTF-8 would make its events
    // unreadable.
    if (!kq::is_valid_bus_subject(topic, false)) {
      KQ_LOG_WARN("kqi_add_bus_topic: subject refused (empty, not UTF-8, blank or control character)");
      return;
    }
    // Topics accumulate, and a repeated topic is stored again.
    kq::get_config()->bus_topics.emplace_back(topic);
  });
}

KQ_API int kqi_send_msg_to_bus(const char* topic, const char* msg) {
  // Passes on send_msg_to_bus's result: 0 when published, -1 before the connection exists,
  // ERR_INVALID_PARAMETER for a bad topic or a message that is not UTF-8, and otherwise the NATS
  // status.
  return KQ_C_ENTRY(KeepMessage, kq::ERR_INVALID_PARAMETER, [&] { return kq::send_msg_to_bus(topic, msg); });
}
