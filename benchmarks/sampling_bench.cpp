// Prints the cost of the sampling models in nanoseconds: one standard normal draw from
// the calling thread's generator, and one addition of two 1000-sample Monte Carlo
// values. A plain loop: the best of several runs.
#include <cstdio>

#include "core/uncertainty/random.hpp"
#include "core/uncertainty/value.hpp"
#include "timing.hpp"

int main() {
  using korvane::MonteCarloBackend;
  using korvane::UncertaintyValue;
  using korvane::bench::keep;
  using korvane::bench::nanoseconds_per_call;
  korvane::random::Generator& generator = korvane::random::thread_generator();
  const double draw = nanoseconds_per_call([&] {
    const double z = generator.next_normal();
    keep(z);
  });

  // Two Monte Carlo values of equal count: the dispatch adds them sample by sample.
  const auto a = MonteCarloBackend::from_stats(1000, 1.0, 0.1);
  const auto b = MonteCarloBackend::from_stats(1000, 2.0, 0.2);
  if (!a || !b) return 1;
  const UncertaintyValue x = *a, y = *b;
  const double add = nanoseconds_per_call([&] { keep(x.propagate_add(y)); });

  std::printf("C++ standard normal draw:              %8.2f ns\n", draw);
  std::printf("C++ Monte Carlo add, 1000 samples:     %8.1f ns\n", add);
  return 0;
}
