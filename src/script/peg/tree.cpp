// Building tree data from the node queue of a finished parse.
#include "script/peg/tree.hpp"

#include "core/unicode.hpp"

namespace korvane::peg {

TreeData build_tree(std::string_view source, const std::vector<QueuedNode>& queue) {
  // kept_before[q]: how many kept nodes precede queue entry q, i.e. its index in the tree.
  std::vector<std::size_t> kept_before(queue.size() + 1, 0);
  for (std::size_t q = 0; q < queue.size(); ++q) kept_before[q + 1] = kept_before[q] + (queue[q].dropped ? 0 : 1);

  TreeData tree;
  tree.source = std::string(source);
  tree.nodes.reserve(kept_before.back());
  // Nodes come in pre-order, so their starts never decrease: one pass over the text
  // gives every line and column.
  std::size_t scanned = 0;
  std::size_t line = 1;
  std::size_t column = 1;
  for (const QueuedNode& entry : queue) {
    if (entry.dropped) continue;
    while (scanned < entry.start) {
      if (source[scanned] == '\n') {
        ++line;
        column = 1;
        ++scanned;
      } else {
        unicode::next_code_point(source, scanned);
        ++column;
      }
    }
    tree.nodes.push_back(NodeData{entry.start, entry.end, kept_before[entry.next], line, column, entry.rule});
  }
  return tree;
}

}  // namespace korvane::peg
