// Running a grammar over a text: the parse tree, or a failure with the position
// reached farthest and the rules expected and not expected there, and the multi-line
// text that users see.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "script/peg/state.hpp"
#include "script/peg/tree.hpp"

namespace korvane::peg {

using RuleNameFn = std::string_view (*)(RuleId);

struct LineColumn {
  std::size_t line;
  std::size_t column;
};

// Line: 1 + line feeds before `position`; column: 1 + code points since the last one.
// A carriage return alone does not start a line.
LineColumn line_column(std::string_view text, std::size_t position);

struct Failure {
  AbortReason reason = AbortReason::none;  // none: the grammar did not match
  std::size_t position = 0;
  LineColumn location{1, 1};
  std::size_t depth = 0;                   // levels open when an abort happened
  std::vector<RuleId> expected;            // sorted by rule order, no repeats
  std::vector<RuleId> unexpected;
};

// Runs `entry` from the start of `input`. Only what the entry rule demands is
// consumed; text after it is not examined.
std::expected<TreeData, Failure> run(std::string_view input, RuleFn entry, State::SkipFn skip, ParseLimits limits);

// The failure as users read it: for a grammar failure the six lines
//    --> L:C
//     |
//   L | the line
//     |   ^---
//     |
//     = expected ...
// and for a refused nesting one line naming the limit and the place.
std::string failure_text(std::string_view input, const Failure& failure, RuleNameFn names, ParseLimits limits);

}  // namespace korvane::peg
