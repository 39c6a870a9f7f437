// SymbolicParser: the text of a symbolic expression or equation to a tree. A
// recursive-descent parser over the tokens of KvnLexer with five levels (equality, sum,
// product, power, unary with primaries); derivative and integral calls are carried out
// while parsing, and every successful parse ends with one simplification.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "script/lexer.hpp"
#include "script/symbolic/node.hpp"
#include "script/symbolic/recursion_guard.hpp"

namespace korvane::symbolic {

class SymbolicParser {
 public:
  // The simplified tree of `text`: white space trimmed, one pair of enclosing quotes
  // stripped, the whole text read as one expression (an equation included).
  static Result<Node> parse_str(std::string_view text);
  // The tree of `text` as parse_str reads it, before simplification (which folds a
  // constant without a real value, such as (-8)^0.5, into NaN).
  static Result<Node> parse_as_written(std::string_view text);

  // The simplified sides of `text` when a sum is followed directly by "=" or "==";
  // nothing (no error) when it is not.
  static Result<std::optional<std::pair<Node, Node>>> parse_equation_str(std::string_view text);

 private:
  SymbolicParser(std::vector<script::KvnToken> tokens, RecursionGuard& guard)
      : tokens_(std::move(tokens)), guard_(guard) {}

  // parse_str on a text whose parser shares `guard`, so that quoted text nested in
  // quoted text counts its levels too.
  static Result<Node> parse_text(std::string_view text, RecursionGuard& guard);
  // The same, not simplified.
  static Result<Node> parse_unsimplified(std::string_view text, RecursionGuard& guard);
  // The tokens of `text` after trimming and stripping its quotes.
  static Result<std::vector<script::KvnToken>> tokenize(std::string_view text);

  Result<Node> parse_equality();
  Result<Node> parse_sum();
  Result<Node> parse_product();
  Result<Node> parse_power();
  Result<Node> parse_unary();
  Result<Node> parse_primary();
  Result<Node> parse_identifier(const script::KvnToken& token);
  Result<Node> parse_group();
  Result<Node> parse_func_call(const std::string& name);

  // The token at `pos_`, advancing past it; nothing when all are read.
  std::optional<script::KvnToken> next();
  // The token at `pos_` is the operator `text` (false at the end).
  bool at_operator(std::string_view text) const;
  bool at_kind(script::TokenKind kind) const;
  // Fails with "Unexpected token '{}' in expression" when a token is left.
  Result<void> expect_end() const;

  std::vector<script::KvnToken> tokens_;
  std::size_t pos_ = 0;
  RecursionGuard& guard_;
};

// Generic "Invalid variable name '{}'" unless `text` is one name as the parser reads it
// (an identifier, prime marks allowed, neither a word that reads as a number nor one of
// the script's words the parser refuses, such as "if", nor a constant: True, False, e,
// pi): the variable of a derivative or an integral.
Result<void> check_variable_name(std::string_view text);

}  // namespace korvane::symbolic
