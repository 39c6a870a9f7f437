// The non-template workers of the parse state: terminals, rule entry and exit, the
// attempt record and the effects of reads on it, the memo and the stack guard.
#include "script/peg/state.hpp"

#include <algorithm>
#include <limits>
#include <span>

#include "core/text/ascii.hpp"
#include "core/text/unicode.hpp"
#include "core/thread/stack.hpp"

namespace korvane::peg {
namespace {

// Whether `rule` is among the entries from `floor` on.
bool contains(const std::vector<RuleId>& rules, std::size_t floor, RuleId rule) {
  return std::find(rules.begin() + static_cast<std::ptrdiff_t>(floor), rules.end(), rule) != rules.end();
}

void append(std::vector<RuleId>& to, std::span<const RuleId> rules) { to.insert(to.end(), rules.begin(), rules.end()); }

void append_missing(std::vector<RuleId>& to, std::size_t floor, std::span<const RuleId> rules) {
  for (RuleId rule : rules) {
    if (!contains(to, floor, rule)) to.push_back(rule);
  }
}

}  // namespace

State::State(std::string_view input, SkipFn skip_rule, ParseLimits limits)
    : input_(input), skip_(skip_rule), limits_(limits) {
  const std::uintptr_t floor = thread::stack_floor();
  if (floor != 0) stack_floor_ = floor + limits_.stack_reserve;
}

bool State::match_literal(std::string_view text) {
  if (!input_.substr(position_).starts_with(text)) return false;
  position_ += text.size();
  return true;
}

bool State::match_literal_insensitive(std::string_view text) {
  if (input_.size() - position_ < text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text::ascii_lower(input_[position_ + i]) != text::ascii_lower(text[i])) return false;
  }
  position_ += text.size();
  return true;
}

bool State::match_range(char32_t low, char32_t high) {
  if (position_ == input_.size()) return false;
  std::size_t next = position_;
  const char32_t c = unicode::next_code_point(input_, next);
  if (c < low || c > high) return false;
  position_ = next;
  return true;
}

bool State::match_class(bool (*member)(char32_t)) {
  if (position_ == input_.size()) return false;
  std::size_t next = position_;
  const char32_t c = unicode::next_code_point(input_, next);
  if (!member(c)) return false;
  position_ = next;
  return true;
}

bool State::match_any() {
  if (position_ == input_.size()) return false;
  unicode::next_code_point(input_, position_);
  return true;
}

Lookahead State::inner_lookahead(Lookahead outer, bool positive) {
  // The state is negative inside an odd number of negative lookaheads.
  if (positive) return outer == Lookahead::negative ? Lookahead::negative : Lookahead::positive;
  return outer == Lookahead::negative ? Lookahead::positive : Lookahead::negative;
}

bool State::stack_ok() {
  if (aborted()) return false;
  if (--rules_before_poll_ == 0) {
    rules_before_poll_ = kRulesPerInterruptPoll;
    if (limits_.interrupted != nullptr && limits_.interrupted()) {
      abort(AbortReason::interrupted);
      return false;
    }
  }
  if (stack_floor_ == 0) return true;
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (here > stack_floor_) return true;
  abort(AbortReason::stack_exhausted);
  return false;
}

void State::abort(AbortReason reason) {
  if (aborted()) return;
  abort_ = reason;
  abort_position_ = position_;
  // Read now: once the rules have unwound, no level is open any more.
  abort_depth_ = depth_;
}

State::RuleFrame State::enter_rule(RuleId id) {
  RuleFrame frame{};
  frame.start = position_;
  frame.rule = id;
  frame.queue_index = queue_.size();
  // Away from the attempt position the indices matter only once the position has
  // moved here, and then the lists were cleared down to their floors.
  const bool at_attempt = position_ == attempt_position_;
  frame.expected_index = at_attempt ? expected_.size() : expected_floor_;
  frame.unexpected_index = at_attempt ? unexpected_.size() : unexpected_floor_;
  frame.attempts_before = attempts_at(position_);
  frame.produces = lookahead_ == Lookahead::none && atomicity_ != Atomicity::atomic;
  if (frame.produces) queue_.push_back(QueuedNode{position_, position_, 0, id, QueuedKind::node});
  return frame;
}

void State::leave_rule(const RuleFrame& frame, bool matched) {
  // A failure is a candidate for the expected list unless the state is negative; a
  // success inside a negative state is a candidate for the unexpected list.
  if (matched == (lookahead_ == Lookahead::negative)) track(frame);
  if (!frame.produces) return;
  if (matched) {
    QueuedNode& node = queue_[frame.queue_index];
    node.end = position_;
    node.next = queue_.size();
  } else {
    truncate_queue(frame.queue_index);
  }
}

void State::give_up_wrapper(const RuleFrame& frame, bool keep_children, const AttemptEffect& effect) {
  if (lookahead_ != Lookahead::negative) track(frame);
  if (frame.produces) {
    if (keep_children) {
      QueuedNode& wrapper = queue_[frame.queue_index];
      wrapper.kind = QueuedKind::dropped;
      wrapper.next = queue_.size();
    } else {
      truncate_queue(frame.queue_index);
    }
  }
  // The second alternative reads the prefix again: the same effect once more.
  apply(effect);
  release(effect);
}

std::size_t State::attempts_at(std::size_t position) const {
  if (position != attempt_position_) return 0;
  return expected_.size() - expected_floor_ + unexpected_.size() - unexpected_floor_;
}

void State::track(const RuleFrame& frame) {
  if (atomicity_ == Atomicity::atomic) return;
  // When the rules inside left exactly one entry at this position, that entry is the
  // more precise report and stands for this rule.
  const std::size_t now = attempts_at(frame.start);
  if (now > frame.attempts_before && now - frame.attempts_before == 1) return;
  if (frame.start == attempt_position_) {
    expected_.resize(frame.expected_index);
    unexpected_.resize(frame.unexpected_index);
  } else if (frame.start > attempt_position_) {
    expected_.resize(expected_floor_);
    unexpected_.resize(unexpected_floor_);
    attempt_position_ = frame.start;
  } else {
    return;
  }
  (lookahead_ == Lookahead::negative ? unexpected_ : expected_).push_back(frame.rule);
}

// A read records only from its start on, and only at the attempt position. Its effect
// on a record therefore depends only on where the record's attempt position A stands
// against the position M the read reached (a read that recorded nothing changes nothing):
// - A before M: the read moves the attempt position past A and clears the lists, so
//   the record becomes the read's own;
// - A beyond M: whatever the read records lies behind A: no change;
// - A at M, the read's start: the read appends its entries there, and the rules open
//   around the read count them;
// - A at M beyond the read's start: no rule open around the read starts at M, and a
//   rule entered later counts only what it records itself, so only which rules stand
//   at M still matters: those of both.
State::RecordScope State::open_record() {
  const RecordScope outer{attempt_position_, expected_floor_, unexpected_floor_, position_};
  attempt_position_ = position_;
  expected_floor_ = expected_.size();
  unexpected_floor_ = unexpected_.size();
  return outer;
}

void State::close_record(const RecordScope& outer, AttemptEffect& effect) {
  effect.start = outer.read_start;
  effect.position = attempt_position_;
  effect.expected_first = rule_store_.size();
  rule_store_.insert(rule_store_.end(), expected_.begin() + static_cast<std::ptrdiff_t>(expected_floor_),
                     expected_.end());
  effect.expected_last = effect.unexpected_first = rule_store_.size();
  rule_store_.insert(rule_store_.end(), unexpected_.begin() + static_cast<std::ptrdiff_t>(unexpected_floor_),
                     unexpected_.end());
  effect.unexpected_last = rule_store_.size();
  expected_.resize(expected_floor_);
  unexpected_.resize(unexpected_floor_);
  attempt_position_ = outer.attempt_position;
  expected_floor_ = outer.expected_floor;
  unexpected_floor_ = outer.unexpected_floor;
  if (!aborted()) apply(effect);
}

void State::apply(const AttemptEffect& effect) {
  if (!effect.recorded() || effect.position < attempt_position_) return;
  const auto rules = [&](std::size_t first, std::size_t last) {
    return std::span<const RuleId>(rule_store_.data() + first, last - first);
  };
  const auto expected = rules(effect.expected_first, effect.expected_last);
  const auto unexpected = rules(effect.unexpected_first, effect.unexpected_last);
  if (effect.position > attempt_position_) {
    expected_.resize(expected_floor_);
    unexpected_.resize(unexpected_floor_);
    attempt_position_ = effect.position;
    append(expected_, expected);
    append(unexpected_, unexpected);
  } else if (effect.position == effect.start) {
    append(expected_, expected);
    append(unexpected_, unexpected);
  } else {
    append_missing(expected_, expected_floor_, expected);
    append_missing(unexpected_, unexpected_floor_, unexpected);
  }
}

void State::release(const AttemptEffect& effect) {
  if (rule_store_.size() == effect.unexpected_last) rule_store_.resize(effect.expected_first);
}

const State::MemoEntry* State::find_memo(const MemoKey& key) const {
  if (memo_at_.empty()) return nullptr;
  for (std::uint32_t i = memo_at_[key.position]; i != 0; i = memo_[i - 1].previous) {
    const MemoEntry& entry = memo_[i - 1];
    if (entry.key.rule == key.rule && entry.key.lookahead == key.lookahead && entry.key.atomicity == key.atomicity) {
      return &entry;
    }
  }
  return nullptr;
}

void State::reuse(const MemoEntry& entry) {
  deepest_ = std::max(deepest_, depth_ + entry.levels);
  apply(entry.effect);
  if (!entry.matched) return;
  position_ = entry.end;
  if (entry.nodes_first == entry.nodes_last) return;
  if (!entry.nodes_in_queue) {
    queue_.push_back(QueuedNode{entry.nodes_first, entry.nodes_last, queue_.size() + 1, 0, QueuedKind::shared});
    return;
  }
  // Read again while its nodes are still in the queue (after an empty match, read
  // twice in a row): the nodes are copied.
  const std::size_t base = queue_.size();
  queue_.reserve(base + entry.nodes_last - entry.nodes_first);
  for (std::size_t q = entry.nodes_first; q < entry.nodes_last; ++q) {
    QueuedNode node = queue_[q];
    node.next = node.next - entry.nodes_first + base;
    queue_.push_back(node);
  }
}

State::MemoRead State::begin_memo_read() {
  const MemoRead read{queue_.size(), depth_, deepest_};
  deepest_ = depth_;
  return read;
}

std::size_t State::end_memo_read(const MemoRead& read) {
  const std::size_t levels = deepest_ - read.depth;
  deepest_ = std::max(deepest_, read.outer_deepest);
  return levels;
}

void State::store_memo(const MemoKey& key, const MemoRead& read, bool matched, std::size_t levels,
                       const AttemptEffect& effect) {
  if (memo_.size() >= std::numeric_limits<std::uint32_t>::max()) return;  // read again instead
  if (memo_at_.empty()) memo_at_.assign(input_.size() + 1, 0);
  memo_.push_back(
      MemoEntry{key, memo_at_[key.position], matched, true, position_, levels, read.queue_start, queue_.size(), effect});
  memo_at_[key.position] = static_cast<std::uint32_t>(memo_.size());
  if (queue_.size() > read.queue_start) in_queue_.push_back(static_cast<std::uint32_t>(memo_.size() - 1));
}

// The queue shrinks only back to a size it had before the reads now dropped began, so
// each of them lies wholly above `size`. Their nodes move to the store in one piece,
// from the start of the first to the end of the last (the list's top); each node moves
// at most once, as the queue drops it.
void State::keep_memoised_nodes(std::size_t size) {
  const std::size_t last = memo_[in_queue_.back()].nodes_last;
  std::size_t kept = in_queue_.size();
  while (kept > 0 && memo_[in_queue_[kept - 1]].nodes_last > size) --kept;
  std::size_t first = last;
  for (std::size_t i = kept; i < in_queue_.size(); ++i) first = std::min(first, memo_[in_queue_[i]].nodes_first);
  const std::size_t base = node_store_.size();
  for (std::size_t q = first; q < last; ++q) {
    QueuedNode node = queue_[q];
    node.next = node.next - first + base;
    node_store_.push_back(node);
  }
  for (std::size_t i = kept; i < in_queue_.size(); ++i) {
    MemoEntry& entry = memo_[in_queue_[i]];
    entry.nodes_in_queue = false;
    entry.nodes_first = entry.nodes_first - first + base;
    entry.nodes_last = entry.nodes_last - first + base;
  }
  in_queue_.resize(kept);
}

}  // namespace korvane::peg
