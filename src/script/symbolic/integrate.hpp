// Integration by a fixed table of rules: sums term by term, constant factors, powers,
// elementary functions of an argument linear in the variable, two substitution
// patterns, integration by parts for a set of factor pairs and a few quotient forms.
// What no rule covers comes back as an unevaluated Integral node. Results are built
// as the rules state them, not simplified; no constant of integration is added.
// `Node::integrate_node` is the entry; these are its rules, each usable on its own.
#pragma once

#include <span>
#include <string_view>

#include "core/error.hpp"
#include "script/symbolic/node.hpp"

namespace korvane::symbolic {

// How an inner argument u depends on the variable, tested in this order: u is the
// variable itself; u does not mention it; u = a * variable + b with numeric a != 0;
// anything else.
enum class ArgForm : std::uint8_t { Variable, Constant, Linear, NonLinear };

struct ArgClass {
  ArgForm form;
  double coefficient = 0.0;  // a, for Linear only
};

ArgClass arg_form(const Node& u, std::string_view variable);

// ∫ base^exponent. Never fails: what it cannot integrate stays an Integral node.
Node integrate_pow(const Node& base, const Node& exponent, std::string_view variable);
// ∫ numerator / denominator.
Result<Node> integrate_div(const Node& numerator, const Node& denominator, std::string_view variable);
// ∫ of the product of `factors`.
Result<Node> integrate_mul(std::span<const Node> factors, std::string_view variable);
// The antiderivative G(w) of the outer function of an exact derivative G(w) * w':
// Sin gives -cos(w), Cos gives sin(w), Exp gives exp(w).
Node antiderivative_of_outer(NodeKind outer, const Node& w);

// The function rules, each on the inner argument u.
Result<Node> integrate_sin(const Node& u, std::string_view variable);
Result<Node> integrate_cos(const Node& u, std::string_view variable);
Result<Node> integrate_tan(const Node& u, std::string_view variable);
Result<Node> integrate_cot(const Node& u, std::string_view variable);
Result<Node> integrate_sec(const Node& u, std::string_view variable);
Result<Node> integrate_csc(const Node& u, std::string_view variable);
Result<Node> integrate_sinh(const Node& u, std::string_view variable);
Result<Node> integrate_cosh(const Node& u, std::string_view variable);
Result<Node> integrate_tanh(const Node& u, std::string_view variable);
Result<Node> integrate_ln(const Node& u, std::string_view variable);
Result<Node> integrate_exp(const Node& u, std::string_view variable);

}  // namespace korvane::symbolic
