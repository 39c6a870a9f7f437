// MonteCarloBackend: construction from statistics, the sample statistics, and the
// operations against other backends.
#include "core/uncertainty/monte_carlo.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <thread>
#include <vector>

#include "core/uncertainty/random.hpp"
#include "point_functions.hpp"

namespace korvane {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Wraps the vector's storage as an Eigen array and passes it to the sample constructor, so tests
// can state exact samples.
MonteCarloBackend samples_of(std::vector<double> values) {
  return MonteCarloBackend(Eigen::Map<const Eigen::ArrayXd>(values.data(), static_cast<Eigen::Index>(values.size())));
}

// Copies the samples into a vector so EXPECT_EQ can compare them whole and print them on failure.
std::vector<double> values_of(const Eigen::ArrayXd& samples) { return {samples.begin(), samples.end()}; }

// Boxed results are downcast here, and a result of another model throws instead of dereferencing
// null.
const MonteCarloBackend& held(const BackendBox& box) {
  const auto* backend = dynamic_cast<const MonteCarloBackend*>(box.get());
  if (backend == nullptr) throw std::logic_error("not a Monte Carlo backend");
  return *backend;
}

TEST(MonteCarloBackend, ZeroSpreadGivesCopiesOfTheMean) {
  // Both signed zeros give count copies of the mean with deviation 0, with no draws from the
  // generator.
  for (const double zero : {0.0, -0.0}) {
    SCOPED_TRACE(zero);
    const auto backend = MonteCarloBackend::from_stats(5, 2.0, zero);
    ASSERT_TRUE(backend);
    EXPECT_EQ(values_of(backend->samples()), std::vector<double>(5, 2.0));
    EXPECT_EQ(backend->std_dev(), 0.0);
  }
}

TEST(MonteCarloBackend, OnlyANonZeroSpreadAndCountDraw) {
  // In a fresh thread, whose generator exists only once something is drawn.
  std::vector<bool> made;
  // Exact operands, a zero spread, a zero count and ensure_samples on an exact value must all
  // leave the thread's generator uncreated. Only one real draw, count 1 with spread 1, creates it.
  std::thread([&made] {
    const MonteCarloBackend exact = samples_of({2.0, 2.0});
    made.push_back(random::thread_generator_exists());
    (void)MonteCarloBackend::from_stats(5, 2.0, 0.0);
    (void)MonteCarloBackend::from_stats(0, 2.0, 1.0);
    (void)MonteCarloBackend::ensure_samples(1000, exact);
    (void)exact.propagate_sub(exact);
    made.push_back(random::thread_generator_exists());
    (void)MonteCarloBackend::from_stats(1, 2.0, 1.0);
    made.push_back(random::thread_generator_exists());
  }).join();
  EXPECT_EQ(made, (std::vector<bool>{false, false, true}));
}

TEST(MonteCarloBackend, NoSamplesMeanZeroAndDeviationNaN) {
  // With no samples the mean reads 0 but the deviation is NaN, and the requested mean 3 is not
  // kept.
  const auto backend = MonteCarloBackend::from_stats(0, 3.0, 1.0);
  ASSERT_TRUE(backend);
  EXPECT_EQ(backend->size(), 0u);
  EXPECT_EQ(backend->mean(), 0.0);
  EXPECT_TRUE(std::isnan(backend->std_dev()));
}

TEST(MonteCarloBackend, NegativeSpreadDrawsTheSameDistribution) {
  constexpr std::uint64_t kCount = 40'000;
  const auto backend = MonteCarloBackend::from_stats(kCount, 1.0, -2.0);
  ASSERT_TRUE(backend);
  const double n = static_cast<double>(kCount);
  // The tolerances are six standard errors: σ/√n = 2/200 for the mean and about σ/√(2n) = 2/283
  // for the deviation. So a spread of −2 must behave like 2.
  EXPECT_NEAR(backend->mean(), 1.0, 6.0 * 2.0 / std::sqrt(n));
  EXPECT_NEAR(backend->std_dev(), 2.0, 6.0 * 2.0 / std::sqrt(2.0 * n));
}

TEST(MonteCarloBackend, NonFiniteSpreadFailsWithoutSamples) {
  for (const double spread : {kInf, -kInf, kNaN}) {
    SCOPED_TRACE(spread);
    // Each non-finite spread is refused with the distribution's error before any samples exist.
    const auto backend = MonteCarloBackend::from_stats(10, 0.0, spread);
    ASSERT_FALSE(backend);
    EXPECT_EQ(backend.error(),
              KorvaneError::generic("variation parameter is non-finite in (log)normal distribution"));
  }
}

TEST(MonteCarloBackend, CountsThatCannotBeHadThrowBadAlloc) {
  // Both are refused before any memory is asked for.
  for (const std::uint64_t count : {std::numeric_limits<std::uint64_t>::max(), std::uint64_t{1} << 61}) {
    SCOPED_TRACE(count);
    EXPECT_THROW((void)MonteCarloBackend::from_stats(count, 0.0, 1.0), std::bad_alloc);
    EXPECT_THROW((void)MonteCarloBackend::from_stats(count, 0.0, 0.0), std::bad_alloc);
  }
}

TEST(MonteCarloBackend, WelfordDeviationAgreesWithTwoPasses) {
  const auto backend = MonteCarloBackend::from_stats(100'000, 1.0e3, 0.25);
  ASSERT_TRUE(backend);
  const Eigen::ArrayXd& x = backend->samples();
  // The deviation divides by n, not n − 1. The mean is compared exactly against a plain
  // left-to-right sum over n, while the deviation only needs to agree to a relative 1e-12.
  double sum = 0.0;
  for (const double v : x) sum += v;
  const double mean = sum / static_cast<double>(x.size());
  double squares = 0.0;
  for (const double v : x) squares += (v - mean) * (v - mean);
  const double two_pass = std::sqrt(squares / static_cast<double>(x.size()));
  EXPECT_NEAR(backend->std_dev(), two_pass, 1e-12 * two_pass);
  EXPECT_EQ(backend->mean(), mean);
}

TEST(MonteCarloBackend, WelfordDeviationIsTheFusedRecurrenceBitForBit) {
  // The recurrence written out here, with the C library's fma, against the backend's
  // loop (which may run a copy built for FMA instructions): every bit the same.
  const auto welford = [](const Eigen::ArrayXd& x) {
    double mean = 0.0;
    double squares = 0.0;
    double k = 0.0;
    for (const double v : x) {
      k += 1.0;
      const double old_mean = mean;
      mean = old_mean + (v - old_mean) / k;
      squares = std::fma(v - mean, v - old_mean, squares);
    }
    return std::sqrt(squares / static_cast<double>(x.size()));
  };
  struct Row {
    std::uint64_t count;
    double mean, spread;
  };
  // The rows cover a single sample, tiny spreads, values near the small end of double range, and a
  // spread of 1e150.
  const Row rows[] = {{1, 5.0, 1.0}, {7, -3.0, 1e-8}, {10'000, 1.0e3, 0.25}, {10'001, 1e-300, 1e-301}, {4096, 0.0, 1e150}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.count);
    const auto backend = MonteCarloBackend::from_stats(row.count, row.mean, row.spread);
    ASSERT_TRUE(backend);
    // Comparing bit patterns, not values, catches any reordering or rounding difference between
    // the two loops.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(backend->std_dev()), std::bit_cast<std::uint64_t>(welford(backend->samples())));
  }
}

TEST(MonteCarloBackend, StatisticsOfSmallArrays) {
  struct Row {
    std::vector<double> samples;
    double mean, std_dev;
  };
  // {1, 3}: deviations ±1, so the deviation is 1. The eight-value row has squared deviations
  // summing to 32, and 32/8 = 4 gives 2. This confirms division by n.
  const Row rows[] = {
      {{4.0}, 4.0, 0.0},
      {{1.0, 3.0}, 2.0, 1.0},
      {{2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0}, 5.0, 2.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mean);
    const MonteCarloBackend backend = samples_of(row.samples);
    EXPECT_EQ(backend.mean(), row.mean);
    EXPECT_EQ(backend.std_dev(), row.std_dev);
  }
  // An infinite sample makes the deviation NaN, which is the value later refused as an operand's
  // spread.
  EXPECT_TRUE(std::isnan(samples_of({0.0, kInf}).std_dev()));
}

TEST(MonteCarloBackend, FunctionsApplyToEverySampleAndUnknownNamesCopy) {
  const MonteCarloBackend backend = samples_of({-1.0, 0.0, 0.5});
  for (const PointFunctionRow& row : kPointFunctionRows) {
    SCOPED_TRACE(row.name);
    const auto result = backend.propagate_function(row.name);
    ASSERT_TRUE(result);
    const auto got = values_of(held(*result).samples());
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Each sample is passed through the table's reference function and compared exactly; NaN
      // results must match as NaN because NaN never compares equal.
      const double expected = row.f(backend.samples()[static_cast<Eigen::Index>(i)]);
      if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(got[i]));
      else
        EXPECT_EQ(got[i], expected);
    }
  }
}

TEST(MonteCarloBackend, PowerRaisesEverySample) {
  // Each sample is raised on its own, so √(−2) gives NaN and only that sample is affected.
  const auto result = samples_of({-2.0, 4.0, 0.0}).propagate_pow(0.5);
  ASSERT_TRUE(result);
  const auto got = values_of(held(*result).samples());
  EXPECT_TRUE(std::isnan(got[0]));
  EXPECT_EQ(got[1], 2.0);
  EXPECT_EQ(got[2], 0.0);
}

TEST(MonteCarloBackend, OperationsWithAnExactOperandUseItsMean) {
  const MonteCarloBackend a = samples_of({1.0, 2.0, 4.0});
  // Both c and two have zero deviation, so the operation uses their mean, 0 or 2, for every sample
  // of a. Dividing the positive samples by 0 gives +inf.
  const MonteCarloBackend c = samples_of({0.0, 0.0});  // mean 0, deviation 0
  const MonteCarloBackend two = samples_of({2.0});
  struct Row {
    const char* name;
    Result<BackendBox> result;
    std::vector<double> expected;
  };
  const Row rows[] = {
      {"add", a.propagate_add(two), {3.0, 4.0, 6.0}},
      {"sub", a.propagate_sub(two), {-1.0, 0.0, 2.0}},
      {"mul", a.propagate_mul(two), {2.0, 4.0, 8.0}},
      {"div", a.propagate_div(two), {0.5, 1.0, 2.0}},
      {"div by zero", a.propagate_div(c), {kInf, kInf, kInf}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(row.result);
    EXPECT_EQ(values_of(held(*row.result).samples()), row.expected);
  }
}

TEST(MonteCarloBackend, OtherOperandIsRedrawnToTheReceiversCount) {
  const auto a = MonteCarloBackend::from_stats(1000, 0.0, 1.0);
  const auto b = MonteCarloBackend::from_stats(500, 10.0, 3.0);
  ASSERT_TRUE(a && b);
  const auto sum = a->propagate_add(*b);
  ASSERT_TRUE(sum);
  const MonteCarloBackend& result = held(*sum);
  // The receiver's 1000 samples set the count. b is redrawn at that count from its mean and
  // deviation, and its own 500 samples are not paired.
  EXPECT_EQ(result.size(), 1000u);
  // Redrawn with b's mean and deviation: the sum has variance 1 + b's variance.
  const double expected_sd = std::sqrt(1.0 + b->std_dev() * b->std_dev());
  EXPECT_NEAR(result.mean(), a->mean() + b->mean(), 6.0 * 3.0 / std::sqrt(1000.0));
  EXPECT_NEAR(result.std_dev(), expected_sd, 6.0 * expected_sd / std::sqrt(2000.0));
  // Even an operand of equal count is redrawn, not paired sample by sample.
  const auto difference = a->propagate_sub(*a);
  ASSERT_TRUE(difference);
  // a − a redraws the second a independently, so the spread is near √2 times a's deviation instead
  // of zero.
  EXPECT_GT(held(*difference).std_dev(), 1.0);
}

TEST(MonteCarloBackend, NonFiniteDeviationOfTheOtherOperandFails) {
  const MonteCarloBackend a = samples_of({1.0, 2.0});
  const MonteCarloBackend bad = samples_of({0.0, kInf});
  // bad's deviation is NaN, so redrawing it fails with the same error for all four operations.
  for (const auto& result : {a.propagate_add(bad), a.propagate_sub(bad), a.propagate_mul(bad), a.propagate_div(bad)}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), KorvaneError::generic("variation parameter is non-finite in (log)normal distribution"));
  }
}

TEST(MonteCarloBackend, CopiesAreDeepAndTheModelIsNamed) {
  const MonteCarloBackend a = samples_of({1.0, 2.0});
  const BackendBox copy = a.clone_box();
  EXPECT_EQ(values_of(held(copy).samples()), values_of(a.samples()));
  // Different data pointers show the clone owns its own sample array rather than sharing a's.
  EXPECT_NE(held(copy).samples().data(), a.samples().data());
  EXPECT_EQ(a.get_model_name(), "monte_carlo");
}

}  // namespace
}  // namespace korvane
