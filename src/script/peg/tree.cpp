// Building tree data from the node queue of a finished parse.
#include "script/peg/tree.hpp"

#include "core/text/unicode.hpp"

namespace korvane::peg {

TreeData build_tree(std::string_view source, const std::vector<QueuedNode>& queue,
                    const std::vector<QueuedNode>& node_store) {
  return *build_tree(source, queue, node_store, nullptr);
}

std::optional<TreeData> build_tree(std::string_view source, const std::vector<QueuedNode>& queue,
                                   const std::vector<QueuedNode>& node_store, bool (*interrupted)()) {
  TreeData tree;
  std::size_t until_poll = kEntriesPerInterruptPoll;
  tree.source = std::string(source);
  tree.nodes.reserve(queue.size());
  // Entries are written in order, one range at a time: the queue, and within it the
  // store ranges of shared entries, to be resumed after them. `open` holds the nodes
  // whose subtrees are still being written, with where they end in their range; those
  // of a range lie above its `open_floor`.
  struct Range {
    const QueuedNode* entries;
    std::size_t index;
    std::size_t last;
    std::size_t open_floor;
  };
  struct Open {
    std::size_t end;   // index just past the subtree in its range
    std::size_t node;  // index in the tree
  };
  std::vector<Range> ranges = {{queue.data(), 0, queue.size(), 0}};
  std::vector<Open> open;
  const auto close_down_to = [&](std::size_t floor, std::size_t index) {
    while (open.size() > floor && open.back().end <= index) {
      tree.nodes[open.back().node].next = tree.nodes.size();
      open.pop_back();
    }
  };
  // Nodes come in pre-order, so their starts never decrease: one pass over the text
  // gives every line and column.
  std::size_t scanned = 0;
  std::size_t line = 1;
  std::size_t column = 1;
  while (!ranges.empty()) {
    Range range = ranges.back();
    ranges.pop_back();
    bool entered_shared = false;
    while (range.index < range.last) {
      close_down_to(range.open_floor, range.index);
      if (--until_poll == 0) {
        if (interrupted != nullptr && interrupted()) return std::nullopt;
        until_poll = kEntriesPerInterruptPoll;
      }
      const QueuedNode& entry = range.entries[range.index++];
      if (entry.kind == QueuedKind::shared) {
        ranges.push_back(range);
        ranges.push_back({node_store.data(), entry.start, entry.end, open.size()});
        entered_shared = true;
        break;
      }
      // A dropped wrapper is stepped over: its children follow as its parent's.
      if (entry.kind == QueuedKind::dropped) continue;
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
      tree.nodes.push_back(NodeData{entry.start, entry.end, tree.nodes.size() + 1, line, column, entry.rule});
      if (entry.next > range.index) open.push_back({entry.next, tree.nodes.size() - 1});
    }
    if (!entered_shared) close_down_to(range.open_floor, range.last);
  }
  return tree;
}

}  // namespace korvane::peg
