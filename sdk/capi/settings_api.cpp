// C entry points that change the configuration.
#include <cstring>

#include "core/c_boundary.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/text.h"
#include "kqcsdk.h"

KQ_API int kqi_set_access_code(const char* code) {
  return KQ_C_ENTRY(KeepMessage, kq::ERR_INVALID_PARAMETER, [&] {
    // Only a seven-character value that is_metadata_value accepts is stored, because set_sysinfo
    // sends it as the x-code header; null or anything else gives 1027.
    if (!code || std::strlen(code) != 7 || !kq::is_metadata_value(code))
      return static_cast<int>(kq::ERR_INVALID_PARAMETER);
    kq::get_config()->access_code = code;
    return 0;
  });
}
