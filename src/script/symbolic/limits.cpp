// The limit checks, read from the facts every node caches.
#include "script/symbolic/limits.hpp"

#include <fmt/format.h>

namespace korvane::symbolic {

Result<void> check_limits(const Node& node) {
  if (node.height() > kMaxDepth)
    return std::unexpected(KorvaneError::generic(fmt::format("Expression nests deeper than {} levels", kMaxDepth)));
  if (node.unfolded_size() > kMaxNodes)
    return std::unexpected(KorvaneError::generic(fmt::format("Expression grows beyond {} nodes", kMaxNodes)));
  return {};
}

Result<Node> within_limits(Node node) {
  KORVANE_CHECK(check_limits(node));
  return node;
}

}  // namespace korvane::symbolic
