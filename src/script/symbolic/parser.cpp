// The symbolic parser: entry points, the five levels, primaries and function calls.
#include "script/symbolic/parser.hpp"

#include <algorithm>
#include <limits>

#include "core/text/unicode.hpp"
#include "script/symbolic/build.hpp"
#include "script/symbolic/limits.hpp"

namespace korvane::symbolic {
namespace {

using namespace build;
using script::KvnToken;
using script::TokenKind;

std::unexpected<KorvaneError> fail(std::string message) {
  return std::unexpected(KorvaneError::generic(std::move(message)));
}

// The functions a text may call, by their exact names: one-argument functions build
// their kind; the two calculus calls run while parsing.
enum class Call : std::uint8_t { function, derivative, integral };

struct FunctionRow {
  std::string_view name;
  Call call;
  NodeKind kind;              // for Call::function
  std::string_view refusal;  // when the argument count is wrong
};

constexpr FunctionRow kFunctions[] = {
    {"ln", Call::function, NodeKind::Ln, "ln/log requires 1 argument"},
    {"log", Call::function, NodeKind::Ln, "ln/log requires 1 argument"},
    {"sin", Call::function, NodeKind::Sin, "sin requires 1 argument"},
    {"cos", Call::function, NodeKind::Cos, "cos requires 1 argument"},
    {"tan", Call::function, NodeKind::Tan, "tan requires 1 argument"},
    {"cot", Call::function, NodeKind::Cot, "cot requires 1 argument"},
    {"sec", Call::function, NodeKind::Sec, "sec requires 1 argument"},
    {"csc", Call::function, NodeKind::Csc, "csc requires 1 argument"},
    {"cosec", Call::function, NodeKind::Csc, "csc requires 1 argument"},
    {"exp", Call::function, NodeKind::Exp, "exp requires 1 argument"},
    {"abs", Call::function, NodeKind::Abs, "abs requires 1 argument"},
    {"sqrt", Call::function, NodeKind::Sqrt, "sqrt requires 1 argument"},
    {"asin", Call::function, NodeKind::Arcsin, "arcsin requires 1 argument"},
    {"arcsin", Call::function, NodeKind::Arcsin, "arcsin requires 1 argument"},
    {"acos", Call::function, NodeKind::Arccos, "arccos requires 1 argument"},
    {"arccos", Call::function, NodeKind::Arccos, "arccos requires 1 argument"},
    {"atan", Call::function, NodeKind::Arctan, "arctan requires 1 argument"},
    {"arctan", Call::function, NodeKind::Arctan, "arctan requires 1 argument"},
    {"acot", Call::function, NodeKind::Arccot, "arccot requires 1 argument"},
    {"arccot", Call::function, NodeKind::Arccot, "arccot requires 1 argument"},
    {"asec", Call::function, NodeKind::Arcsec, "arcsec requires 1 argument"},
    {"arcsec", Call::function, NodeKind::Arcsec, "arcsec requires 1 argument"},
    {"acsc", Call::function, NodeKind::Arccsc, "arccsc requires 1 argument"},
    {"arccsc", Call::function, NodeKind::Arccsc, "arccsc requires 1 argument"},
    {"sinh", Call::function, NodeKind::Sinh, "sinh requires 1 argument"},
    {"cosh", Call::function, NodeKind::Cosh, "cosh requires 1 argument"},
    {"tanh", Call::function, NodeKind::Tanh, "tanh requires 1 argument"},
    {"coth", Call::function, NodeKind::Coth, "coth requires 1 argument"},
    {"sech", Call::function, NodeKind::Sech, "sech requires 1 argument"},
    {"csch", Call::function, NodeKind::Csch, "csch requires 1 argument"},
    {"diff", Call::derivative, NodeKind::Number, "deriv requires 2 arguments: expr, var"},
    {"deriv", Call::derivative, NodeKind::Number, "deriv requires 2 arguments: expr, var"},
    {"integral", Call::integral, NodeKind::Number, "integral requires 2 arguments: expr, var"},
    {"integrate", Call::integral, NodeKind::Number, "integral requires 2 arguments: expr, var"},
};

const FunctionRow* find_function(std::string_view name) {
  for (const FunctionRow& row : kFunctions)
    if (row.name == name) return &row;
  return nullptr;
}

// One pair of enclosing quotes removed: double quotes at both ends, or single quotes at
// both ends with none between them.
std::string_view strip_quotes(std::string_view text) {
  if (text.size() < 2) return text;
  if (text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
  const std::string_view inner = text.substr(1, text.size() - 2);
  if (text.front() == '\'' && text.back() == '\'' && inner.find('\'') == std::string_view::npos) return inner;
  return text;
}

// The value of a name that reads as a number: the script's infinity words and the
// text the display writes for NaN.
std::optional<double> number_word(std::string_view name) {
  if (name == "inf" || name == "infinity" || name == "oo") return std::numeric_limits<double>::infinity();
  if (name == "NaN") return std::numeric_limits<double>::quiet_NaN();
  return std::nullopt;
}

// A word or operator of the script's conditionals, comparisons, logic, where form and
// format specs, which have no symbolic form (read as names, "x where y = 2"
// would be a product).
bool is_script_only(const KvnToken& token) {
  static constexpr std::string_view kWords[] = {"if", "then", "else", "where", "not", "and", "or"};
  static constexpr std::string_view kOperators[] = {">", "<", ">=", "<=", "!=", "≈", "?", ":"};
  if (token.kind == TokenKind::Ident) return std::ranges::find(kWords, token.text) != std::end(kWords);
  if (token.kind == TokenKind::Op) return std::ranges::find(kOperators, token.text) != std::end(kOperators);
  return false;
}

// A name that stands for a value wherever it is read: the script's booleans, and the
// constants e and pi, which a result's text would give back as the constant.
bool names_a_constant(std::string_view name) {
  static constexpr std::string_view kConstants[] = {"True", "False", "e", "pi"};
  return std::ranges::find(kConstants, name) != std::end(kConstants);
}

KorvaneError not_a_name(std::string_view text) {
  return KorvaneError::generic(fmt::format("Invalid variable name '{}'", text));
}

// A name of two characters whose second is the letter e: xe^x reads as x * e^x.
bool splits_off_e(std::string_view name) {
  if (!name.ends_with('e')) return false;
  std::size_t pos = 0;
  unicode::next_code_point(name, pos);
  return pos == name.size() - 1;
}

}  // namespace

Result<Node> SymbolicParser::parse_str(std::string_view text) {
  RecursionGuard guard;
  return parse_text(text, guard);
}

Result<Node> SymbolicParser::parse_as_written(std::string_view text) {
  RecursionGuard guard;
  return parse_unsimplified(text, guard);
}

Result<Node> SymbolicParser::parse_text(std::string_view text, RecursionGuard& guard) {
  KORVANE_TRY(const Node tree, parse_unsimplified(text, guard));
  return within_limits(tree.simplify());
}

Result<Node> SymbolicParser::parse_unsimplified(std::string_view text, RecursionGuard& guard) {
  KORVANE_TRY(std::vector<KvnToken> tokens, tokenize(text));
  SymbolicParser parser(std::move(tokens), guard);
  KORVANE_TRY(const Node tree, parser.parse_equality());
  KORVANE_CHECK(parser.expect_end());
  return tree;
}

Result<std::optional<std::pair<Node, Node>>> SymbolicParser::parse_equation_str(std::string_view text) {
  KORVANE_TRY(std::vector<KvnToken> tokens, tokenize(text));
  RecursionGuard guard;
  SymbolicParser parser(std::move(tokens), guard);
  KORVANE_TRY(const Node left, parser.parse_sum());
  if (!parser.at_operator("=") && !parser.at_operator("==")) return std::nullopt;
  ++parser.pos_;
  KORVANE_TRY(const Node right, parser.parse_sum());
  KORVANE_CHECK(parser.expect_end());
  KORVANE_TRY(Node left_simple, within_limits(left.simplify()));
  KORVANE_TRY(Node right_simple, within_limits(right.simplify()));
  return std::optional(std::pair(std::move(left_simple), std::move(right_simple)));
}

Result<std::vector<KvnToken>> SymbolicParser::tokenize(std::string_view text) {
  const std::string_view input = strip_quotes(unicode::trim(text));
  script::KvnLexer lexer{input};
  KORVANE_TRY(std::vector<KvnToken> tokens, lexer.tokenize());
  for (const KvnToken& token : tokens) {
    if (is_script_only(token))
      return fail(fmt::format(
          "Cannot represent '{}' symbolically: conditionals, comparisons, and/or/not, where and format "
          "specifications are evaluated numerically only",
          token.text));
    // A string in double quotes within the text is a string of the script (a spliced
    // function body holds one), not expression text, which comes in single quotes.
    if (token.kind == TokenKind::String && input[token.column] == '"')
      return fail(fmt::format("Cannot represent '\"{}\"' symbolically: strings are evaluated numerically only",
                              token.text));
  }
  return tokens;
}

// equality := sum (("=" | "==") sum)*, nesting to the left.
Result<Node> SymbolicParser::parse_equality() {
  KORVANE_TRY(Node left, parse_sum());
  while (at_operator("=") || at_operator("==")) {
    ++pos_;
    KORVANE_TRY(Node right, parse_sum());
    KORVANE_TRY(left, within_limits(Node::equation(std::move(left), std::move(right))));
  }
  return left;
}

// sum := product (("+" | "-") product)*. The operands of a run of "+" go into one Add
// (a long sum is flat, not nested); a "-" ends the run: Sub(what came before, right).
Result<Node> SymbolicParser::parse_sum() {
  KORVANE_TRY(Node left, parse_product());
  std::vector<Node> terms;  // the run of "+" so far, `left` first; empty outside a run
  while (at_operator("+") || at_operator("-")) {
    const bool plus = at_operator("+");
    ++pos_;
    KORVANE_TRY(Node right, parse_product());
    if (plus) {
      if (terms.empty()) terms.push_back(std::move(left));
      terms.push_back(std::move(right));
      continue;
    }
    Node before = terms.empty() ? std::move(left) : add(std::exchange(terms, {}));
    KORVANE_TRY(left, within_limits(sub(std::move(before), std::move(right))));
  }
  if (terms.empty()) return left;
  return within_limits(add(std::move(terms)));
}

// product := unary (("*" | "/") unary | power)*, where a power without an operator
// (implicit multiplication) starts with a name, the root sign or "(". The factors of a
// run of "*" and implicit products go into one Mul; a "/" ends the run:
// Div(what came before, right).
Result<Node> SymbolicParser::parse_product() {
  KORVANE_TRY(Node left, parse_unary());
  std::vector<Node> factors;  // the run of products so far, `left` first
  for (;;) {
    const bool divide = at_operator("/");
    const bool times = divide || at_operator("*");
    if (!times && !at_kind(TokenKind::Ident) && !at_kind(TokenKind::Sqrt) && !at_operator("(")) break;
    if (times) ++pos_;
    KORVANE_TRY(Node right, times ? parse_unary() : parse_power());
    if (!divide) {
      if (factors.empty()) factors.push_back(std::move(left));
      factors.push_back(std::move(right));
      continue;
    }
    Node before = factors.empty() ? std::move(left) : mul(std::exchange(factors, {}));
    KORVANE_TRY(left, within_limits(div(std::move(before), std::move(right))));
  }
  if (factors.empty()) return left;
  return within_limits(mul(std::move(factors)));
}

// power := primary (("^" | "**") unary)?; the exponent, a unary, holds the powers to
// its right, so powers associate to the right and take a signed exponent (2^-x). A
// number exponent directly followed by a name takes one more power as its factor
// (e^2x is e^(2x)).
Result<Node> SymbolicParser::parse_power() {
  KORVANE_TRY(Node base, parse_primary());
  if (!at_operator("^") && !at_operator("**")) return base;
  ++pos_;
  KORVANE_TRY(const auto level, guard_.enter());
  KORVANE_TRY(Node exponent, parse_unary());
  if (exponent.is(NodeKind::Number) && at_kind(TokenKind::Ident)) {
    KORVANE_TRY(Node factor, parse_power());
    KORVANE_TRY(exponent, within_limits(mul({std::move(exponent), std::move(factor)})));
  }
  return within_limits(pow(std::move(base), std::move(exponent)));
}

// unary := "+"* ("-" unary | power); a minus negates the whole power after it, as in
// the script and in mathematics: -x^2 is -(x^2).
Result<Node> SymbolicParser::parse_unary() {
  while (at_operator("+")) ++pos_;
  if (!at_operator("-")) return parse_power();
  ++pos_;
  KORVANE_TRY(const auto level, guard_.enter());
  KORVANE_TRY(Node operand, parse_unary());
  return within_limits(mul({num(-1), std::move(operand)}));
}

// primary := number | name | name "(" arguments | string | "(" equality ")" | "√" "(" arguments
Result<Node> SymbolicParser::parse_primary() {
  const std::optional<KvnToken> token = next();
  if (!token) return fail("Unexpected end of expression while parsing AST");
  switch (token->kind) {
    case TokenKind::Number: return num(token->number);
    case TokenKind::Ident: return parse_identifier(*token);
    case TokenKind::String: {
      KORVANE_TRY(const auto level, guard_.enter());
      return parse_text(token->text, guard_);
    }
    case TokenKind::Sqrt:
      if (!at_operator("(")) return fail("Expected '(' after sqrt");
      return parse_func_call("sqrt");
    case TokenKind::Op:
      if (token->text == "(") return parse_group();
      break;
    case TokenKind::Sup: break;
  }
  return fail(fmt::format("Unexpected token '{}' in expression", token->text));
}

Result<Node> SymbolicParser::parse_identifier(const KvnToken& token) {
  const std::string& name = token.text;
  if (at_operator("(")) return parse_func_call(name);
  if (splits_off_e(name) && (at_operator("^") || at_operator("**"))) {
    // The e becomes a name of its own, the next token: the base of the power, multiplied
    // in implicitly. It takes the slot of the name just read.
    const std::size_t e_offset = name.size() - 1;
    Node first = sym(name.substr(0, e_offset));
    tokens_[--pos_] = KvnToken{TokenKind::Ident, "e", token.column + e_offset};
    return first;
  }
  if (const std::optional<double> value = number_word(name)) return num(*value);
  return sym(name);
}

// "(" equality ")"; an equation inside parentheses is a value like any other.
Result<Node> SymbolicParser::parse_group() {
  KORVANE_TRY(const auto level, guard_.enter());
  KORVANE_TRY(Node inner, parse_equality());
  const std::optional<KvnToken> close = next();
  if (!close || close->kind != TokenKind::Op || close->text != ")") return fail("Expected closing ')'");
  return inner;
}

// name "(" (equality ("," equality)*)? ")", the closing parenthesis optional at the end.
Result<Node> SymbolicParser::parse_func_call(const std::string& name) {
  ++pos_;  // the "("
  KORVANE_TRY(const auto level, guard_.enter());
  std::vector<Node> args;
  if (pos_ < tokens_.size() && !at_operator(")")) {
    KORVANE_TRY(Node first, parse_equality());
    args.push_back(std::move(first));
    while (at_operator(",")) {
      ++pos_;
      KORVANE_TRY(Node arg, parse_equality());
      args.push_back(std::move(arg));
    }
  }
  const std::optional<KvnToken> close = next();
  if (close && (close->kind != TokenKind::Op || close->text != ")"))
    return fail("Expected closing ')' after function arguments");

  const FunctionRow* row = find_function(name);
  if (row == nullptr) return fail(fmt::format("Unknown symbolic function '{}'", name));
  const std::size_t wanted = row->call == Call::function ? 1 : 2;
  if (args.size() != wanted) return fail(std::string(row->refusal));
  if (row->call == Call::function) return within_limits(fn(row->kind, std::move(args[0])));
  // The variable is a name: diff(x^2, 2) is refused, not taken over a symbol named 2.
  if (!args[1].is(NodeKind::Symbol)) return std::unexpected(not_a_name(args[1].to_kvn_string()));
  if (row->call == Call::derivative) return args[0].diff_node_implicit(args[1].name());
  return args[0].integrate_node(args[1].name());
}

Result<void> check_variable_name(std::string_view text) {
  script::KvnLexer lexer{text};
  const Result<std::vector<KvnToken>> tokens = lexer.tokenize();
  const bool name = tokens && tokens->size() == 1 && tokens->front().kind == TokenKind::Ident &&
                    tokens->front().text == text && !number_word(text) && !is_script_only(tokens->front()) &&
                    !names_a_constant(text);
  if (!name) return std::unexpected(not_a_name(text));
  return {};
}

std::optional<KvnToken> SymbolicParser::next() {
  if (pos_ >= tokens_.size()) return std::nullopt;
  return tokens_[pos_++];
}

bool SymbolicParser::at_operator(std::string_view text) const {
  return pos_ < tokens_.size() && tokens_[pos_].kind == TokenKind::Op && tokens_[pos_].text == text;
}

bool SymbolicParser::at_kind(TokenKind kind) const { return pos_ < tokens_.size() && tokens_[pos_].kind == kind; }

Result<void> SymbolicParser::expect_end() const {
  if (pos_ >= tokens_.size()) return {};
  return fail(fmt::format("Unexpected token '{}' in expression", tokens_[pos_].text));
}

}  // namespace korvane::symbolic
