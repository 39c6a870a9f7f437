// The limit checks, read from the facts every node caches.
#include "script/symbolic/limits.hpp"

#include <fmt/format.h>

namespace korvane::symbolic {

// The message reads its number from kMaxDepth, so changing the limit changes the text that
// is_limit_error compares against.
KorvaneError depth_limit_error() {
  return KorvaneError::generic(fmt::format("Expression nests deeper than {} levels", kMaxDepth));
}

KorvaneError size_limit_error() {
  return KorvaneError::generic(fmt::format("Expression grows beyond {} nodes", kMaxNodes));
}

KorvaneError stack_limit_error() { return KorvaneError::generic("Expression nests too deep for the thread's stack"); }

// Builds fresh copies of the three errors and tests `error` against each with KorvaneError's
// equality, so an error counts as a limit error only when it equals one of them.
bool is_limit_error(const KorvaneError& error) {
  return error == depth_limit_error() || error == size_limit_error() || error == stack_limit_error();
}

Result<void> check_limits(const Node& node) {
  // Depth is tested first, so a tree past both limits reports the depth error.
  if (node.height() > kMaxDepth) return std::unexpected(depth_limit_error());
  if (node.unfolded_size() > kMaxNodes) return std::unexpected(size_limit_error());
  return {};
}

Result<Node> within_limits(Node node) {
  // KORVANE_CHECK returns the limit error early; otherwise the node is handed back unchanged.
  KORVANE_CHECK(check_limits(node));
  return node;
}

}  // namespace korvane::symbolic
