/*
 * Implements the checks declared in the header. Text is tested with the UTF-8 validator that
 * protobuf's serialiser uses. A refused number is named in the extended error message, and then
 * ERR_INVALID_PARAMETER is returned.
 */
#include "trade/request_checks.h"

#include <google/protobuf/stubs/common.h>

#include <climits>
#include <cmath>
#include <cstdio>

#include "core/errors.h"

namespace kq {

bool is_request_text(std::string_view text) noexcept {
  // The validator takes an int length, so a view longer than INT_MAX is refused before the cast
  // could wrap it.
  if (text.size() > static_cast<size_t>(INT_MAX)) return false;  // no message holds it
  // protobuf's own test, the one its serialiser applies.
  return google::protobuf::internal::IsStructurallyValidUTF8(text.data(), static_cast<int>(text.size()));
}

// A null pointer passes, because an unset field carries no text.
bool is_request_text(const char* text) noexcept { return !text || is_request_text(std::string_view(text)); }

int check_request_texts(std::initializer_list<const char*> texts) noexcept {
  for (const char* t : texts)
    if (!is_request_text(t)) return ERR_INVALID_PARAMETER;
  return 0;
}

int refuse_request_number(const std::string& message, const char* field, int item, double value,
                          NumberRule rule) noexcept {
  // 32 bytes hold any %g rendering of a double, including "inf" and "-inf".
  char number[32];
  if (std::isnan(value))
    std::snprintf(number, sizeof number, "NaN");  // printf would give "nan" or "-nan" by its sign bit
  else
    std::snprintf(number, sizeof number, "%g", value);
  char text[256];
  const char* want = rule == NumberRule::kQuantity ? "a finite number, 0 or more" : "a finite number";
  // Batch items count from 1, so item 0 selects the shorter message that names no item.
  if (item > 0)
    std::snprintf(text, sizeof text, "%s.%s of item %d of the request is %s: it must be %s", message.c_str(), field,
                  item, number, want);
  else
    std::snprintf(text, sizeof text, "%s.%s is %s: it must be %s", message.c_str(), field, number, want);
  set_ext_errormsg(text);
  return ERR_INVALID_PARAMETER;
}

}  // namespace kq
