// GBK (GB2312 code page) and UTF-8 conversions and well-formedness tests.
#pragma once

#include <string>

namespace kq {

// Characters the target cannot express are dropped; an empty text on failure.
std::string gbk_to_utf8(const char* text);
std::string utf8_to_gbk(const char* text);

bool is_gbk(const char* text);
bool is_utf8(const char* text);

}  // namespace kq
