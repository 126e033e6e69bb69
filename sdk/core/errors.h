// SDK error codes, their texts and the process-wide extended error message.
#pragma once

#include <string>

#include "kqerrors.h"

namespace kq {

// The codes of the public list (kqerrors.h) under internal names:
// ERR_INVALID_PARAMETER is KQ_ERR_INVALID_PARAMETER, and so on.
enum ErrorCode : int {
#define KQ_INTERNAL_ERROR_ENTRY(name, value, text) ERR_##name = value,
  KQ_ERROR_CODES(KQ_INTERNAL_ERROR_ENTRY)
#undef KQ_INTERNAL_ERROR_ENTRY
};

constexpr size_t kExtErrorMsgSize = 1024;

// The text of `code`; an empty text for a code outside the table. Never null.
const char* error_text(int code);

// Clears the whole extended error message.
void zero_ext_errormsg_buf();

// Stores `text` as UTF-8 (a GBK text is converted, anything else becomes
// empty), cut to 1023 bytes.
void set_ext_errormsg(const char* text) noexcept;

// Stores raw bytes (a server's status message) without re-encoding, cut to
// 1023 bytes.
void set_ext_errormsg_raw(const std::string& text);

const char* ext_errormsg();

}  // namespace kq
