// GBK (GB2312 code page) and UTF-8 conversions and well-formedness tests.
#pragma once

#include <string>
#include <string_view>

namespace kq {

// Characters the target cannot express are dropped; an empty text on failure.
std::string gbk_to_utf8(const char* text);
std::string utf8_to_gbk(const char* text);

bool is_gbk(const char* text);
bool is_utf8(const char* text);

// True when `text` is well-formed UTF-8: no overlong form, surrogate or code
// point above U+10FFFF. What a protobuf reader accepts in a string field;
// is_utf8 lets all three through.
bool is_wellformed_utf8(std::string_view text);

// `text` with each byte that does not belong to a well-formed UTF-8 sequence
// replaced by U+FFFD: for a text of another party's that is neither UTF-8
// nor GBK, of which the readable part is still worth showing.
std::string utf8_with_replacements(std::string_view text);

// A text another party wrote (a server's answer, a CTP front's message) as
// UTF-8: well-formed UTF-8 as it is, GBK converted, anything else with its
// readable part kept and each stray byte replaced by U+FFFD. Dropping such a
// text whole would hide the one explanation the reader has of a refusal.
std::string readable_utf8(const std::string& text);

// The length of the longest head of `text` (`size` bytes of UTF-8) that has
// at most `max_bytes` bytes and does not end inside a character.
size_t utf8_head_length(const char* text, size_t size, size_t max_bytes);

// True when `text` can be an MQTT topic or topic level as brokers check it:
// well-formed UTF-8 (no overlong form, surrogate or code point above
// U+10FFFF), no control character (U+0000-U+001F, U+007F-U+009F) and no
// non-character (U+FDD0-U+FDEF, U+xxFFFE, U+xxFFFF). A broker that meets
// anything else drops the connection, and Paho refuses the subscription;
// either way retrying never helps. is_utf8 is the looser test of the C API.
bool is_mqtt_utf8(std::string_view text);

// True when `text` can be sent as the value of a (non-binary) gRPC request
// header: printable ASCII only (0x20-0x7E). gRPC aborts the process on any
// other byte, after printing the whole header to stderr.
bool is_metadata_value(std::string_view text);

}  // namespace kq
