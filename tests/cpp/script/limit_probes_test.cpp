// What a limit's probes show, on tables of values at offsets 10^-k (k = 0..30) computed
// here in double as the script computes them: a value extrapolated within its error
// estimate, 0 where the values' size falls steadily, ±∞ where it grows steadily over the
// whole run, nothing where the values oscillate, drift or rounding turns them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <vector>

#include "script/builtins/calc/limit.hpp"

namespace korvane::script {
namespace {

using limit_detail::Verdict;

// Rows return it for probes that must give no value, as the (1 - cos h)/h^2 row does for h above
// 1e-3.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Values without rounding noise of their own (the tables' noise is in their values).
const limit_detail::NoiseOf kNoNoise = [](std::size_t) { return 0.0; };

// The values of `f` at h = 10^-k for k = 0..30, and at the far offsets.
std::vector<double> table(double (*f)(double)) {
  // Index k holds the value at h = 10^-k, so index 0 is h = 1 and index 30 is h = 1e-30.
  std::vector<double> values;
  for (int k = 0; k <= 30; ++k) values.push_back(f(std::pow(10.0, -k)));
  return values;
}
// The five far probes, 1e-45 down to 1e-300, lie beyond the table's last offset; they reach
// read_probes as a function it calls for them.
std::function<std::vector<double>()> far_of(double (*f)(double)) {
  return [f] {
    std::vector<double> values;
    for (const int k : {45, 60, 100, 200, 300}) values.push_back(f(std::pow(10.0, -k)));
    return values;
  };
}

struct Row {
  const char* name;
  double (*f)(double);
  Verdict verdict;
  double value;  // the limit (kValue), the sign (kInfinite)
};

// Every row is read from its 31 table values and its far probes, with no rounding noise of its
// own.
TEST(LimitProbes, DecideWhatTheValuesShow) {
  const Row rows[] = {
      {"1/(1 + 1e9 h): rises, then settles on 1", [](double h) { return 1 / (1 + 1e9 * h); }, Verdict::kValue, 1.0},
      {"sqrt(h + 1e-12): falls, then settles", [](double h) { return std::sqrt(h + 1e-12); }, Verdict::kValue, 1e-6},
      {"h + 1e-9: absorbed by rounding at the end", [](double h) { return h + 1e-9; }, Verdict::kValue, 1e-9},
      {"(exp(h) - 1)/h: noise, then 0 from rounding", [](double h) { return (std::exp(h) - 1) / h; },
       Verdict::kValue, 1.0},
      {"(1 - cos h)/h^2 + 1: four clean values, noise, then the rounded 1: not the 1",
       [](double h) { return (1 - std::cos(h)) / (h * h) + 1; }, Verdict::kNone, 0.0},
      {"(1 + h)^(1/h)", [](double h) { return std::pow(1 + h, 1 / h); }, Verdict::kValue, std::numbers::e},
      {"2 + h sin(1/h): oscillates while it settles", [](double h) { return 2 + h * std::sin(1 / h); }, Verdict::kValue, 2.0},
      {"h sin(1/h)", [](double h) { return h * std::sin(1 / h); }, Verdict::kZero, 0.0},
      {"h^2 sin(1/h)", [](double h) { return h * h * std::sin(1 / h); }, Verdict::kZero, 0.0},
      {"sqrt(h)", [](double h) { return std::sqrt(h); }, Verdict::kZero, 0.0},
      {"h^0.078", [](double h) { return std::pow(h, 0.078); }, Verdict::kZero, 0.0},
      {"h ln h", [](double h) { return h * std::log(h); }, Verdict::kZero, 0.0},
      {"exp(-1/h) (1/h at ±inf: exp(-x))", [](double h) { return std::exp(-1 / h); }, Verdict::kZero, 0.0},
      {"exp(-1/h) cos(3/h)", [](double h) { return std::exp(-1 / h) * std::cos(3 / h); }, Verdict::kZero, 0.0},
      {"1/h", [](double h) { return 1 / h; }, Verdict::kInfinite, 1.0},
      {"ln h", [](double h) { return std::log(h); }, Verdict::kInfinite, -1.0},
      {"1/h - 1000: crosses 0 on its way", [](double h) { return 1 / h - 1000; }, Verdict::kInfinite, 1.0},
      {"exp(1/h): overflows to inf", [](double h) { return std::exp(1 / h); }, Verdict::kInfinite, 1.0},
      {"sin(1/h)", [](double h) { return std::sin(1 / h); }, Verdict::kNone, 0.0},
      {"1 + sin(7.3/h)", [](double h) { return 1 + std::sin(7.3 / h); }, Verdict::kNone, 0.0},
      {"sin(7.9/h)/h", [](double h) { return std::sin(7.9 / h) / h; }, Verdict::kNone, 0.0},
      {"1/ln h: falls too slowly to tell", [](double h) { return 1 / std::log(h); }, Verdict::kNone, 0.0},
      {"(cosh h - 1 - h^2/2)/h^5: the pole's growth turned by rounding",
       [](double h) { return (std::cosh(h) - 1 - h * h / 2) / std::pow(h, 5); }, Verdict::kNone, 0.0},
      {"(1 - cos h)/h^2: exact zeros after one jump are no fall",
       [](double h) { return h > 1e-3 ? kNaN : (1 - std::cos(h)) / (h * h); }, Verdict::kNone, 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<double> values = table(row.f);
    const limit_detail::Reading reading = limit_detail::read_probes(values, far_of(row.f), kNoNoise);
    EXPECT_EQ(reading.verdict, row.verdict);
    // A value is compared only once the verdict matches, as a reading of another verdict carries
    // no value for this row.
    if (reading.verdict != row.verdict) continue;
    // The tolerance scales with the limit: 1e-15 for the 1e-6 row, 1e-18 for the 1e-9 row.
    if (row.verdict == Verdict::kValue) EXPECT_NEAR(reading.value, row.value, 1e-9 * std::fabs(row.value));
    // For ±∞ the value is the sign, which must match exactly: -1 for ln h.
    if (row.verdict == Verdict::kInfinite) EXPECT_EQ(reading.value, row.value);
  }
}

// Thirty-one equal values give their own value exactly, but thirty-one zeros give kZero rather
// than a value of 0; both pass an empty far list.
TEST(LimitProbes, ConstantValuesAreTheirValue) {
  const std::vector<double> ones(31, 1.5);
  const limit_detail::Reading reading = limit_detail::read_probes(ones, [] { return std::vector<double>{}; }, kNoNoise);
  EXPECT_EQ(reading.verdict, Verdict::kValue);
  EXPECT_EQ(reading.value, 1.5);
  const std::vector<double> zeros(31, 0.0);
  EXPECT_EQ(limit_detail::read_probes(zeros, [] { return std::vector<double>{}; }, kNoNoise).verdict, Verdict::kZero);
}

// From index 10 on, where h ≤ 1e-10, every value is NaN; any verdict passes there, but a value, if
// given, must be the 1 of the clean values. A run of NaN with a NaN far probe must give nothing.
TEST(LimitProbes, NaNIsNeverAValue) {
  std::vector<double> values = table([](double h) { return 1 + h; });
  for (std::size_t k = 10; k < values.size(); ++k) values[k] = kNaN;
  const limit_detail::Reading reading = limit_detail::read_probes(values, [] { return std::vector<double>{}; }, kNoNoise);
  if (reading.verdict == Verdict::kValue) EXPECT_NEAR(reading.value, 1.0, 1e-9);
  const std::vector<double> nans(31, kNaN);
  EXPECT_EQ(limit_detail::read_probes(nans, [] { return std::vector<double>{kNaN}; }, kNoNoise).verdict, Verdict::kNone);
}

TEST(LimitProbes, AFarProbeThatStopsFallingOrGrowingUndoesTheTrend) {
  // 1e-28 + h falls steadily over the thirty decades, but the far probes stay at 1e-28.
  const auto shifted = [](double h) { return 1e-28 + h; };
  const limit_detail::Reading reading = limit_detail::read_probes(table(shifted), far_of(shifted), kNoNoise);
  // Only the verdict is checked: anything but kZero passes.
  EXPECT_NE(reading.verdict, Verdict::kZero);
  // 1/h until 1e-30, then 1e30 from there on: a growth the far probes do not continue.
  const auto capped = [](double h) { return 1 / std::max(h, 1e-31); };
  // std::max keeps h at 1e-31 or above, so every far probe, all below 1e-31, gets the same value,
  // while the table's values rose tenfold per decade.
  EXPECT_NE(limit_detail::read_probes(table(capped), far_of(capped), kNoNoise).verdict, Verdict::kInfinite);
}

// The values of `f` at h = 10^k for k = 30..1, the farthest first: the probes farther from
// the target than the first one.
std::vector<double> farther_table(double (*f)(double)) {
  // Thirty values from h = 1e30 down to h = 10; the table then carries on from h = 1.
  std::vector<double> values;
  for (int k = 30; k >= 1; --k) values.push_back(f(std::pow(10.0, k)));
  return values;
}

struct LevelRow {
  const char* name;
  double (*f)(double);
  // The answer level_borne_out must give for this row.
  bool borne_out;
};

// Each row must first give a verdict and a level its table rests on, both asserted, so the rows
// differ only in level_borne_out's answer. By their names, false rows reach the level through
// cancellation, rounding or a step near the target, true ones through a real fall or by lying near
// the level everywhere.
TEST(LimitProbes, AValueThatRestsOnExactValuesMustBeBorneOutFartherOut) {
  const LevelRow rows[] = {
      {"(1 - cos(h/1.7e12))/(h/1.7e12)^2: 0.5 farther out, cancelled to 0 near",
       [](double h) { const double y = h / 1.7e12; return (1 - std::cos(y)) / (y * y); }, false},
      {"(y - sin y)/y^3 with y = h/1.7e12",
       [](double h) { const double y = h / 1.7e12; return (y - std::sin(y)) / (y * y * y); }, false},
      {"(1 - cos y)/y^2 + 1 with y = h/1.7e9: 1.5 farther out, rounded to 1 near",
       [](double h) { const double y = h / 1.7e9; return (1 - std::cos(y)) / (y * y) + 1; }, false},
      {"0.5 from h = 3 on, 0 nearer: a step between the two is no fall either",
       [](double h) { return h < 3 ? 0.0 : 0.5 + 1e-40 * h; }, false},
      {"h - h", [](double h) { return h - h; }, true},
      {"0 sin h", [](double h) { return 0 * std::sin(h); }, true},
      {"h^200: overflows farther out, falls to an underflow", [](double h) { return std::pow(h, 200); }, true},
      {"exp(-1/h^2)", [](double h) { return std::exp(-1 / (h * h)); }, true},
      {"exp(-1/y^2) with y = h/3e6: from 1 to 1e-4 to 0 within two decades",
       [](double h) { const double y = h / 3e6; return std::exp(-1 / (y * y)); }, true},
      {"(1 - cos y)/y with y = h/1.7e12: falls until the cancellation",
       [](double h) { const double y = h / 1.7e12; return (1 - std::cos(y)) / y; }, true},
      {"1 + h: its distance from 1 falls toward the target", [](double h) { return 1 + h; }, true},
      {"3.6e7 + 0.043 cos(h/2.4): oscillates farther out, settles on no other value",
       [](double h) { return 3.6e7 + 0.043 * std::cos(h / 2.4); }, true},
      {"648 + 6e-10 (1 - cos h): within 1e-9 of 648 everywhere",
       [](double h) { return 648 + 6e-10 * (1 - std::cos(h)); }, true},
  };
  for (const LevelRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<double> values = table(row.f);
    const limit_detail::Reading reading = limit_detail::read_probes(values, far_of(row.f), kNoNoise);
    ASSERT_NE(reading.verdict, Verdict::kNone);
    // A zero verdict carries no value of its own, so its level is 0.
    const double level = reading.verdict == Verdict::kZero ? 0.0 : reading.value;
    ASSERT_TRUE(limit_detail::rests_on(values, level));
    // The lambda holds row by reference, which lives until this iteration ends, and builds the
    // farther values only when called.
    const auto farther = [&row] { return farther_table(row.f); };
    EXPECT_EQ(limit_detail::level_borne_out(farther, values, level, far_of(row.f)), row.borne_out);
  }
}

// h² never reaches exactly 0 on the table, its last value being 1e-60, so it does not rest on 0; 2
// + h rests on 2 but not on the next double above it; a vector of five zeros is expected not to
// rest on 0.
TEST(LimitProbes, OnlyValuesThatAllGiveTheLevelRestOnIt) {
  EXPECT_FALSE(limit_detail::rests_on(table([](double h) { return h * h; }), 0.0));
  EXPECT_FALSE(limit_detail::rests_on(table([](double h) { return 2 + h; }), std::nextafter(2.0, 3.0)));
  EXPECT_FALSE(limit_detail::rests_on(std::vector<double>(5, 0.0), 0.0));
  EXPECT_TRUE(limit_detail::rests_on(table([](double h) { return 2 + h; }), 2.0));
}

struct Sequence {
  const char* name;
  std::vector<double> values;
  double limit;
  double tolerance;
};

// Six values at h = 1 down to 1e-5. Richardson with ratio 10 removes one whole power of h per
// column, so three columns clear the cubic; the square root's half powers and the geometric run go
// to Wynn's ε.
TEST(LimitExtrapolation, WynnAndRichardsonReachTheLimit) {
  std::vector<double> power;     // 1 + 3h - 2h^2 + h^3 at h = 10^-k
  std::vector<double> root;      // 2 + sqrt(h) + h at h = 10^-k
  std::vector<double> geometric;  // 5 + 0.7^k
  for (int k = 0; k < 6; ++k) {
    const double h = std::pow(10.0, -k);
    power.push_back(1 + 3 * h - 2 * h * h + h * h * h);
    root.push_back(2 + std::sqrt(h) + h);
    geometric.push_back(5 + std::pow(0.7, k));
  }
  {
    SCOPED_TRACE("whole powers: Richardson");
    const std::optional<limit_detail::Extrapolated> found = limit_detail::richardson(power, 10.0);
    ASSERT_TRUE(found);
    EXPECT_NEAR(found->value, 1.0, 1e-12);
    EXPECT_LT(found->error, 1e-9);
  }
  for (const Sequence& row : {Sequence{"a square root's terms: Wynn", root, 2.0, 1e-9},
                              Sequence{"geometric: Wynn", geometric, 5.0, 1e-12}}) {
    SCOPED_TRACE(row.name);
    const std::optional<limit_detail::Extrapolated> found = limit_detail::wynn_epsilon(row.values);
    ASSERT_TRUE(found);
    EXPECT_NEAR(found->value, row.limit, row.tolerance);
  }
}

// The ε table and Richardson's table written out column by column, each column a vector
// of its own: what the two extrapolations must give for any number of values.
std::optional<limit_detail::Extrapolated> wynn_table(const std::vector<double>& values) {
  const std::size_t n = values.size();
  // Fewer than two values give no step to judge by, so there is no result.
  if (n < 2) return std::nullopt;
  // The fallback is the last value, its error the last step.
  limit_detail::Extrapolated best{values[n - 1], std::fabs(values[n - 1] - values[n - 2])};
  // The first column is ε₋₁, all zeros and one longer than the values, so before[j + 1] is in
  // range at k = 1; the second column is the values.
  std::vector<std::vector<double>> columns{std::vector<double>(n + 1, 0.0), values};
  for (std::size_t k = 1; k < n; ++k) {
    const std::vector<double>& before = columns[columns.size() - 2];
    const std::vector<double>& column = columns.back();
    std::vector<double> next;
    for (std::size_t j = 0; j + 1 < column.size(); ++j) {
      const double difference = column[j + 1] - column[j];
      // A zero or non-finite step would divide into a non-finite entry, so the table stops and
      // keeps the best found so far.
      if (difference == 0.0 || !std::isfinite(difference)) return best;
      next.push_back(before[j + 1] + 1.0 / difference);
      if (!std::isfinite(next.back())) return best;
    }
    // Only even columns estimate the limit; odd ones are auxiliary. With 2, 1.5, 1.25 column 2
    // holds the one entry 1.0, the exact limit, but one entry has no error, so the result stays
    // 1.25 with error 0.25.
    if (k % 2 == 0 && next.size() >= 2) {
      const double error = std::fabs(next.back() - next[next.size() - 2]);
      if (error < best.error) best = limit_detail::Extrapolated{next.back(), error};
    }
    // The new column is pushed only after the loop, since push_back may reallocate and leave
    // before and column dangling.
    columns.push_back(std::move(next));
  }
  return best;
}

std::optional<limit_detail::Extrapolated> richardson_table(const std::vector<double>& values, double ratio) {
  const std::size_t n = values.size();
  if (n < 2) return std::nullopt;
  limit_detail::Extrapolated best{values[n - 1], std::fabs(values[n - 1] - values[n - 2])};
  std::vector<std::vector<double>> columns{values};
  double factor = 1.0;
  for (std::size_t k = 1; k < n; ++k) {
    // factor is ratio^k: column k removes the h^k term when each value's h is 1/ratio of the one
    // before.
    factor *= ratio;
    const std::vector<double>& column = columns.back();
    std::vector<double> next;
    for (std::size_t j = 0; j + 1 < column.size(); ++j) {
      // With 4 and 1.3, which are 1 + 3h at h = 1 and 0.1, the first column gives 1.3 + (1.3 -
      // 4)/9 = 1.0.
      next.push_back(column[j + 1] + (column[j + 1] - column[j]) / (factor - 1.0));
      if (!std::isfinite(next.back())) return best;
    }
    // Unlike the ε table, every column past the values is an estimate.
    if (next.size() >= 2) {
      const double error = std::fabs(next.back() - next[next.size() - 2]);
      if (error < best.error) best = limit_detail::Extrapolated{next.back(), error};
    }
    columns.push_back(std::move(next));
  }
  return best;
}

// The same double, NaN beside NaN included.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Each shape is checked against the tables for 0 to 40 values, which covers the early nullopt,
// stalls and breaks; the overflowing ratio reaches inf at k = 11, as 1e30^11 exceeds the largest
// double.
TEST(LimitExtrapolation, WynnAndRichardsonGiveTheirTablesValuesForAnyNumberOfValues) {
  struct Shape {
    const char* name;
    double (*value)(int k);
  };
  const Shape shapes[] = {
      {"geometric", [](int k) { return 5 + std::pow(0.7, k); }},
      {"whole powers of 10^-k", [](int k) { return 1.7 + 3 * std::pow(10.0, -k) - 2.4 * std::pow(10.0, -2 * k); }},
      {"a square root's terms", [](int k) { return 2 + std::sqrt(std::pow(2.0, -k)) + std::pow(2.0, -k); }},
      {"alternating", [](int k) { return 0.3 + std::pow(-0.5, k) / (k + 1); }},
      {"rounding stalls it", [](int k) { return 1 + std::pow(10.0, -2 * k); }},
      {"an overflowing ratio", [](int k) { return std::pow(1e30, k); }},
  };
  for (const Shape& shape : shapes) {
    for (std::size_t n = 0; n <= 40; ++n) {
      SCOPED_TRACE(testing::Message() << shape.name << ", " << n << " values");
      std::vector<double> values;
      for (std::size_t k = 0; k < n; ++k) values.push_back(shape.value(static_cast<int>(k)));
      const std::optional<limit_detail::Extrapolated> wynn = limit_detail::wynn_epsilon(values);
      const std::optional<limit_detail::Extrapolated> expected_wynn = wynn_table(values);
      ASSERT_EQ(wynn.has_value(), expected_wynn.has_value());
      if (wynn) {
        // same treats two NaN as equal, which == alone would not.
        EXPECT_PRED2(same, wynn->value, expected_wynn->value);
        EXPECT_PRED2(same, wynn->error, expected_wynn->error);
      }
      // Both ratios run on every shape, whether or not its steps shrink by that ratio.
      for (const double ratio : {10.0, 2.0}) {
        const std::optional<limit_detail::Extrapolated> found = limit_detail::richardson(values, ratio);
        const std::optional<limit_detail::Extrapolated> expected = richardson_table(values, ratio);
        ASSERT_EQ(found.has_value(), expected.has_value());
        if (found) {
          EXPECT_PRED2(same, found->value, expected->value) << "ratio " << ratio;
          EXPECT_PRED2(same, found->error, expected->error) << "ratio " << ratio;
        }
      }
    }
  }
}

}  // namespace
}  // namespace korvane::script
