// The walk of two sorted sequences side by side: the merge under unit products (entries
// sorted by symbol) and under anything else kept as a sorted list of keys (the ids an
// uncertainty depends on). It sits at the bottom of the core with the text helpers.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace korvane {

namespace detail {
// Calls a merge visitor; one that returns nothing always lets the walk go on.
template <class Visitor, class... Items>
bool visit_merged(Visitor& visitor, const Items&... items) {
  if constexpr (std::is_void_v<std::invoke_result_t<Visitor&, const Items&...>>) {
    visitor(items...);
    return true;
  } else {
    return visitor(items...);
  }
}
}  // namespace detail

// Visits `a` and `b` (each sorted by `order`, a three-way comparison of an element of
// `a` with one of `b`: negative, zero or positive) in merged order: `only_left(x)` for
// an element only `a` holds, `only_right(y)` for one only `b` holds, `both(x, y)` for
// elements that compare equal. A visitor returning false stops the walk, and so does
// `merge_sorted`, returning false; true when every element was visited. A visitor may
// also return nothing, and then never stops the walk.
template <class A, class B, class Order, class OnlyLeft, class OnlyRight, class Both>
bool merge_sorted(const A& a, const B& b, Order&& order, OnlyLeft&& only_left, OnlyRight&& only_right, Both&& both) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const int compared = order(a[i], b[j]);
    if (compared < 0) {
      if (!detail::visit_merged(only_left, a[i++])) return false;
    } else if (compared > 0) {
      if (!detail::visit_merged(only_right, b[j++])) return false;
    } else {
      if (!detail::visit_merged(both, a[i], b[j])) return false;
      ++i;
      ++j;
    }
  }
  for (; i < a.size(); ++i)
    if (!detail::visit_merged(only_left, a[i])) return false;
  for (; j < b.size(); ++j)
    if (!detail::visit_merged(only_right, b[j])) return false;
  return true;
}

}  // namespace korvane
