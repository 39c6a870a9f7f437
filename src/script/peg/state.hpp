// The state of one PEG parse: input position, the queue of parse nodes, the lookahead
// and atomicity context, the attempt record that failure messages are built from, and
// the guards that refuse excessive nesting before the stack runs out.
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
enum class AbortReason : std::uint8_t { none, too_deep, stack_exhausted };

// One parse node in pre-order; `next` is the queue index just past its subtree. A
// `dropped` entry is a wrapper that failed after its children were kept: the tree
// builder steps over it and its children become children of its parent.
struct QueuedNode {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t next = 0;
  RuleId rule = 0;
  bool dropped = false;
};

struct ParseLimits {
  std::size_t max_nesting = 256;            // levels of `State::nested`
  std::size_t stack_reserve = 64 * 1024;    // bytes kept free below the deepest rule
};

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
    const AttemptMark before = attempt_mark();
    const bool prefix_matched = prefix();
    if (aborted()) return false;
    const AttemptDelta delta = attempt_delta(before, frame.start);
    if (prefix_matched) {
      const Mark prefix_end = mark();
      skip();
      if (rest()) {
        leave_rule(frame, true);
        return true;
      }
      if (aborted()) return false;
      restore(prefix_end);
    } else {
      restore(start);
    }
    give_up_wrapper(frame, prefix_matched, delta);
    return prefix_matched;
  }

  bool aborted() const { return abort_ != AbortReason::none; }
  AbortReason abort_reason() const { return abort_; }
  std::size_t abort_position() const { return abort_position_; }
  std::size_t depth() const { return depth_; }

  // The attempt record: the position reached farthest and the rules expected and
  // not expected there, in the order they were recorded (not yet sorted).
  std::size_t attempt_position() const { return attempt_position_; }
  const std::vector<RuleId>& expected() const { return expected_; }
  const std::vector<RuleId>& unexpected() const { return unexpected_; }

  std::vector<QueuedNode>& queue() { return queue_; }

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
  struct AttemptMark {
    std::size_t position;
    std::size_t expected_size;
    std::size_t unexpected_size;
  };
  // What a run of a sub-parse added to the attempt record at the position it left it.
  struct AttemptDelta {
    std::size_t position;
    bool exact;  // false: only the set of rules matters, duplicates dropped
    std::vector<RuleId> expected;
    std::vector<RuleId> unexpected;
  };

  Mark mark() const { return {position_, queue_.size()}; }
  void restore(Mark m) {
    position_ = m.position;
    queue_.resize(m.queue_size);
  }

  static Lookahead inner_lookahead(Lookahead outer, bool positive);
  bool stack_ok();
  void abort(AbortReason reason);

  RuleFrame enter_rule(RuleId id);
  void leave_rule(const RuleFrame& frame, bool matched);
  void give_up_wrapper(const RuleFrame& frame, bool keep_children, const AttemptDelta& delta);

  std::size_t attempts_at(std::size_t position) const;
  void track(const RuleFrame& frame);
  AttemptMark attempt_mark() const;
  AttemptDelta attempt_delta(AttemptMark before, std::size_t start) const;
  void replay(const AttemptDelta& delta);

  std::string_view input_;
  std::size_t position_ = 0;
  SkipFn skip_;
  ParseLimits limits_;
  Lookahead lookahead_ = Lookahead::none;
  Atomicity atomicity_ = Atomicity::non_atomic;

  std::vector<QueuedNode> queue_;

  std::size_t attempt_position_ = 0;
  std::vector<RuleId> expected_;
  std::vector<RuleId> unexpected_;

  std::size_t depth_ = 0;
  std::uintptr_t stack_floor_ = 0;  // 0: unknown, only the nesting limit applies
  AbortReason abort_ = AbortReason::none;
  std::size_t abort_position_ = 0;
};

// A grammar rule: matches at the state's position or fails leaving it unchanged.
using RuleFn = bool (*)(State&);

}  // namespace korvane::peg
