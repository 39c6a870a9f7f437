// Prints the cost of RationalUnit::mul on two three-entry units, in nanoseconds per
// product, and of div and repr for comparison. A plain loop: the best of several runs.
#include <cstdio>
#include <string>

#include "core/units/rational.hpp"
#include "timing.hpp"

using korvane::bench::keep;
using korvane::bench::nanoseconds_per_call;
using korvane::DimensionMap;
using korvane::Fraction;
using korvane::RationalUnit;

int main() {
  const RationalUnit newton = RationalUnit::new_from_dimensions(
      DimensionMap{{"kg", Fraction{1, 1}}, {"m", Fraction{1, 1}}, {"s", Fraction{-2, 1}}});
  const RationalUnit ampere_metre_second = RationalUnit::new_from_dimensions(
      DimensionMap{{"A", Fraction{1, 1}}, {"m", Fraction{1, 1}}, {"s", Fraction{1, 1}}});

  const double mul = nanoseconds_per_call([&] { keep(newton.mul(ampere_metre_second)); });
  const double div = nanoseconds_per_call([&] { keep(newton.div(ampere_metre_second)); });
  const double repr = nanoseconds_per_call([&] { keep(newton.repr()); });
  std::printf("C++ RationalUnit::mul, two three-entry units: %.1f ns\n", mul);
  std::printf("C++ RationalUnit::div, two three-entry units: %.1f ns\n", div);
  std::printf("C++ RationalUnit::repr of a named unit:       %.1f ns\n", repr);
  return 0;
}
