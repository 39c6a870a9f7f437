// The non-template workers of the parse state: terminals, rule entry and exit, the
// attempt record and the stack guard.
#include "script/peg/state.hpp"

#include <pthread.h>

#include <algorithm>

#include "core/unicode.hpp"

namespace korvane::peg {
namespace {

// The lowest usable address of the calling thread's stack, or 0 when the system does
// not tell. Asked once per thread: on the main thread the answer costs a file read.
std::uintptr_t thread_stack_floor() {
  thread_local const std::uintptr_t floor = [] {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return std::uintptr_t{0};
    void* low = nullptr;
    std::size_t size = 0;
    const int status = pthread_attr_getstack(&attributes, &low, &size);
    pthread_attr_destroy(&attributes);
    return status == 0 ? reinterpret_cast<std::uintptr_t>(low) : std::uintptr_t{0};
  }();
  return floor;
}

bool contains(const std::vector<RuleId>& rules, RuleId rule) {
  return std::find(rules.begin(), rules.end(), rule) != rules.end();
}

std::vector<RuleId> distinct(std::vector<RuleId> rules) {
  std::sort(rules.begin(), rules.end());
  rules.erase(std::unique(rules.begin(), rules.end()), rules.end());
  return rules;
}

}  // namespace

State::State(std::string_view input, SkipFn skip_rule, ParseLimits limits)
    : input_(input), skip_(skip_rule), limits_(limits) {
  const std::uintptr_t floor = thread_stack_floor();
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
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(input_[position_ + i]) != lower(text[i])) return false;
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
}

State::RuleFrame State::enter_rule(RuleId id) {
  RuleFrame frame{};
  frame.start = position_;
  frame.rule = id;
  frame.queue_index = queue_.size();
  if (position_ == attempt_position_) {
    frame.expected_index = expected_.size();
    frame.unexpected_index = unexpected_.size();
  }
  frame.attempts_before = attempts_at(position_);
  frame.produces = lookahead_ == Lookahead::none && atomicity_ != Atomicity::atomic;
  if (frame.produces) queue_.push_back(QueuedNode{position_, position_, 0, id, false});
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
    queue_.resize(frame.queue_index);
  }
}

void State::give_up_wrapper(const RuleFrame& frame, bool keep_children, const AttemptDelta& delta) {
  if (lookahead_ != Lookahead::negative) track(frame);
  if (frame.produces) {
    if (keep_children) {
      queue_[frame.queue_index].dropped = true;
    } else {
      queue_.resize(frame.queue_index);
    }
  }
  replay(delta);
}

std::size_t State::attempts_at(std::size_t position) const {
  return position == attempt_position_ ? expected_.size() + unexpected_.size() : 0;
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
    expected_.clear();
    unexpected_.clear();
    attempt_position_ = frame.start;
  } else {
    return;
  }
  (lookahead_ == Lookahead::negative ? unexpected_ : expected_).push_back(frame.rule);
}

State::AttemptMark State::attempt_mark() const {
  return {attempt_position_, expected_.size(), unexpected_.size()};
}

// A sub-parse can only touch the record at the attempt position it leaves behind, and
// there it only appends (rules entered inside it truncate to their own entry sizes).
// Read again from the same place it appends the same rules, provided the attempt
// position has not moved on in between; where that position lies beyond the sub-parse's
// start no rule enclosing it can count the entries, so only their set matters.
State::AttemptDelta State::attempt_delta(AttemptMark before, std::size_t start) const {
  AttemptDelta delta;
  delta.position = attempt_position_;
  delta.exact = attempt_position_ == start;
  if (attempt_position_ == before.position) {
    delta.expected.assign(expected_.begin() + static_cast<std::ptrdiff_t>(before.expected_size), expected_.end());
    delta.unexpected.assign(unexpected_.begin() + static_cast<std::ptrdiff_t>(before.unexpected_size),
                            unexpected_.end());
  } else {
    delta.expected = expected_;
    delta.unexpected = unexpected_;
  }
  if (!delta.exact) {
    delta.expected = distinct(std::move(delta.expected));
    delta.unexpected = distinct(std::move(delta.unexpected));
  }
  return delta;
}

void State::replay(const AttemptDelta& delta) {
  if (delta.position != attempt_position_) return;
  if (delta.exact) {
    expected_.insert(expected_.end(), delta.expected.begin(), delta.expected.end());
    unexpected_.insert(unexpected_.end(), delta.unexpected.begin(), delta.unexpected.end());
    return;
  }
  for (RuleId rule : delta.expected) {
    if (!contains(expected_, rule)) expected_.push_back(rule);
  }
  for (RuleId rule : delta.unexpected) {
    if (!contains(unexpected_, rule)) unexpected_.push_back(rule);
  }
}

}  // namespace korvane::peg
