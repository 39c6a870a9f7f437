// The bound on walks that recurse once per level of values held in values (vectors in
// vectors, the ends of a range): a fixed ceiling, and the thread's stack.
#pragma once

#include <cstddef>

#include "core/error.hpp"

namespace korvane::script {

inline constexpr std::size_t kMaxValueNesting = 10000;

// Fails with "Values nest deeper than 10000 levels" past the ceiling, and with "Values
// nest too deep for the thread's stack" when little of the stack is left.
Result<void> check_value_nesting(std::size_t depth);

}  // namespace korvane::script
