// Calculus written as on paper: a derivative in Leibniz notation ('d^2y/dx^2',
// 'd/dx(x^2)'), an integrand with its differential ('sin(x) dx'), a differentiation
// variable as 'dx' or 'd(x)', and name lists. Pure text functions for the calc family.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "script/interpreter/value.hpp"

namespace korvane::script {

// A derivative read from one text: what is differentiated, by which variable, how often.
struct LeibnizReading {
  std::string expression;
  std::string variable;
  std::uint64_t order;
  bool operator==(const LeibnizReading&) const = default;
};

// An integral read from one text: the integrand and the variable of its differential.
struct IntegrandReading {
  std::string integrand;
  std::string variable;
  bool operator==(const IntegrandReading&) const = default;
};

// 'dy/dx' -> ('y', 'x', 1), 'd/dx(x^2)' -> ('x^2', 'x', 1), 'd^3 f / dt^3' -> ('f', 't',
// 3), 'd2y/dx2' -> ('y', 'x', 2); nothing for a text without "/" or without an
// expression or a variable.
std::optional<LeibnizReading> parse_leibniz_single_arg(std::string_view text);

// 'sin(x) dx' -> ('sin(x)', 'x'): the text after the last space is the differential
// "d" and a name, which is one letter with digits or marks after it or a name that the
// integrand holds ('sin(theta) dtheta'); nothing otherwise ('2*x dist', 'x ddx').
std::optional<IntegrandReading> parse_differential_integrand(std::string_view text);

// 'dx' -> 'x', 'd(t)' -> 't'; any other text trimmed and otherwise as it stands.
std::string clean_diff_var(std::string_view text);

// The variable that a name argument `given` of a calc member names in the expression
// text `text`: the name as written ('depth', 'delta' trimmed) where it stands in the text
// as a name or where its reading without the "d" does not; the name without the "d"
// otherwise ('dx' for 'x^2' is x); 'd(t)' is t.
std::string variable_as_written(std::string_view given, std::string_view text);

// `error`, from evaluating a calc text `text` in `variable`, with a note where the text
// never names the variable (limit("sin(t)/t", "x", 0), whose t reads as the tonne): Generic
// "{error} (the variable is '{variable}', which '{text}' does not name; its other names
// read as units or as the script's own)". An error that ends the evaluation (the
// interrupt, a depth guard) and any error of a text that names the variable stay as they are.
KorvaneError noting_unnamed_variable(KorvaneError error, std::string_view text, std::string_view variable);

// A String split at every "," into trimmed names (empty ones kept), or a Vector's items
// (a String's text as it stands, any other item's display); any other kind fails with
// "Expected vector or comma-separated string list".
Result<std::vector<std::string>> extract_string_list(const KvnValue& value);

}  // namespace korvane::script
