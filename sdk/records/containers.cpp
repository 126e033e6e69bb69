#include "records/containers.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "core/c_boundary.h"

namespace kq {

bool CDataSetImp::is_end() {
  return pos_ < 0 || static_cast<size_t>(pos_) >= rows_.size();
}

void CDataSetImp::next() {
  // Stops one past the last row: a reader looping on next() forever cannot
  // overflow the index.
  if (pos_ < 0 || static_cast<size_t>(pos_) < rows_.size()) ++pos_;
}

const std::string* CDataSetImp::current_value(const char* key) {
  if (is_end()) return nullptr;
  if (!key) return &empty_value_;
  Row& row = rows_[static_cast<size_t>(pos_)];
  try {
    // A missing column joins the row, empty (debug_string shows it).
    return &row[key];
  } KQ_CATCH_ALL {
    return &empty_value_;
  }
}

int CDataSetImp::get_integer(const char* key) {
  const std::string* v = current_value(key);
  if (!v) return 0;
  // A value past the int range gives the nearest end of it: its low 32
  // bits would read as a small, plausible number (4294967297 as 1).
  const long long n = std::strtoll(v->c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

long long CDataSetImp::get_long_integer(const char* key) {
  const std::string* v = current_value(key);
  return v ? std::strtoll(v->c_str(), nullptr, 10) : 0;
}

double CDataSetImp::get_real(const char* key) {
  const std::string* v = current_value(key);
  return v ? std::strtod(v->c_str(), nullptr) : 0.0;
}

const char* CDataSetImp::get_string(const char* key) {
  const std::string* v = current_value(key);
  return v ? v->c_str() : empty_value_.c_str();
}

void CDataSetImp::release() { delete this; }

const char* CDataSetImp::debug_string() {
  try {
    std::string text;
    for (const Row& row : rows_) {
      for (const auto& [name, value] : row) {
        text.append(name).append(": ").append(value).append(", ");
      }
      text.append("\r\n");
    }
    debug_text_.swap(text);
  } KQ_CATCH_ALL {
    debug_text_.clear();
  }
  return debug_text_.c_str();
}

}  // namespace kq
