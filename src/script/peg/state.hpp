// The state of one PEG parse: input position, the queue of parse nodes, the lookahead
// and atomicity context, the attempt record that failure messages are built from, the
// memo of rules read once per position, and the guards that refuse excessive nesting
// before the stack runs out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace korvane::peg {

// A grammar's rules are numbered from 0; the order is the order of failure lists.
using RuleId = std::uint16_t;

enum class Lookahead : std::uint8_t { none, positive, negative };
enum class Atomicity : std::uint8_t { atomic, compound_atomic, non_atomic };

// Why a parse stopped before its grammar could decide.
enum class AbortReason : std::uint8_t { none, too_deep, stack_exhausted, interrupted };

enum class QueuedKind : std::uint8_t {
  node,
  dropped,  // a wrapper that failed after its children were kept: the tree builder steps
            // over it and its children become children of its parent
  shared,   // the nodes a memoised read left, kept once in the state's node store
};

// One entry of the node queue, in pre-order; `next` is the index just past its subtree.
// A node's `start` and `end` are its byte span; a shared entry's are the range of the
// node store that holds its nodes (whose `next` are store indices).
struct QueuedNode {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t next = 0;
  RuleId rule = 0;
  QueuedKind kind = QueuedKind::node;
};

struct ParseLimits {
  std::size_t max_nesting = 256;            // levels of `State::nested`
  std::size_t stack_reserve = 64 * 1024;    // bytes kept free below the deepest rule
  bool memoise = true;                      // false: memoised rules are read afresh each time
  // Asked every kRulesPerInterruptPoll rules: true ends the parse (AbortReason::interrupted).
  bool (*interrupted)() = nullptr;
};

// Rules read between two questions to ParseLimits::interrupted.
inline constexpr std::uint32_t kRulesPerInterruptPoll = 4096;

class State {
 public:
  using SkipFn = void (*)(State&);

  State(std::string_view input, SkipFn skip_rule, ParseLimits limits);

  std::string_view input() const { return input_; }
  std::size_t position() const { return position_; }

  // Terminals. Each either matches and advances or fails and leaves the position.
  bool match_literal(std::string_view text);
  bool match_literal_insensitive(std::string_view text);  // ASCII letters ignore case
  bool match_range(char32_t low, char32_t high);
  bool match_class(bool (*member)(char32_t));
  bool match_any();
  bool match_start() const { return position_ == 0; }
  bool match_end() const { return position_ == input_.size(); }

  // The implicit skip between the items of sequences and repetitions: runs the
  // grammar's skip rule only where the context is not atomic. Never fails.
  void skip() {
    if (atomicity_ == Atomicity::non_atomic && skip_ != nullptr) skip_(*this);
  }

  // A rule that produces a node (unless inside a lookahead or an atomic rule) and
  // takes part in the attempt record.
  template <class Body>
  bool rule(RuleId id, const Body& body) {
    if (!stack_ok()) return false;
    const RuleFrame frame = enter_rule(id);
    const bool matched = body();
    if (aborted()) return false;
    leave_rule(frame, matched);
    return matched;
  }

  // Everything or nothing: on failure the position and the node queue are restored.
  template <class Body>
  bool sequence(const Body& body) {
    const Mark start = mark();
    if (body()) return true;
    restore(start);
    return false;
  }

  // &e (positive) and !e (negative): consume nothing, produce nothing.
  template <class Body>
  bool lookahead(bool positive, const Body& body) {
    const Lookahead outer = lookahead_;
    const std::size_t start = position_;
    lookahead_ = inner_lookahead(outer, positive);
    const bool matched = body();
    lookahead_ = outer;
    position_ = start;
    if (aborted()) return false;
    return positive ? matched : !matched;
  }

  template <class Body>
  bool atomic(Atomicity inner, const Body& body) {
    const Atomicity outer = atomicity_;
    atomicity_ = inner;
    const bool matched = body();
    atomicity_ = outer;
    return matched;
  }

  // One level of nesting (an expression inside another, a statement inside a block):
  // refused past the limit instead of recursing further.
  template <class Body>
  bool nested(const Body& body) {
    if (depth_ == limits_.max_nesting) {
      abort(AbortReason::too_deep);
      return false;
    }
    ++depth_;
    if (depth_ > deepest_) deepest_ = depth_;
    const bool matched = body();
    --depth_;
    return matched;
  }

  // `wrapper(prefix ~ rest) | prefix`, reading `prefix` once. When `rest` does not
  // follow, the wrapper fails as it would have, and what `prefix` read is kept as the
  // second alternative's result, together with the attempts that reading it again
  // would have recorded. The tree and the failure lists are those of the plain form.
  template <class Prefix, class Rest>
  bool wrapped_or_bare(RuleId wrapper, const Prefix& prefix, const Rest& rest) {
    if (!stack_ok()) return false;
    const RuleFrame frame = enter_rule(wrapper);
    const Mark start = mark();
    AttemptEffect effect;
    const bool prefix_matched = recorded_apart(effect, prefix);
    if (aborted()) return false;
    if (prefix_matched) {
      const Mark prefix_end = mark();
      skip();
      if (rest()) {
        leave_rule(frame, true);
        release(effect);
        return true;
      }
      if (aborted()) return false;
      restore(prefix_end);
    } else {
      restore(start);
    }
    give_up_wrapper(frame, prefix_matched, effect);
    return prefix_matched;
  }

  // A rule read at most once per position and context. Read again, it takes the first
  // read's outcome and end, adds its nodes (one shared entry) and applies its effect on
  // the attempt record, so that the tree and the failure lists are those of reading it
  // afresh, in time that does not double with every nested re-reading. The
  // context is what changes the outcome or the recording: the lookahead state (nodes
  // and the list a rule goes to) and the atomicity (skipping, nodes, recording). The
  // nesting depth only decides whether the levels the first read opened still fit
  // under the limit here; where they do not, the rule is read again and refused.
  template <class Body>
  bool memoised(RuleId key, const Body& body) {
    if (aborted()) return false;
    if (!limits_.memoise) return body();
    const MemoKey memo_key{position_, key, lookahead_, atomicity_};
    if (const MemoEntry* entry = find_memo(memo_key); entry != nullptr && fits(*entry)) {
      reuse(*entry);
      return entry->matched;
    }
    const MemoRead read = begin_memo_read();
    AttemptEffect effect;
    const bool matched = recorded_apart(effect, body);
    const std::size_t levels = end_memo_read(read);
    if (aborted()) return false;
    store_memo(memo_key, read, matched, levels, effect);
    return matched;
  }

  bool aborted() const { return abort_ != AbortReason::none; }
  AbortReason abort_reason() const { return abort_; }
  std::size_t abort_position() const { return abort_position_; }
  // The levels of nesting open when the parse was aborted.
  std::size_t abort_depth() const { return abort_depth_; }
  std::size_t depth() const { return depth_; }

  // The attempt record: the position reached farthest and the rules expected and
  // not expected there, in the order they were recorded (not yet sorted).
  std::size_t attempt_position() const { return attempt_position_; }
  const std::vector<RuleId>& expected() const { return expected_; }
  const std::vector<RuleId>& unexpected() const { return unexpected_; }

  // The node queue, and the store that holds the nodes its shared entries stand for.
  const std::vector<QueuedNode>& queue() const { return queue_; }
  const std::vector<QueuedNode>& node_store() const { return node_store_; }

 private:
  struct Mark {
    std::size_t position;
    std::size_t queue_size;
  };
  struct RuleFrame {
    std::size_t start;
    std::size_t queue_index;
    std::size_t expected_index;
    std::size_t unexpected_index;
    std::size_t attempts_before;
    RuleId rule;
    bool produces;
  };
  // What one read of some text did to the attempt record, in a form that applies to
  // any record: the read is done on a record of its own, empty at the read's start,
  // and `apply` gives what the same read would have left on the record outside. The
  // lists it left are kept in the rule store.
  struct AttemptEffect {
    std::size_t start = 0;     // where the read began
    std::size_t position = 0;  // the attempt position it reached; `start` if it recorded nothing
    std::size_t expected_first = 0;
    std::size_t expected_last = 0;
    std::size_t unexpected_first = 0;
    std::size_t unexpected_last = 0;
    bool recorded() const {
      return position != start || expected_first != expected_last || unexpected_first != unexpected_last;
    }
  };
  // The record outside a read done apart (its attempt position and where its lists
  // begin), and where the read began.
  struct RecordScope {
    std::size_t attempt_position;
    std::size_t expected_floor;
    std::size_t unexpected_floor;
    std::size_t read_start;
  };

  // A memoised read is known by its rule (or other key), position and context.
  struct MemoKey {
    std::size_t position;
    RuleId rule;
    Lookahead lookahead;
    Atomicity atomicity;
  };
  struct MemoEntry {
    MemoKey key;
    std::uint32_t previous;  // 1 + the index of the entry before it at its position; 0: none
    bool matched;
    bool nodes_in_queue;      // its nodes are still in the queue, else in the node store
    std::size_t end;
    std::size_t levels;       // levels of nesting the read opened below its start
    std::size_t nodes_first;  // where its nodes are
    std::size_t nodes_last;
    AttemptEffect effect;
  };
  struct MemoRead {
    std::size_t queue_start;
    std::size_t depth;
    std::size_t outer_deepest;
  };

  Mark mark() const { return {position_, queue_.size()}; }
  // After an abort the queue is left as it is: no tree is built from it, and moving the
  // memoised reads' nodes to the store on the way out would take as long as a good part
  // of the parse (tens of milliseconds for a text of a megabyte).
  void restore(Mark m) {
    position_ = m.position;
    if (!aborted()) truncate_queue(m.queue_size);
  }
  // Drops the queue's entries from `size` on; nodes of memoised reads among them move
  // to the node store first.
  void truncate_queue(std::size_t size) {
    if (!in_queue_.empty() && memo_[in_queue_.back()].nodes_last > size) keep_memoised_nodes(size);
    queue_.resize(size);
  }
  void keep_memoised_nodes(std::size_t size);

  static Lookahead inner_lookahead(Lookahead outer, bool positive);
  bool stack_ok();
  void abort(AbortReason reason);

  RuleFrame enter_rule(RuleId id);
  void leave_rule(const RuleFrame& frame, bool matched);
  void give_up_wrapper(const RuleFrame& frame, bool keep_children, const AttemptEffect& effect);

  std::size_t attempts_at(std::size_t position) const;
  void track(const RuleFrame& frame);

  // Runs `body` on a record of its own and then applies its effect to the record
  // outside; `effect` receives the effect for applying again.
  template <class Body>
  bool recorded_apart(AttemptEffect& effect, const Body& body) {
    const RecordScope outer = open_record();
    const bool matched = body();
    close_record(outer, effect);
    return matched;
  }
  RecordScope open_record();
  void close_record(const RecordScope& outer, AttemptEffect& effect);
  void apply(const AttemptEffect& effect);
  void release(const AttemptEffect& effect);

  const MemoEntry* find_memo(const MemoKey& key) const;
  bool fits(const MemoEntry& entry) const { return depth_ + entry.levels <= limits_.max_nesting; }
  void reuse(const MemoEntry& entry);
  MemoRead begin_memo_read();
  std::size_t end_memo_read(const MemoRead& read);
  void store_memo(const MemoKey& key, const MemoRead& read, bool matched, std::size_t levels,
                  const AttemptEffect& effect);

  std::string_view input_;
  std::size_t position_ = 0;
  SkipFn skip_;
  ParseLimits limits_;
  Lookahead lookahead_ = Lookahead::none;
  Atomicity atomicity_ = Atomicity::non_atomic;

  std::vector<QueuedNode> queue_;

  // The attempt record. Inside a read done apart the lists begin at the floors.
  std::size_t attempt_position_ = 0;
  std::vector<RuleId> expected_;
  std::vector<RuleId> unexpected_;
  std::size_t expected_floor_ = 0;
  std::size_t unexpected_floor_ = 0;
  std::vector<RuleId> rule_store_;  // the lists of attempt effects

  // The memo: entries, and for each input position 1 + the index of its latest entry.
  std::vector<MemoEntry> memo_;
  std::vector<std::uint32_t> memo_at_;
  // The nodes of memoised reads stay in the queue where they were read, and move to
  // the node store when the queue drops them; a reuse from there is one shared entry.
  // `in_queue_` lists the entries whose nodes are in the queue, their ends in order.
  std::vector<QueuedNode> node_store_;
  std::vector<std::uint32_t> in_queue_;

  std::size_t depth_ = 0;
  std::size_t deepest_ = 0;  // the most levels open at once in the current memoised read
  std::uintptr_t stack_floor_ = 0;  // 0: unknown, only the nesting limit applies
  std::uint32_t rules_before_poll_ = kRulesPerInterruptPoll;
  AbortReason abort_ = AbortReason::none;
  std::size_t abort_position_ = 0;
  std::size_t abort_depth_ = 0;
};

// A grammar rule: matches at the state's position or fails leaving it unchanged.
using RuleFn = bool (*)(State&);

}  // namespace korvane::peg
