// C entry points that change the configuration.
#include <cstring>

#include "core/config.h"
#include "core/errors.h"
#include "core/text.h"
#include "kqcsdk.h"

KQ_API int kqi_set_access_code(const char* code) {
  if (!code || std::strlen(code) != 7 || !kq::is_metadata_value(code)) return kq::ERR_INVALID_PARAMETER;
  try {
    kq::get_config()->access_code = code;
    return 0;
  } catch (...) {
    return kq::ERR_INVALID_PARAMETER;
  }
}
