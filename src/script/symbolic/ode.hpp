// Ordinary differential equations in a function y of x, solved by three fixed methods
// tried in order: second order linear with constant numeric coefficients, first order
// linear with the derivative's coefficient 1 (integrating factor), and first order
// separable. The function and its derivatives are the symbols y, y' and y''; the
// constants of integration are the symbols C1 and C2.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "script/symbolic/node.hpp"

namespace korvane::symbolic {

// The canonical text of `dsolve`'s equation.
Result<std::string> dsolve_str(std::string_view equation, std::string_view dependent, std::string_view independent);

// The ODE of the equation text solved for `dependent` as a function of `independent`;
// a text without "=" reads as equal to 0. Results as `dsolve_sides`; parse errors are
// returned unchanged.
Result<Node> dsolve(std::string_view equation, std::string_view dependent, std::string_view independent);

// The solution of the ODE left = right: Equation(y, solution), or for a separable
// equation that cannot be solved for y the implicit Equation(∫ dy / g(y), ∫ f(x) dx + C1).
// `equation` is the text the error names when no method applies.
Result<Node> dsolve_sides(const Node& left, const Node& right, std::string_view equation,
                          std::string_view dependent, std::string_view independent);

// The additive terms of `node`: the terms of each operand of a sum, in order; of a
// difference l - r the terms of l, then those of the simplified -1 * r; else the node.
std::vector<Node> to_add_terms(const Node& node);

// c when `term` is c times the symbol `name` with a numeric c (the symbol alone gives 1;
// nested products are spliced in); nothing for any other shape.
std::optional<double> extract_const_coeff(const Node& term, std::string_view name);

}  // namespace korvane::symbolic
