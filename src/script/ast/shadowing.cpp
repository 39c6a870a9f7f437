// The shadowing check: statements in source order bind names; each quantity literal's
// unit words are compared with the names bound at that point.
#include "script/ast/shadowing.hpp"

#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "core/text/unicode.hpp"
#include "script/ast/build.hpp"

namespace korvane::script::ast {
namespace {

// One word of a unit text, with the "*" or "/" written before it and that sign's offset.
struct UnitToken {
  std::string_view word;
  std::optional<char> op;
  std::size_t op_offset = 0;
};

// Word characters include '$', '%', '_' and the degree sign as well as letters and digits, so "°C"
// and "%" come out as words.
bool is_unit_word_char(char32_t c) {
  return c == '$' || c == '%' || c == '_' || c == U'\u00b0' || unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

// kg*m^2/s^2 gives kg, m (after "*") and s (after "/"): exponents and words that start
// with a digit are no tokens.
std::vector<UnitToken> unit_tokens(std::string_view unit) {
  // `pending` holds the last "*" or "/" until a word takes it; `exponent` stays set from a "^"
  // until the next "*" or "/", and every word in between is skipped.
  std::vector<UnitToken> tokens;
  std::optional<char> pending;
  std::size_t pending_offset = 0;
  bool exponent = false;
  std::size_t pos = 0;
  while (pos < unit.size()) {
    const char c = unit[pos];
    if (c == '*' || c == '/') {
      pending = c;
      pending_offset = pos;
      exponent = false;
      ++pos;
      continue;
    }
    if (c == '^') {
      exponent = true;
      ++pos;
      continue;
    }
    std::size_t end = pos;
    while (end < unit.size()) {
      std::size_t next = end;
      if (!is_unit_word_char(unicode::next_code_point(unit, next))) break;
      end = next;
    }
    if (end == pos) {
      // A code point that cannot start a word (a blank, a parenthesis, a dot) is skipped whole
      // before scanning resumes.
      unicode::next_code_point(unit, pos);  // anything else is passed over
      continue;
    }
    const std::string_view word = unit.substr(pos, end - pos);
    pos = end;
    // A digit-led word is dropped but leaves `pending` untouched. For "1/s", "1" is dropped and
    // "s" becomes a token with op '/' at offset 1.
    if (exponent || (word[0] >= '0' && word[0] <= '9')) continue;
    tokens.push_back({word, pending, pending_offset});
    pending.reset();
  }
  return tokens;
}

Result<void> check_literal(const QuantityLiteral& literal, const BoundNames& bound, std::size_t line,
                           std::size_t column) {
  // A literal without a unit has no unit word that could clash with a name.
  if (!literal.unit) return {};
  const std::string& unit = *literal.unit;
  for (const UnitToken& token : unit_tokens(unit)) {
    // The first unit word that is also a bound name ends the check; only that one is reported.
    if (!bound.contains(token.word)) continue;
    const std::string value = plain_decimal(literal.value);
    std::string as_variable, as_unit;
    // A word with no sign before it is the first token, so the whole unit multiplies. With `3 m`
    // and m bound, the suggestions are `3 * m` and `3 * "m"`.
    if (!token.op) {
      as_variable = fmt::format("{} * {}", value, unit);
      as_unit = fmt::format("{} * \"{}\"", value, unit);
    } else {
      // The unit is split at the sign written before the clashing word. For `9.81 m/s` with s
      // bound, head is "m" and rest is "s", giving `(9.81 m) / s` and `9.81 m / "s"`.
      const std::string_view head = unicode::trim(std::string_view(unit).substr(0, token.op_offset));
      const std::string_view rest = unicode::trim(std::string_view(unit).substr(token.op_offset + 1));
      if (head == "1") {  // the reciprocal of a unit, `120 1/s`
        as_variable = fmt::format("{} {} {}", value, *token.op, rest);
        as_unit = fmt::format("{} {} \"{}\"", value, *token.op, rest);
      } else {
        as_variable = fmt::format("({} {}) {} {}", value, head, *token.op, rest);
        as_unit = fmt::format("{} {} {} \"{}\"", value, head, *token.op, rest);
      }
    }
    return std::unexpected(KorvaneError::generic(fmt::format(
        "--> {0}:{1}\nAmbiguous '{2}' in the quantity literal `{3}`: '{2}' is a registered unit symbol and also a "
        "name this script binds earlier, and KorvaneScript will not guess which one you meant. Write `{4}` to "
        "multiply by the variable, or `{5}` to keep the unit.",
        line, column, token.word, fmt::format("{} {}", value, unit), as_variable, as_unit)));
  }
  return {};
}

// Checks `body` with `name` bound as well.
Result<void> check_in_scope(const Expr& body, const std::string& name, BoundNames& bound, std::size_t line,
                            std::size_t column) {
  // insert records only names that were new, so rolling back to the mark never removes a name an
  // outer scope had already bound.
  const std::size_t mark = bound.mark();
  bound.insert(name);
  Result<void> result = check_expr_shadowing(body, bound, line, column);
  bound.rollback(mark);
  return result;
}

Result<void> check_body(const std::vector<Statement>& body, BoundNames& bound, std::size_t line, std::size_t column) {
  // Stops at the first failing statement. Names the body binds stay in `bound`; parse of a
  // function rolls them back afterwards, a while body does not.
  for (const Statement& statement : body) KORVANE_CHECK(check_statement_shadowing(statement, bound, line, column));
  return {};
}

}  // namespace

std::string plain_decimal(double value) {
  // NaN and infinities have no digits to lay out, so they get fixed words.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  const std::string shortest = fmt::format("{}", value);
  const std::size_t e = shortest.find('e');
  if (e == std::string::npos) return shortest;
  // d[.ddd]e±X: lay the digits out around the decimal point.
  std::string mantissa = shortest.substr(0, e);
  // fmt's shortest round-trip text switches to the exponent form only for very large or small
  // magnitudes; the mantissa's digits are then moved around the point.
  const int exponent = std::stoi(shortest.substr(e + 1));
  const bool negative = mantissa.starts_with('-');
  if (negative) mantissa.erase(0, 1);
  const std::size_t point = mantissa.find('.');
  const int int_digits = static_cast<int>(point == std::string::npos ? mantissa.size() : point);
  if (point != std::string::npos) mantissa.erase(point, 1);
  // Example: 1e-07 gives mantissa "1", one integer digit and new_point -6, so the result is "0."
  // followed by six zeros and "1", which is 0.0000001.
  const int new_point = int_digits + exponent;
  const int length = static_cast<int>(mantissa.size());
  std::string out;
  if (new_point <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-new_point), '0') + mantissa;
  } else if (new_point >= length) {
    // Example: 1.5e+20 gives digits "15" and new_point 21, which is past their length 2, so 19
    // zeros are appended.
    out = mantissa + std::string(static_cast<std::size_t>(new_point - length), '0');
  } else {
    out = mantissa.substr(0, static_cast<std::size_t>(new_point)) + "." +
          mantissa.substr(static_cast<std::size_t>(new_point));
  }
  return negative ? "-" + out : out;
}

Result<void> check_expr_shadowing(const Expr& expr, BoundNames& bound, std::size_t line, std::size_t column) {
  // The stack check runs before any recursion, and its failure is returned as this call's result.
  KORVANE_CHECK(build::check_stack(line, column));
  if (const auto* literal = expr.get_if<QuantityLiteral>()) return check_literal(*literal, bound, line, column);
  if (const auto* op = expr.get_if<BinaryOp>()) {
    KORVANE_CHECK(check_expr_shadowing(*op->left, bound, line, column));
    return check_expr_shadowing(*op->right, bound, line, column);
  }
  if (const auto* call = expr.get_if<Call>()) {
    // A `let` call with exactly three arguments, the first a bare identifier, binds that name. Its
    // value argument is checked without the name; its body is checked with it.
    const Identifier* bound_name = call->args.size() == 3 ? call->args[0].get_if<Identifier>() : nullptr;
    if (call->name == reserved::let && bound_name != nullptr) {
      KORVANE_CHECK(check_expr_shadowing(call->args[1], bound, line, column));
      return check_in_scope(call->args[2], bound_name->name, bound, line, column);
    }
    // For any other call, all positional and keyword arguments are checked; the call's own name is
    // not compared with unit words.
    for (const Expr& arg : call->args) KORVANE_CHECK(check_expr_shadowing(arg, bound, line, column));
    for (const auto& [key, value] : call->kwargs) KORVANE_CHECK(check_expr_shadowing(value, bound, line, column));
    return {};
  }
  if (const auto* loop = expr.get_if<ForExpr>()) {
    // The iterable is checked before the loop variable is bound; only the body sees the variable.
    KORVANE_CHECK(check_expr_shadowing(*loop->iterable, bound, line, column));
    return check_in_scope(*loop->body, loop->variable, bound, line, column);
  }
  return {};  // Identifier, StringLit, BoolLit
}

Result<void> check_statement_shadowing(const Statement& statement, BoundNames& bound, std::size_t line,
                                       std::size_t column) {
  switch (statement.kind()) {
    case StmtKind::Import:
    case StmtKind::Export:
      return {};
    case StmtKind::Assignment: {
      const auto& assignment = std::get<Assignment>(statement.node);
      // The value is checked before the name is bound, so only later statements see it. The name
      // stays bound afterwards.
      KORVANE_CHECK(check_expr_shadowing(assignment.value, bound, line, column));
      bound.insert(assignment.name);
      return {};
    }
    case StmtKind::FunctionDef: {
      const FunctionDefNode& function = std::get<FunctionDef>(statement.node).node;
      // The function's name is bound outside the mark, so it stays visible to later statements;
      // its parameters are taken away again after the body.
      bound.insert(function.name);
      const std::size_t mark = bound.mark();
      for (const std::string& param : function.params) bound.insert(param);
      Result<void> result = check_body(function.body, bound, line, column);
      bound.rollback(mark);
      return result;
    }
    case StmtKind::Expression:
      return check_expr_shadowing(std::get<Expression>(statement.node).expr, bound, line, column);
    case StmtKind::Return:
      return check_expr_shadowing(std::get<Return>(statement.node).value, bound, line, column);
    case StmtKind::GuardIf: {
      const auto& guard = std::get<GuardIf>(statement.node);
      KORVANE_CHECK(check_expr_shadowing(guard.condition, bound, line, column));
      return check_expr_shadowing(guard.value, bound, line, column);
    }
    case StmtKind::While: {
      const auto& loop = std::get<While>(statement.node);
      KORVANE_CHECK(check_expr_shadowing(loop.condition, bound, line, column));
      // Names assigned inside the loop body stay bound for the statements after the loop.
      return check_body(loop.body, bound, line, column);
    }
  }
  // Reached only when kind() returns a value outside the enumerators handled above.
  throw InternalFault("check_statement_shadowing: no such statement kind");
}

}  // namespace korvane::script::ast
