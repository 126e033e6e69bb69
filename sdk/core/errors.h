// SDK error codes, their texts, and the extended error message: one for
// each thread, and the reason a library thread gives for ending the run.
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

// The extended error message is the calling thread's own (the anchors'
// last-error-per-thread): a failure on one thread never changes or hides
// another's. A library thread's message stays on that thread; what the
// strategy must learn from one goes through the stop reason below.

// Clears the whole of this thread's message.
void zero_ext_errormsg_buf() noexcept;

// Stores `text` as this thread's message in UTF-8 (a GBK text is converted,
// anything else becomes empty), cut to at most 1023 bytes at a character
// boundary.
void set_ext_errormsg(const char* text) noexcept;

// Stores a text another party wrote (a server's or gRPC's status text, its
// secrets already cut out) as this thread's message, in UTF-8 as above,
// except that a text neither UTF-8 nor GBK keeps its readable part, every
// byte outside a character replaced by U+FFFD. Up to its first NUL byte.
void set_ext_errormsg_raw(const std::string& text) noexcept;

// This thread's message: its own buffer, valid while the thread lives.
const char* ext_errormsg() noexcept;

// The reason a library thread ends the run for (a terminal stop, a refused
// re-subscription): set, as set_ext_errormsg stores it, before that
// thread posts "stop"; kept for the process until the strategy's thread
// takes it into its own message, as it delivers "stop" or as kqi_run
// returns. A later reason replaces one not yet taken.
void set_stop_reason(const char* text) noexcept;

// Moves a kept stop reason into this thread's message. False, and the
// message unchanged, when none is kept.
bool take_stop_reason() noexcept;

}  // namespace kq
