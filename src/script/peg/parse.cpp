// The parse driver and the failure text.
#include "script/peg/parse.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/text/unicode.hpp"

namespace korvane::peg {
namespace {

// Sorts by numeric id, which is rule declaration order, and drops repeats. The attempt record can
// hold a rule twice because `apply` appends whole lists; for example {5, 3, 5} becomes {3, 5}.
std::vector<RuleId> sorted_distinct(std::vector<RuleId> rules) {
  std::sort(rules.begin(), rules.end());
  rules.erase(std::unique(rules.begin(), rules.end()), rules.end());
  return rules;
}

// One name; two joined by "or"; more as "a, b, or c".
std::string enumerate(const std::vector<RuleId>& rules, RuleNameFn names) {
  // Callers pass only non-empty lists. With names a, b, c, the loop builds "a, b" and the result
  // is "a, b, or c".
  if (rules.size() == 1) return std::string(names(rules[0]));
  if (rules.size() == 2) return fmt::format("{} or {}", names(rules[0]), names(rules[1]));
  std::string text;
  for (std::size_t i = 0; i + 1 < rules.size(); ++i) {
    if (i > 0) text += ", ";
    text += names(rules[i]);
  }
  return fmt::format("{}, or {}", text, names(rules.back()));
}

// With both lists present the result reads "unexpected X; expected Y". "unknown parsing error"
// remains for a grammar failure that recorded nothing.
std::string message(const Failure& failure, RuleNameFn names) {
  const bool has_expected = !failure.expected.empty();
  const bool has_unexpected = !failure.unexpected.empty();
  if (has_unexpected && has_expected) {
    return fmt::format("unexpected {}; expected {}", enumerate(failure.unexpected, names),
                       enumerate(failure.expected, names));
  }
  if (has_unexpected) return "unexpected " + enumerate(failure.unexpected, names);
  if (has_expected) return "expected " + enumerate(failure.expected, names);
  return "unknown parsing error";
}

// The line holding `position`, from just after the previous line feed to just after
// the next one. At a line break the breaks are shown as visible signs, elsewhere dropped.
std::string shown_line(std::string_view input, std::size_t position) {
  // The search starts at `position - 1`, so a line feed at `position` ends this line rather than
  // starting it; position 0 is special-cased because `position - 1` would wrap. For "ab\ncd" at
  // position 2: begin is 0, end is 3, and the line is "ab\n".
  const std::size_t previous = position == 0 ? std::string_view::npos : input.rfind('\n', position - 1);
  const std::size_t begin = previous == std::string_view::npos ? 0 : previous + 1;
  const std::size_t next = input.find('\n', position);
  const std::size_t end = next == std::string_view::npos ? input.size() : next + 1;
  const std::string_view line = input.substr(begin, end - begin);
  // When the failure sits on a line break, the break itself is what the caret points at, so it is
  // drawn as ␍ or ␊. In the example above this gives "ab␊".
  const bool at_break = position < input.size() && (input[position] == '\n' || input[position] == '\r');
  std::string shown;
  for (char c : line) {
    if (c == '\r') {
      if (at_break) shown += "\u240d";
    } else if (c == '\n') {
      if (at_break) shown += "\u240a";
    } else {
      shown += c;
    }
  }
  return shown;
}

// A blank (or a tab under a tab) for each character before the column, then "^---".
std::string underline(std::string_view line, std::size_t column) {
  std::string text;
  std::size_t pos = 0;
  // `column` counts code points, so the padding steps through code points rather than bytes.
  // Copying tabs keeps the caret under the right character wherever the terminal puts tab stops.
  // Column 1 gives no padding.
  for (std::size_t i = 1; i < column && pos < line.size(); ++i) {
    text += unicode::next_code_point(line, pos) == '\t' ? '\t' : ' ';
  }
  return text + "^---";
}

}  // namespace

LineColumn line_column(std::string_view text, std::size_t position) {
  LineColumn where{1, 1};
  std::size_t pos = 0;
  while (pos < position && pos < text.size()) {
    if (text[pos] == '\n') {
      ++where.line;
      where.column = 1;
      ++pos;
    } else {
      unicode::next_code_point(text, pos);
      ++where.column;
    }
  }
  return where;
}

std::expected<TreeData, Failure> run(std::string_view input, RuleFn entry, State::SkipFn skip, ParseLimits limits) {
  State state(input, skip, limits);
  const bool matched = entry(state);
  Failure failure;
  // An abort can still leave the entry rule returning true, so both conditions are checked before
  // a tree is built.
  if (matched && !state.aborted()) {
    // `build_tree` returns nothing when `limits.interrupted` fires while the tree is assembled.
    std::optional<TreeData> tree = build_tree(input, state.queue(), state.node_store(), limits.interrupted);
    if (tree) return std::move(*tree);
    failure.reason = AbortReason::interrupted;  // at the start: no place of the text is at fault
    return std::unexpected(std::move(failure));
  }
  failure.reason = state.abort_reason();
  if (state.aborted()) {
    // An abort fills in no expected or unexpected lists, only the place and the depth that were
    // open when it happened.
    failure.position = state.abort_position();
    failure.depth = state.abort_depth();
  } else {
    // For a plain non-match, the farthest attempt position is reported, together with the rules
    // recorded there.
    failure.position = state.attempt_position();
    failure.expected = sorted_distinct(state.expected());
    failure.unexpected = sorted_distinct(state.unexpected());
  }
  failure.location = line_column(input, failure.position);
  return std::unexpected(std::move(failure));
}

std::string failure_text(std::string_view input, const Failure& failure, RuleNameFn names, ParseLimits limits) {
  const auto [line, column] = failure.location;
  switch (failure.reason) {
    case AbortReason::too_deep:
      return fmt::format("nesting deeper than {} levels at line {}, column {}", limits.max_nesting, line, column);
    case AbortReason::stack_exhausted:
      return fmt::format("nesting too deep for the parser's stack at line {}, column {} ({} levels open)", line,
                         column, failure.depth);
    case AbortReason::interrupted:
      return fmt::format("interrupted at line {}, column {}", line, column);
    case AbortReason::none:
      break;
  }
  const std::string spacing(fmt::formatted_size("{}", line), ' ');
  const std::string shown = shown_line(input, failure.position);
  // The caret is measured against the shown line, so visible break signs count as single code
  // points.
  return fmt::format("{0}--> {1}:{2}\n{0} |\n{1} | {3}\n{0} | {4}\n{0} |\n{0} = {5}", spacing, line, column, shown,
                     underline(shown, column), message(failure, names));
}

}  // namespace korvane::peg
