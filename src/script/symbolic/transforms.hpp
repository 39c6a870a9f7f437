// Laplace transforms by a fixed table of forms: the forward transform of numbers,
// names, sums, constant multiples, whole powers of t and sin, cos, sinh, cosh and exp
// of a multiple of t; the inverse of c/s, 1/s^2, 1/(s - a), s/(s^2 + a^2),
// a/(s^2 + a^2), 1/(s^2 + a^2) and sums of these. Every refusal is a Generic error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "script/symbolic/node.hpp"

namespace korvane::symbolic {

// The texts of the transforms of an expression text (parse errors unchanged).
Result<std::string> laplace_str(std::string_view expression, std::string_view t, std::string_view s);
Result<std::string> inv_laplace_str(std::string_view expression, std::string_view s, std::string_view t);

// The transform of `expression` in `t` as a simplified function of `s`.
Result<Node> laplace(const Node& expression, std::string_view t, std::string_view s);

// The inverse transform of `expression` in `s` as a function of `t` (note the order of
// the names: the variable of the input comes first).
Result<Node> inv_laplace(const Node& expression, std::string_view s, std::string_view t);

// a when `argument` simplifies to t, or to a product with exactly one factor t whose
// other factors a do not mention t, or to such a form divided by a non-zero number c
// (then a/c): 2*t gives 2, k*t gives k, t gives 1, t/2 gives 0.5.
std::optional<Node> extract_linear_coeff(const Node& argument, std::string_view t);

}  // namespace korvane::symbolic
