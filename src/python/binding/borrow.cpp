// Borrow flags.
#include "python/binding/borrow.hpp"

#include "python/binding/errors.hpp"

namespace korvane::python {

// Succeeds only from the free state 0; any reader count or a held writer makes the exchange fail,
// so the call returns false at once instead of waiting.
bool BorrowFlag::try_exclusive() {
  std::int32_t expected = 0;
  return state_.compare_exchange_strong(expected, kExclusive, std::memory_order_acquire);
}

bool SharedBorrow::refuse() {
  raise(PyExc_RuntimeError, "Already mutably borrowed");
  return false;
}

bool ExclusiveBorrow::take(BorrowFlag& flag) {
  if (!flag.try_exclusive()) {
    raise(PyExc_RuntimeError, "Already borrowed");
    return false;
  }
  flag_ = &flag;
  return true;
}

}  // namespace korvane::python
