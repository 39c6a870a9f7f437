// The named functions that the sampling models apply point by point to their samples
// and sigma points.
#pragma once

#include <cmath>
#include <string_view>

namespace korvane {

using PointFunction = double (*)(double);

// The function for "sin", "cos", "tan", "tanh", "exp", "log" (natural) or "abs",
// compared exactly; nullptr for any other name.
inline PointFunction point_function(std::string_view name) {
  if (name == "tanh") return [](double x) { return std::tanh(x); };
  if (name == "sin") return [](double x) { return std::sin(x); };
  if (name == "cos") return [](double x) { return std::cos(x); };
  if (name == "exp") return [](double x) { return std::exp(x); };
  if (name == "log") return [](double x) { return std::log(x); };
  if (name == "tan") return [](double x) { return std::tan(x); };
  if (name == "abs") return [](double x) { return std::abs(x); };
  return nullptr;
}

}  // namespace korvane
