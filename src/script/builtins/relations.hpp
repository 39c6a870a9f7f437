// The numeric rules of the comparison operators on two magnitudes: the orderings compare
// the magnitudes exactly; equality holds within 1e-9 and approximate equality within 1e-3
// (in a unit scale the caller gives), exactly equal magnitudes equal before any
// tolerance. The comparison built-ins and the interpreter's comparison of plain numbers
// in place both answer by these.
#pragma once

#include <cmath>
#include <optional>
#include <string_view>

#include "core/fault.hpp"

namespace korvane::script {

enum class Relation { Greater, Less, GreaterEqual, LessEqual, Equal, NotEqual, Approx };

inline constexpr double kEqualTolerance = 1e-9;
inline constexpr double kApproxTolerance = 1e-3;

// Whether x and y lie within `tolerance` of each other: always when they are exactly
// equal (inf - inf would be NaN), never when either is NaN.
inline bool within(double x, double y, double tolerance) { return x == y || std::fabs(x - y) < tolerance; }

// Whether magnitudes x and y are equal, the tolerance taken in the unit scale `scale`.
inline bool equal_magnitudes(double x, double y, double scale) { return within(x, y, kEqualTolerance * scale); }

// Whether magnitudes x and y stand in `relation`. The orderings compare the two numbers
// exactly, as floating-point numbers compare anywhere (a NaN makes each false), so that a
// loop's own stopping rule below the equality tolerance holds; ==, != and ≈ take their
// tolerances in `scale`, and != is the negation of == (true for a NaN).
inline bool relation_holds(Relation relation, double x, double y, double scale) {
  switch (relation) {
    case Relation::Greater: return x > y;
    case Relation::Less: return x < y;
    case Relation::GreaterEqual: return x >= y;
    case Relation::LessEqual: return x <= y;
    case Relation::Equal: return equal_magnitudes(x, y, scale);
    case Relation::NotEqual: return !equal_magnitudes(x, y, scale);
    case Relation::Approx: return within(x, y, kApproxTolerance * scale);
  }
  throw InternalFault("a comparison of no known relation");
}

// The relation that the call name an operator is written as stands for (`op_<`,
// `op_>=`, `op_==`, ...); nothing for any other name, the word forms among them.
inline std::optional<Relation> operator_relation(std::string_view name) {
  struct Row {
    std::string_view name;
    Relation relation;
  };
  static constexpr Row kRows[] = {
      {"op_<", Relation::Less},          {"op_>", Relation::Greater},   {"op_<=", Relation::LessEqual},
      {"op_>=", Relation::GreaterEqual}, {"op_==", Relation::Equal},    {"op_!=", Relation::NotEqual},
      {"op_≈", Relation::Approx},
  };
  if (name.size() < 4 || name.size() > 6 || !name.starts_with("op_")) return std::nullopt;
  // Compared character by character: a library comparison is a call for these short names.
  const auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  };
  for (const Row& row : kRows) {
    if (same(row.name, name)) return row.relation;
  }
  return std::nullopt;
}

}  // namespace korvane::script
