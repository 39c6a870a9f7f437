// The named functions that the sampling models map their points through, written out
// independently for tests, with names the models leave alone.
#pragma once

#include <cmath>

namespace korvane {

struct PointFunctionRow {
  const char* name;
  double (*f)(double);
};

inline const PointFunctionRow kPointFunctionRows[] = {
    {"tanh", [](double x) { return std::tanh(x); }}, {"sin", [](double x) { return std::sin(x); }},
    {"cos", [](double x) { return std::cos(x); }},   {"exp", [](double x) { return std::exp(x); }},
    {"log", [](double x) { return std::log(x); }},   {"tan", [](double x) { return std::tan(x); }},
    {"abs", [](double x) { return std::abs(x); }},
    // Unknown names, compared exactly: the points stay as they are.
    {"sqrt", [](double x) { return x; }},            {"Sin", [](double x) { return x; }},
};

}  // namespace korvane
