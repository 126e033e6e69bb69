// C entry point of the CTP market-data settings.
#include "core/c_boundary.h"
#include "core/config.h"
#include "core/logging.h"
#include "kqcsdk.h"

KQ_API void kqi_set_ctp_md_info(const char* front_addresses, const char* user_name, const char* password) {
  KQ_LOCAL_C_ENTRY(KeepMessage, kq::kNoResult, [&] {
    kq::CConfig* cfg = kq::get_config();
    // A null argument keeps its earlier setting, while CTP is enabled whatever is passed.
    cfg->ctp_enabled = true;
    if (front_addresses) cfg->ctp_front_addresses = front_addresses;
    if (user_name) cfg->ctp_user_name = user_name;
    // The password stays here only until start_ctp wipes it after starting the fronts.
    if (password) cfg->ctp_password = password;
  });
}
