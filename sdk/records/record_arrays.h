// Arrays of C records filled from the repeated records of a reply: one
// builder for every element type that has RecordTraits.
#pragma once

#include <exception>

#include "records/containers.h"
#include "records/converters.h"

namespace kq {

// Frees what `count` converted records own, when their type owns anything.
inline void release_records(void (*release)(void*, int), void* records, int count) noexcept {
  if (release) release(records, count);
}

// Replaces the array's elements by one converted record per message, in
// order, and installs the element type's release hook. Returns 0, or the
// failed conversion's code (kRecordConvertFailed when memory ran out) with
// the array left empty and whatever was converted before released.
template <class T, class Traits, class Msgs>
int fill_record_array(CDataArrayImp<T>& array, const Msgs& msgs) noexcept {
  try {
    array.allocate(msgs.size());
  } catch (const std::exception&) {
    return kRecordConvertFailed;
  }
  for (int i = 0; i < msgs.size(); ++i) {
    int rc = Traits::convert(msgs.Get(i), array.data_[i]);
    if (rc != 0) {
      release_records(Traits::release, array.data_, i);
      array.allocate(0);  // frees; allocates nothing
      return rc;
    }
  }
  array.hook_ = Traits::release;
  return 0;
}

}  // namespace kq
