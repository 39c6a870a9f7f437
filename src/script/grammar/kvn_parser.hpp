// KvnParser: runs the KorvaneScript grammar from a rule over a text and returns the
// parse tree, or a failure whose text follows "Parse error: " in what users see.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "script/grammar/rule.hpp"
#include "script/peg/tree.hpp"

namespace korvane::script {

using ParseNode = peg::BasicNode<Rule>;
using ParseNodes = peg::BasicNodeRange<Rule>;
using ParseTree = peg::BasicTree<Rule>;

enum class ParseFailureKind : std::uint8_t {
  grammar,          // no rule matched: position reached farthest, expected and unexpected rules
  too_deep,         // nesting beyond KvnParser::kMaxNesting
  stack_exhausted,  // nesting beyond what the calling thread's stack holds
  interrupted,      // the evaluation's interrupt check failed while the text was read
};

struct ParseFailure {
  ParseFailureKind kind = ParseFailureKind::grammar;
  std::size_t position = 0;  // byte offset
  std::size_t line = 1;
  std::size_t column = 1;
  std::vector<Rule> expected;    // sorted by rule order, no repeats
  std::vector<Rule> unexpected;
  std::string text;              // the six-line failure text, or the refused nesting

  // The error users receive: a Generic error "Parse error: " followed by the text; for
  // an interrupted parse the interrupt's own error.
  KorvaneError to_error() const;
};

class KvnParser {
 public:
  // Levels of nested expressions, statements and unit groups a parse accepts.
  static constexpr std::size_t kMaxNesting = 256;

  // Runs `rule` from the start of `text`. `program` demands the whole text; other
  // rules, `expr` among them, read what they match and leave the rest unexamined.
  // The top-level nodes of `program` are its `stmt` nodes followed by an `EOI` node.
  static std::expected<ParseTree, ParseFailure> parse(Rule rule, std::string_view text);
};

}  // namespace korvane::script
