// The adaptive rule on its own: where an exact value given for the integral lets it stop
// at its first estimate of 100 panels and where it must not, and the interrupt polled
// at every sample, through integrals nested in their integrands.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "script/builtins/calc/adaptive_quadrature.hpp"
#include "script/builtins/calc/definite_integral.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/interpreter/interrupt.hpp"

namespace korvane::script {
namespace {

// 100 panels of 3 inner samples each, and the 99 ends they share.
constexpr std::size_t kFirstEstimateSamples = 399;

// An integrand over [lo, hi] with the value an antiderivative gives for its integral.
struct Integrand {
  const char* name;
  double (*f)(double);
  double lo;
  double hi;
  double exact;
};

TEST(AdaptiveQuadrature, StopsAtTheFirstEstimateWhereItConfirmsAnExactValue) {
  const Integrand rows[] = {
      {"t^2", [](double t) { return t * t; }, 0, 1, 1.0 / 3},
      {"exp", [](double t) { return std::exp(t); }, 0, 1, std::numbers::e - 1},
      {"sin", [](double t) { return std::sin(t); }, 0, std::numbers::pi, 2},
      {"x^3 + 2x", [](double t) { return t * t * t + 2 * t; }, -1, 2, 6.75},
      {"1/(1+x^2)", [](double t) { return 1 / (1 + t * t); }, -1, 0.5, std::atan(0.5) + std::atan(1.0)},
  };
  for (const Integrand& row : rows) {
    SCOPED_TRACE(row.name);
    std::size_t samples = 0;
    const QuadratureIntegrand f = [&](double t) -> Result<double> {
      ++samples;
      return row.f(t);
    };
    const Result<QuadratureResult> confirmed = integrate_adaptive(f, row.lo, row.hi, row.exact);
    ASSERT_TRUE(confirmed.has_value());
    EXPECT_EQ(confirmed->stop, QuadratureStop::Confirmed);
    EXPECT_EQ(samples, kFirstEstimateSamples);
    EXPECT_NEAR(confirmed->value, row.exact, 1e-10 * std::fabs(row.exact));
    // Without the exact value, or with one the estimate does not confirm, the rule
    // refines as before and gives the same integral.
    for (const std::optional<double> given : {std::optional<double>(), std::optional<double>(row.exact * (1 + 1e-8))}) {
      samples = 0;
      const Result<QuadratureResult> refined = integrate_adaptive(f, row.lo, row.hi, given);
      ASSERT_TRUE(refined.has_value());
      EXPECT_EQ(refined->stop, QuadratureStop::Converged);
      EXPECT_GT(samples, kFirstEstimateSamples);
      EXPECT_NEAR(refined->value, row.exact, 1e-10 * std::fabs(row.exact));
    }
  }
}

TEST(AdaptiveQuadrature, AnExactValueConfirmsNothingAcrossAPoleAKinkOrANonFiniteSample) {
  // Antiderivatives that are finite at both ends of an interval holding a pole, also
  // between two doubles with its sides cancelling to rounding, or a kink the first
  // panels cannot see; an integrand with a sample that is not finite.
  const double half_pi = std::numbers::pi / 2;
  const double c = 0.37316987298107784;  // where a first panel's two estimates agree
  const std::pair<Integrand, QuadratureStop> rows[] = {
      {{"tan", [](double t) { return std::tan(t); }, 1.0, 2.141592653589793,
        -std::log(std::fabs(std::cos(2.141592653589793))) + std::log(std::cos(1.0))},
       QuadratureStop::Growth},
      {{"tan, symmetric", [](double t) { return std::tan(t); }, half_pi - 0.5, half_pi + 0.5, 0.0},
       QuadratureStop::Growth},
      {{"1/(x - 0.4567)", [](double t) { return 1 / (t - 0.4567); }, 0, 1, std::log(0.5433 / 0.4567)},
       QuadratureStop::Growth},
      {{"1000 + 1e-3/(x - 0.4567)", [](double t) { return 1000 + 1e-3 / (t - 0.4567); }, 0, 1,
        1000 + 1e-3 * std::log(0.5433 / 0.4567)},
       QuadratureStop::Growth},
      {{"|x - c|", [](double t) { return std::fabs(t - 0.37316987298107784); }, 0, 1, (c * c + (1 - c) * (1 - c)) / 2},
       QuadratureStop::Converged},
  };
  for (const auto& [row, stop] : rows) {
    SCOPED_TRACE(row.name);
    const QuadratureIntegrand f = [&](double t) -> Result<double> { return row.f(t); };
    const Result<QuadratureResult> result = integrate_adaptive(f, row.lo, row.hi, row.exact);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->stop, stop);
  }
  // An integrable singularity sampled exactly: 1/sqrt|x| over [-1, 1], sampled at 0.
  const QuadratureIntegrand singular = [](double t) -> Result<double> { return 1 / std::sqrt(std::fabs(t)); };
  const Result<QuadratureResult> sampled = integrate_adaptive(singular, -1, 1, 4.0);
  ASSERT_TRUE(sampled.has_value());
  EXPECT_NE(sampled->stop, QuadratureStop::Confirmed);
}

// A check that stops the run at its n-th call and, until then, waits out the interval
// between two runs, so that the clock is due at every reading: the run stops after a
// count of polls (64 between two readings of the clock), whatever the machine's speed.
class StopAtCall final : public InterruptCheck {
 public:
  explicit StopAtCall(int n) : n_(n) {}
  Result<void> check() override {
    if (++calls == n_) return std::unexpected(interrupted_error());
    std::this_thread::sleep_for(kInterruptInterval + std::chrono::milliseconds(1));
    return {};
  }
  int calls = 0;

 private:
  int n_;
};

TEST(AdaptiveQuadrature, TheInterruptEndsIntegralsNestedInTheirIntegrandsAtAnyDepth) {
  // Each level's integrand integrates (spliced, with no function call of its own left to
  // poll at): the interrupt's own error comes back from the outermost call, not wrapped
  // as the integrand's failure, wherever in the nest the poll that stops it falls.
  KvnInterpreter interpreter(nullptr);
  ASSERT_TRUE(interpreter
                  .eval_str("use * from calc\n"
                            "f1(p) = p^2 + 1/(2 + p)\n"
                            "f2(p) = p * integral(\"f1(t)\", \"t\", 0, p)\n"
                            "f3(p) = p * integral(\"f2(s)\", \"s\", 0, p)")
                  .has_value());
  for (const char* integrand : {"f2(x)", "f3(x)", "x * f3(x)"}) {
    for (const int n : {1, 2, 3}) {
      SCOPED_TRACE(fmt::format("{}, stopped at the check's call {}", integrand, n));
      StopAtCall check(n);
      const InterruptScope scope(check);
      std::this_thread::sleep_for(kInterruptInterval + std::chrono::milliseconds(1));
      const Result<double> value = eval_definite_integral(integrand, "x", interpreter, 0, 1);
      ASSERT_FALSE(value.has_value()) << *value;
      EXPECT_EQ(value.error().display(), "Evaluation interrupted");
      EXPECT_EQ(check.calls, n);
    }
  }
}

}  // namespace
}  // namespace korvane::script
