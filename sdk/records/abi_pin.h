// The two checks that pin a C record's layout, shared by the files that pin
// them (abi_check.cpp, fund_abi_check.cpp): a change of size, alignment or
// member offset stops the build and names the record and the member.
#pragma once

#include <cstddef>

#define KQ_SIZE(type, size, align)                              \
  static_assert(sizeof(type) == (size), #type " changed size"); \
  static_assert(alignof(type) == (align), #type " changed alignment")
#define KQ_AT(type, member, offset) static_assert(offsetof(type, member) == (offset), #type "::" #member " moved")
