// The calc family: each member reads its arguments (expression texts, variable names,
// counts and points), orders the symbolic engine's operations on them and shapes the
// result; expression results come back as Strings of canonical text, which the next
// call reads again.
#include "script/builtins/calc/calc.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/fault.hpp"
#include "core/quantity/text.hpp"
#include "core/text/unicode.hpp"
#include "script/ast/expressions.hpp"
#include "script/ast/parse_kvn.hpp"
#include "script/builtins/calc/calc_notation.hpp"
#include "script/builtins/calc/definite_integral.hpp"
#include "script/builtins/calc/inner_integrals.hpp"
#include "script/builtins/calc/limit.hpp"
#include "script/builtins/magnitude.hpp"
#include "script/builtins/mod.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/interpreter/interrupt.hpp"
#include "script/interpreter/saturating.hpp"
#include "script/symbolic/limits.hpp"
#include "script/symbolic/ode.hpp"
#include "script/symbolic/parser.hpp"
#include "script/symbolic/real_constants.hpp"
#include "script/symbolic/sym_matrix.hpp"
#include "script/symbolic/transforms.hpp"

namespace korvane::script {

namespace {

using Items = std::span<const KvnValue>;
using symbolic::Node;
using symbolic::SymbolicParser;
using symbolic::SymMatrix;

constexpr std::size_t kAnyCount = static_cast<std::size_t>(-1);

std::unexpected<KorvaneError> fail(std::string_view message) {
  return std::unexpected(KorvaneError::generic(std::string(message)));
}

// The text of `node` as a String. A run being interrupted gets the interrupt's error
// instead: the node may be a simplification cut short, and writing a long one out would
// hold the interrupt up.
Result<KvnValue> text_of(const Node& node) {
  KORVANE_CHECK(interrupt_failure());
  return KvnValue::string(node.to_string());
}

// A variable, target or bound variable of a member: one name as the symbolic parser
// reads it, else "Invalid variable name '…'".
Result<std::string> name_arg(std::string text) {
  KORVANE_CHECK(symbolic::check_variable_name(text));
  return text;
}

bool is_word_char(char32_t c) { return c == U'_' || unicode::is_alphabetic(c) || unicode::is_numeric(c); }

// A count read from a Number or a Quantity (its mean); nothing for other kinds.
std::optional<std::uint64_t> count_of(const KvnValue& value) {
  if (value.is(ValueKind::Number)) return saturating_uint64(value.as_number());
  if (value.is(ValueKind::Quantity)) return saturating_uint64(value.as_quantity().mean());
  return std::nullopt;
}

// E names one symbol (y, y', theta_1): every character a letter, a digit, "'" or "_".
bool is_bare_name(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = unicode::next_code_point(text, pos);
    if (!is_word_char(c) && c != U'\'') return false;
  }
  return true;
}

// A variable a derivative may be taken by: it begins with a letter or "_" (so 'x/2'
// read as notation, whose variable would be 2, is no derivative).
bool begins_as_name(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  const char32_t first = unicode::next_code_point(text, pos);
  return first == U'_' || unicode::is_alphabetic(first);
}

// The text a member reads: the script's global functions spliced in, then the definite
// integrals it calls in closed form where they have one.
Result<std::string> calc_text(std::string_view text, const KvnInterpreter& interpreter) {
  KORVANE_TRY(std::string spliced, preprocess_symbolic_expression(text, interpreter.globals()));
  KORVANE_TRY(std::optional<std::string> closed, inner_integrals_closed(spliced, {}, interpreter));
  return closed ? std::move(*closed) : std::move(spliced);
}

// The simplified tree of `text`, refused with the script's own error where a constant
// part of the text as written has no real value (sqrt(-4), (-8)^0.5): a derivative of
// an expression the script cannot evaluate is no 0.
Result<Node> defined_tree(std::string_view text) {
  KORVANE_TRY(const Node written, SymbolicParser::parse_as_written(text));
  KORVANE_CHECK(symbolic::check_real_constants(written));
  return symbolic::within_limits(written.simplify());
}

// The text of a member that differentiates (grad, div, curl, laplacian) as
// parse_calc_input reads it, refused as deriv refuses a constant without a real value.
Result<Node> differentiable_input(std::string_view text, const KvnInterpreter& interpreter) {
  KORVANE_TRY(const std::string spliced, calc_text(text, interpreter));
  return defined_tree(spliced);
}

// deriv(expr, var, order) and deriv("dy/dx"): the derivative of order N, an equation
// differentiated implicitly, a bare name taken as a function of the variable.
Result<KvnValue> calc_deriv(Items args, const KvnInterpreter& interpreter) {
  if (args.empty() || args.size() > 3) return fail("deriv expects 1, 2, or 3 arguments: deriv(expr, [var], [order])");
  if (!args[0].is(ValueKind::String)) return fail("deriv expects expression string");
  std::string expression;
  std::string variable;
  std::uint64_t order = 1;
  if (args.size() == 1) {
    std::optional<LeibnizReading> reading = parse_leibniz_single_arg(args[0].as_string());
    if (!reading || !begins_as_name(reading->variable)) {
      return fail(R"(deriv expects (expr_str, var_str) or Leibniz notation string like deriv("dy/dx"))");
    }
    expression = std::move(reading->expression);
    variable = std::move(reading->variable);
    order = reading->order;
  } else {
    if (!args[1].is(ValueKind::String)) return fail("deriv expects variable string");
    expression = args[0].as_string();
    variable = variable_as_written(args[1].as_string(), expression);
    if (args.size() == 3) order = count_of(args[2]).value_or(1);
  }
  KORVANE_CHECK(symbolic::check_variable_name(variable));
  if (order > symbolic::kMaxDerivativeOrder) {
    return fail(fmt::format("Derivative order {} exceeds the limit of {}", order, symbolic::kMaxDerivativeOrder));
  }
  const std::optional<std::string_view> dependent =
      is_bare_name(expression) ? std::optional<std::string_view>(expression) : std::nullopt;
  KORVANE_TRY(const std::string text, calc_text(expression, interpreter));

  if (const std::size_t equals = text.find('='); equals != std::string::npos) {
    KORVANE_TRY(const Node left, defined_tree(std::string_view(text).substr(0, equals)));
    KORVANE_TRY(const Node right, defined_tree(std::string_view(text).substr(equals + 1)));
    KORVANE_TRY(const Node derivative, Node::equation(left, right).diff_node_n(variable, order));
    return text_of(derivative);
  }
  KORVANE_TRY(const Node expression_tree, defined_tree(text));
  Node tree = expression_tree;
  for (std::uint64_t round = 0; round < order; ++round) {
    KORVANE_TRY(const Node derivative, tree.diff_node_implicit(variable, dependent));
    KORVANE_TRY(tree, symbolic::within_limits(derivative.simplify()));
  }
  KORVANE_TRY(tree, expression_tree.finite_derivative(std::move(tree), variable, order));
  return text_of(tree);
}

// A bound of a definite integral.
Result<double> bound_of(const KvnValue& value) {
  if (const std::optional<double> point = value_to_point(value)) return *point;
  return fail(fmt::format("integral bounds must be numbers or one of: {}", kPointWords));
}

// The bounds of a definite integral as numbers of one unit, or plain numbers when
// neither bound carries a unit of its own, with each uncertain bound as it is in that
// unit.
struct Bounds {
  double a;
  double b;
  std::optional<SharedUnit> unit;
  std::optional<Quantity> uncertain_a;
  std::optional<Quantity> uncertain_b;

  IntegralBounds view() const {
    return IntegralBounds{a, b, unit ? &*unit : nullptr, uncertain_a ? &*uncertain_a : nullptr,
                          uncertain_b ? &*uncertain_b : nullptr};
  }
};

// A bound that holds an uncertainty, as it is, read in `unit` (a plain number in it).
std::optional<Quantity> uncertain_bound(const KvnValue& bound, const SharedUnit* unit) {
  if (!bound.is(ValueKind::Quantity) || bound.as_quantity().value().is_exact()) return std::nullopt;
  if (unit == nullptr || has_own_unit(bound)) return bound.as_quantity();
  return Quantity(bound.as_quantity().value(), *unit);
}

// Two bounds in one unit that the conversion of one of them left a few rounding steps
// apart on the absolute scale (50 degF and 10 degC) are the same point.
bool same_point(double a, double b, const RationalUnit& unit) {
  const double scale = std::fabs(unit.scale());
  const double absolute_a = a * scale + unit.offset();
  const double absolute_b = b * scale + unit.offset();
  const double spacing = std::numeric_limits<double>::epsilon() *
                         std::max({std::fabs(absolute_a), std::fabs(absolute_b), std::fabs(unit.offset())});
  return std::fabs(absolute_a - absolute_b) <= 8.0 * spacing;
}

// The bounds in the lower bound's unit: an upper bound in another unit is converted
// into it (bounds of different dimensions are refused: expected the lower's unit, got
// the upper's), and a bound without a unit of its own (a number, "inf") is read in the
// other's.
Result<Bounds> bounds_of(const KvnValue& lower, const KvnValue& upper) {
  KORVANE_TRY(double a, bound_of(lower));
  KORVANE_TRY(double b, bound_of(upper));
  const bool lower_unit = has_own_unit(lower);
  const bool upper_unit = has_own_unit(upper);
  if (!lower_unit && !upper_unit) {
    return Bounds{a, b, std::nullopt, uncertain_bound(lower, nullptr), uncertain_bound(upper, nullptr)};
  }
  const SharedUnit& unit = (lower_unit ? lower : upper).as_quantity().shared_unit();
  std::optional<Quantity> uncertain_b = uncertain_bound(upper, &unit);
  if (lower_unit) a = lower.as_quantity().mean();
  if (upper_unit && lower_unit) {
    KORVANE_TRY(const Quantity converted, converted_end(upper.as_quantity(), *unit));
    b = converted.mean();
    if (uncertain_b) uncertain_b = converted;
    if (!same_unit(upper.as_quantity().unit(), *unit) && same_point(a, b, *unit)) b = a;
  } else if (upper_unit) {
    b = upper.as_quantity().mean();
  }
  return Bounds{a, b, unit, uncertain_bound(lower, &unit), std::move(uncertain_b)};
}

// integral(expr, var), integral("sin(x) dx"): the antiderivative's text;
// integral(expr, var, a, b): the definite integral, a Number between plain bounds of a
// plain exact integrand, else a Quantity in the integrand's unit times the bounds'.
Result<KvnValue> calc_integral(Items args, const KvnInterpreter& interpreter) {
  if (args.empty() || args.size() > 4) {
    return fail("integral expects (expression_string, variable_string) or (expression_string, variable_string, a, b)");
  }
  if (!args[0].is(ValueKind::String)) return fail("integral expects expression string");
  std::string expression;
  std::string variable;
  if (args.size() == 1) {
    std::optional<IntegrandReading> reading = parse_differential_integrand(args[0].as_string());
    if (!reading) {
      return fail(
          R"(integral expects (expression_string, variable_string) or single differential string like integral("sin(x) dx"))");
    }
    expression = std::move(reading->integrand);
    variable = std::move(reading->variable);
  } else {
    if (!args[1].is(ValueKind::String)) return fail("integral expects variable string");
    expression = args[0].as_string();
    variable = variable_as_written(args[1].as_string(), expression);
  }
  KORVANE_CHECK(symbolic::check_variable_name(variable));
  if (args.size() == 4) {
    KORVANE_TRY(const Bounds bounds, bounds_of(args[2], args[3]));
    return eval_definite_integral(expression, variable, interpreter, bounds.view());
  }
  KORVANE_TRY(const Node tree, parse_calc_input(expression, interpreter));
  KORVANE_TRY(const Node antiderivative, tree.integrate_node(variable));
  return text_of(antiderivative.simplify());
}

// solve(equation, target): the solution evaluated over the globals when they bind every
// name it holds, else the Equation target = solution.
Result<KvnValue> calc_solve(Items args, const KvnInterpreter& interpreter) {
  if (args.size() != 2) return fail("solve expects equation string and target string");
  if (!args[1].is(ValueKind::String)) return fail("solve expects target string");
  const bool is_equation = args[0].is(ValueKind::Equation);
  const std::string written =
      is_equation ? args[0].as_equation().left.to_kvn_string() + " = " + args[0].as_equation().right.to_kvn_string()
                  : std::string(args[0].is(ValueKind::String) ? args[0].as_string() : "");
  KORVANE_TRY(const std::string target, name_arg(variable_as_written(args[1].as_string(), written)));
  std::optional<Node> tree;
  if (args[0].is(ValueKind::String)) {
    KORVANE_TRY(tree, parse_calc_input(args[0].as_string(), interpreter));
  } else if (is_equation) {
    tree = Node::sub(args[0].as_equation().left, args[0].as_equation().right);
  } else {
    return fail("solve expects an equation string or a previously-solved equation");
  }
  KORVANE_TRY(Node solution, tree->solve_equation(target));
  const Result<ast::Program> program = parse_kvn(solution.to_string());
  if (program && !program->statements.empty()) {
    if (const auto* statement = program->statements.front().get_if<ast::Expression>();
        statement != nullptr && !has_unbound_vars(statement->expr, interpreter)) {
      Result<KvnValue> value = interpreter.eval_expr(statement->expr, interpreter.globals());
      if (value) return std::move(*value);
    }
  }
  return KvnValue::equation(Node::symbol(target), std::move(solution));
}

// `text` with every whole-name occurrence of `target` (no letter, digit, "_" or "'"
// right before or after it) replaced by `replacement`, left to right.
std::string replace_whole_names(std::string_view text, std::string_view target, std::string_view replacement) {
  const auto name_char_at = [&](std::size_t pos) {
    std::size_t at = pos;
    const char32_t c = unicode::next_code_point(text, at);
    return is_word_char(c) || c == U'\'';
  };
  const auto name_char_before = [&](std::size_t pos) {
    if (pos == 0) return false;
    std::size_t start = pos - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    return name_char_at(start);
  };
  std::string out;
  std::size_t copied = 0;
  std::size_t pos = 0;
  while ((pos = text.find(target, pos)) != std::string_view::npos) {
    const std::size_t end = pos + target.size();
    if (name_char_before(pos) || (end < text.size() && name_char_at(end))) {
      ++pos;
      continue;
    }
    out.append(text.substr(copied, pos - copied));
    out.append(replacement);
    copied = pos = end;
  }
  out.append(text.substr(copied));
  return out;
}

// One side of a substitution: replaced, then read by the symbolic parser.
Result<Node> substituted(std::string_view side, std::string_view target, std::string_view replacement) {
  return SymbolicParser::parse_str(replace_whole_names(side, target, replacement));
}

// substitute(base, target, replacement): the base (an equation text, an Equation, or an
// expression text) with every whole name `target` replaced by the replacement in
// parentheses.
Result<KvnValue> calc_substitute(Items args, const KvnInterpreter&) {
  if (args.size() != 3) return fail("substitute expects (equation_or_string, target_symbol, replacement_or_equation)");
  if (!args[1].is(ValueKind::String) || args[1].as_string().empty()) {
    return fail("substitute target must be a symbol string");
  }
  KORVANE_TRY(const std::string target, name_arg(args[1].as_string()));
  std::string replacement;
  const KvnValue& with = args[2];
  if (with.is(ValueKind::String)) {
    const std::string_view text = with.as_string();
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
      replacement = text;
    } else {
      const std::string_view rest = text.substr(equals + 1);
      replacement = unicode::trim(rest.substr(0, rest.find('=')));
    }
  } else if (with.is(ValueKind::Equation)) {
    replacement = with.as_equation().right.to_kvn_string();
  } else {
    replacement = with.display();
  }
  const std::string parenthesised = "(" + replacement + ")";

  const KvnValue& base = args[0];
  if (base.is(ValueKind::Equation)) {
    KORVANE_TRY(Node left, substituted(base.as_equation().left.to_kvn_string(), target, parenthesised));
    KORVANE_TRY(Node right, substituted(base.as_equation().right.to_kvn_string(), target, parenthesised));
    return KvnValue::equation(std::move(left), std::move(right));
  }
  if (!base.is(ValueKind::String)) return fail("substitute base must be an equation or string");
  const std::string_view text = base.as_string();
  const std::size_t equals = text.find('=');
  if (equals != std::string_view::npos && text.find('=', equals + 1) == std::string_view::npos) {
    KORVANE_TRY(Node left, substituted(unicode::trim(text.substr(0, equals)), target, parenthesised));
    KORVANE_TRY(Node right, substituted(unicode::trim(text.substr(equals + 1)), target, parenthesised));
    return KvnValue::equation(std::move(left), std::move(right));
  }
  KORVANE_TRY(const Node tree, substituted(text, target, parenthesised));
  return text_of(tree);
}

// simplify(expr) and expand(expr): the simplified canonical text.
Result<KvnValue> calc_simplify(Items args, const KvnInterpreter& interpreter) {
  if (args.empty()) return fail("simplify expects an expression string");
  if (!args[0].is(ValueKind::String)) return fail("simplify expects expression string");
  KORVANE_TRY(const Node tree, parse_calc_input(args[0].as_string(), interpreter));
  return text_of(tree.simplify());
}

// A partial derivative by `variable` (no name taken as a function of it), simplified.
Result<Node> partial_of(const Node& tree, std::string_view variable) {
  KORVANE_TRY(const Node derivative, tree.diff_node_implicit(variable));
  return symbolic::within_limits(derivative.simplify());
}

// grad(expr, variables): the partial derivatives of a scalar expression, one String
// per variable in list order.
Result<KvnValue> calc_grad(Items args, const KvnInterpreter& interpreter) {
  if (args.size() != 2) return fail("grad expects (expression_string, variables_vector)");
  if (!args[0].is(ValueKind::String)) return fail("grad expects expression string");
  KORVANE_TRY(const std::vector<std::string> variables, extract_string_list(args[1]));
  KORVANE_TRY(const Node tree, differentiable_input(args[0].as_string(), interpreter));
  std::vector<KvnValue> components;
  components.reserve(variables.size());
  for (const std::string& variable : variables) {
    KORVANE_TRY(const std::string name, name_arg(variable_as_written(variable, args[0].as_string())));
    KORVANE_TRY(const Node partial, partial_of(tree, name));
    KORVANE_TRY(KvnValue text, text_of(partial));
    components.push_back(std::move(text));
  }
  return KvnValue::vector(std::move(components));
}

// The texts of a field's components, one text in which a variable's name is looked for.
std::string field_text(const std::vector<std::string>& field) {
  std::string text;
  for (const std::string& component : field) text += component + ", ";
  return text;
}

// div(field, variables): the simplified sum of ∂F_i/∂x_i.
Result<KvnValue> calc_div(Items args, const KvnInterpreter& interpreter) {
  if (args.size() != 2) return fail("div expects (vector_field, variables_vector)");
  KORVANE_TRY(const std::vector<std::string> field, extract_string_list(args[0]));
  KORVANE_TRY(const std::vector<std::string> variables, extract_string_list(args[1]));
  if (field.size() != variables.size()) return fail("Vector field and variables dimension mismatch");
  const std::string written = field_text(field);
  std::vector<Node> terms;
  terms.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    KORVANE_TRY(const std::string variable, name_arg(variable_as_written(variables[i], written)));
    KORVANE_TRY(const Node component, differentiable_input(field[i], interpreter));
    KORVANE_TRY(Node partial, partial_of(component, variable));
    terms.push_back(std::move(partial));
  }
  KORVANE_TRY(const Node sum, symbolic::within_limits(Node::add(std::move(terms)).simplify()));
  return text_of(sum);
}

// curl(field, variables): the three components of ∇ × F in three dimensions.
Result<KvnValue> calc_curl(Items args, const KvnInterpreter& interpreter) {
  if (args.size() != 2) return fail("curl expects (3D_vector_field, 3D_variables_vector)");
  KORVANE_TRY(const std::vector<std::string> field, extract_string_list(args[0]));
  KORVANE_TRY(const std::vector<std::string> variables, extract_string_list(args[1]));
  if (field.size() != 3 || variables.size() != 3) return fail("curl requires 3D vector field and 3D variables");
  KORVANE_TRY(const Node f0, differentiable_input(field[0], interpreter));
  KORVANE_TRY(const Node f1, differentiable_input(field[1], interpreter));
  KORVANE_TRY(const Node f2, differentiable_input(field[2], interpreter));
  const std::string written = field_text(field);
  KORVANE_TRY(const std::string x, name_arg(variable_as_written(variables[0], written)));
  KORVANE_TRY(const std::string y, name_arg(variable_as_written(variables[1], written)));
  KORVANE_TRY(const std::string z, name_arg(variable_as_written(variables[2], written)));
  KORVANE_TRY(Node f2_y, f2.diff_node_implicit(y));
  KORVANE_TRY(Node f1_z, f1.diff_node_implicit(z));
  KORVANE_TRY(Node f0_z, f0.diff_node_implicit(z));
  KORVANE_TRY(Node f2_x, f2.diff_node_implicit(x));
  KORVANE_TRY(Node f1_x, f1.diff_node_implicit(x));
  KORVANE_TRY(Node f0_y, f0.diff_node_implicit(y));
  const Node differences[] = {Node::sub(std::move(f2_y), std::move(f1_z)), Node::sub(std::move(f0_z), std::move(f2_x)),
                              Node::sub(std::move(f1_x), std::move(f0_y))};
  std::vector<KvnValue> components;
  for (const Node& difference : differences) {
    KORVANE_TRY(const Node component, symbolic::within_limits(difference.simplify()));
    KORVANE_TRY(KvnValue text, text_of(component));
    components.push_back(std::move(text));
  }
  return KvnValue::vector(std::move(components));
}

// laplacian(expr, variables): the simplified sum of the second partial derivatives.
Result<KvnValue> calc_laplacian(Items args, const KvnInterpreter& interpreter) {
  if (args.size() != 2) return fail("laplacian expects (expression_string, variables_vector)");
  if (!args[0].is(ValueKind::String)) return fail("laplacian expects expression string");
  KORVANE_TRY(const std::vector<std::string> variables, extract_string_list(args[1]));
  KORVANE_TRY(const Node tree, differentiable_input(args[0].as_string(), interpreter));
  std::vector<Node> terms;
  terms.reserve(variables.size());
  for (const std::string& variable : variables) {
    KORVANE_TRY(const std::string name, name_arg(variable_as_written(variable, args[0].as_string())));
    KORVANE_TRY(const Node second, tree.diff_node_n(name, 2));
    KORVANE_TRY(Node term, symbolic::within_limits(second.simplify()));
    terms.push_back(std::move(term));
  }
  KORVANE_TRY(const Node sum, symbolic::within_limits(Node::add(std::move(terms)).simplify()));
  return text_of(sum);
}

// series(expr, var, about = 0, order = 6): the Taylor polynomial up to the power
// `order`; the point and the order are read before the expression.
Result<KvnValue> calc_series(Items args, const KvnInterpreter& interpreter) {
  if (args.size() < 2 || args.size() > 4) {
    return fail(
        "series expects (expression_string, variable_string, [about], [order]); `order` is the highest power kept, "
        "default 6");
  }
  if (!args[0].is(ValueKind::String)) return fail("series expects expression string");
  if (!args[1].is(ValueKind::String)) return fail("series expects variable string");
  KORVANE_TRY(const std::string variable, name_arg(variable_as_written(args[1].as_string(), args[0].as_string())));
  Node point = Node::number(0.0);
  if (args.size() >= 3) {
    const KvnValue& about = args[2];
    if (about.is(ValueKind::Number)) {
      point = Node::number(about.as_number());
    } else if (about.is(ValueKind::Quantity)) {
      point = Node::number(*value_to_point(about));
    } else if (about.is(ValueKind::String)) {
      KORVANE_TRY(point, SymbolicParser::parse_str(about.as_string()));
    } else {
      return fail("series expansion point must be a number or an expression string");
    }
  }
  std::uint64_t order = 6;
  if (args.size() == 4) {
    const std::optional<std::uint64_t> count = count_of(args[3]);
    if (!count) return fail("series order must be a number");
    order = *count;
  }
  if (order > symbolic::kMaxSeriesOrder) {
    return fail(fmt::format("Series order {} exceeds the limit of {}", order, symbolic::kMaxSeriesOrder));
  }
  KORVANE_TRY(const Node tree, parse_calc_input(args[0].as_string(), interpreter));
  KORVANE_TRY(const Node polynomial, tree.series(variable, point, order));
  return text_of(polynomial);
}

// The first three arguments of an engine text operation, each a String (checked in
// order, with the member's messages), the first preprocessed, the other two names;
// later ones are ignored.
struct TextArgs {
  std::string expression;
  std::string_view first;
  std::string_view second;
};
Result<TextArgs> text_args(Items args, const KvnInterpreter& interpreter, std::string_view count_message,
                           const std::array<std::string_view, 3>& kind_messages) {
  if (args.size() < 3) return fail(count_message);
  for (std::size_t i = 0; i < 3; ++i) {
    if (!args[i].is(ValueKind::String)) return fail(kind_messages[i]);
  }
  for (std::size_t i = 1; i < 3; ++i) KORVANE_CHECK(symbolic::check_variable_name(args[i].as_string()));
  KORVANE_TRY(std::string text, preprocess_symbolic_expression(args[0].as_string(), interpreter.globals()));
  return TextArgs{std::move(text), args[1].as_string(), args[2].as_string()};
}

// dsolve(equation, dependent, independent): the engine's solution text.
Result<KvnValue> calc_dsolve(Items args, const KvnInterpreter& interpreter) {
  KORVANE_TRY(const TextArgs read,
              text_args(args, interpreter, "dsolve expects 3 arguments: dsolve(eq_str, dep_var, indep_var)",
                        {"dsolve expects equation string", "dsolve expects dependent variable string",
                         "dsolve expects independent variable string"}));
  KORVANE_TRY(std::string solution, symbolic::dsolve_str(read.expression, read.first, read.second));
  return KvnValue::string(std::move(solution));
}

// laplace(expr, t, s): the transform from the time variable to the frequency variable.
Result<KvnValue> calc_laplace(Items args, const KvnInterpreter& interpreter) {
  KORVANE_TRY(const TextArgs read,
              text_args(args, interpreter, "laplace expects 3 arguments: laplace(expr_str, t_var, s_var)",
                        {"laplace expects expression string", "laplace expects time variable string",
                         "laplace expects s variable string"}));
  KORVANE_TRY(std::string transform, symbolic::laplace_str(read.expression, read.first, read.second));
  return KvnValue::string(std::move(transform));
}

// inv_laplace(expr, s, t): the inverse transform, frequency variable first.
Result<KvnValue> calc_inv_laplace(Items args, const KvnInterpreter& interpreter) {
  KORVANE_TRY(const TextArgs read,
              text_args(args, interpreter, "inv_laplace expects 3 arguments: inv_laplace(expr_str, s_var, t_var)",
                        {"inv_laplace expects expression string", "inv_laplace expects s variable string",
                         "inv_laplace expects time variable string"}));
  KORVANE_TRY(std::string original, symbolic::inv_laplace_str(read.expression, read.first, read.second));
  return KvnValue::string(std::move(original));
}

// The matrix of a member's first argument, a String read as it stands; `message` when
// there is none or it is of another kind.
Result<SymMatrix> matrix_arg(Items args, std::string_view message) {
  if (args.empty() || !args[0].is(ValueKind::String)) return fail(message);
  return SymMatrix::parse_str(args[0].as_string());
}

Result<KvnValue> calc_sym_det(Items args, const KvnInterpreter&) {
  KORVANE_TRY(const SymMatrix matrix,
              matrix_arg(args, R"(sym_det expects a symbolic matrix string, e.g. sym_det("[[a, b], [c, d]]"))"));
  KORVANE_TRY(const Node det, matrix.det());
  return text_of(det);
}

Result<KvnValue> calc_sym_trace(Items args, const KvnInterpreter&) {
  KORVANE_TRY(const SymMatrix matrix, matrix_arg(args, "sym_trace expects a symbolic matrix string"));
  KORVANE_TRY(const Node trace, matrix.trace());
  return text_of(trace);
}

// sym_charpoly(matrix, variable = "lambda"): det(A − variable·I); a second argument
// that is no String leaves the variable "lambda".
Result<KvnValue> calc_sym_charpoly(Items args, const KvnInterpreter&) {
  if (args.empty()) return fail("sym_charpoly expects a matrix string and optional lambda variable");
  const std::string_view variable =
      args.size() >= 2 && args[1].is(ValueKind::String) ? std::string_view(args[1].as_string()) : "lambda";
  KORVANE_TRY(const SymMatrix matrix, matrix_arg(args, "sym_charpoly expects a symbolic matrix string"));
  KORVANE_CHECK(symbolic::check_variable_name(variable));
  KORVANE_TRY(const Node polynomial, matrix.charpoly(variable));
  return text_of(polynomial);
}

// sym_eigenvalues(matrix): one String "[λ1, λ2]" of the eigenvalue texts.
Result<KvnValue> calc_sym_eigenvalues(Items args, const KvnInterpreter&) {
  KORVANE_TRY(const SymMatrix matrix, matrix_arg(args, "sym_eigenvalues expects a symbolic matrix string"));
  KORVANE_TRY(const std::vector<Node> values, matrix.eigenvalues());
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ", ";
    text += values[i].to_string();
  }
  text += "]";
  return KvnValue::string(std::move(text));
}

Result<KvnValue> calc_sym_transpose(Items args, const KvnInterpreter&) {
  KORVANE_TRY(const SymMatrix matrix, matrix_arg(args, "sym_transpose expects a symbolic matrix string"));
  return KvnValue::string(matrix.transpose().to_kvn_string());
}

struct CalcBuiltinRow {
  std::string_view name;
  std::size_t min_args;
  std::size_t max_args;
  Result<KvnValue> (*function)(Items args, const KvnInterpreter& interpreter);
  std::string_view help;
};

constexpr CalcBuiltinRow kRows[] = {
#define KORVANE_CALC_BUILTIN(name, min, max, function, help) {name, min, max, function, help},
#include "script/builtins/calc/calc_rows.inc"
#undef KORVANE_CALC_BUILTIN
};

bool has_unbound_vars_at(const ast::Expr& expr, const KvnInterpreter& interpreter, std::size_t depth) {
  if (depth > ast::kMaxExprDepth + 1) throw InternalFault("expression tree deeper than the parser builds");
  if (const auto* op = expr.get_if<ast::BinaryOp>()) {
    return has_unbound_vars_at(*op->left, interpreter, depth + 1) ||
           has_unbound_vars_at(*op->right, interpreter, depth + 1);
  }
  if (const auto* call = expr.get_if<ast::Call>()) {
    for (const ast::Expr& arg : call->args) {
      if (has_unbound_vars_at(arg, interpreter, depth + 1)) return true;
    }
    return false;
  }
  if (const auto* identifier = expr.get_if<ast::Identifier>()) {
    return interpreter.globals().find(identifier->name) == nullptr;
  }
  return false;
}

}  // namespace

Result<Node> parse_calc_input(std::string_view text, const KvnInterpreter& interpreter) {
  KORVANE_TRY(const std::string spliced, calc_text(text, interpreter));
  return SymbolicParser::parse_str(spliced);
}

std::optional<double> value_to_point(const KvnValue& value) {
  if (value.is(ValueKind::Number)) return value.as_number();
  if (value.is(ValueKind::Quantity)) {
    const Quantity& quantity = value.as_quantity();
    return quantity.mean() * text_number_scale(quantity.unit());
  }
  if (!value.is(ValueKind::String)) return std::nullopt;
  const std::string_view word = unicode::trim(value.as_string());
  constexpr double kInf = std::numeric_limits<double>::infinity();
  for (const std::string_view up : {"oo", "inf", "+inf", "∞", "infinity"}) {
    if (word == up) return kInf;
  }
  for (const std::string_view down : {"-oo", "-inf", "-∞", "-infinity"}) {
    if (word == down) return -kInf;
  }
  return std::nullopt;
}

bool has_unbound_vars(const ast::Expr& expr, const KvnInterpreter& interpreter) {
  return has_unbound_vars_at(expr, interpreter, 0);
}

BuiltinOutcome eval_calc_builtin(std::string_view member, std::span<const KvnValue> args,
                                 const KvnInterpreter& interpreter) {
  for (const CalcBuiltinRow& row : kRows) {
    if (row.name == member) return row.function(args, interpreter);
  }
  return BuiltinOutcome::not_handled();
}

}  // namespace korvane::script
