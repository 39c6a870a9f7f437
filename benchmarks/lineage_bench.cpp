// Prints the cost of Lineage::combine on two lineages of four sources each (eight in
// the result), in nanoseconds per call, and of scale for comparison.
#include <cstdio>
#include <vector>

#include "core/uncertainty/lineage.hpp"
#include "timing.hpp"

using korvane::bench::keep;
using korvane::bench::nanoseconds_per_call;
using korvane::Lineage;
using korvane::LineageTerm;

int main() {
  // Interleaved ids, as two values built from separate measurements have.
  const Lineage a = Lineage::from_terms(std::vector<LineageTerm>{{1, 0.1}, {3, 0.2}, {5, 0.3}, {7, 0.4}});
  const Lineage b = Lineage::from_terms(std::vector<LineageTerm>{{2, 0.5}, {4, 0.6}, {6, 0.7}, {8, 0.8}});
  const Lineage shared = Lineage::from_terms(std::vector<LineageTerm>{{1, 0.5}, {3, 0.6}, {5, 0.7}, {7, 0.8}});

  const double disjoint = nanoseconds_per_call([&] { keep(Lineage::combine(a, 1.0, b, 1.0)); });
  const double same_ids = nanoseconds_per_call([&] { keep(Lineage::combine(a, 1.0, shared, -1.0)); });
  const double scale = nanoseconds_per_call([&] { keep(a.scale(2.0)); });
  std::printf("C++ Lineage::combine, 4 + 4 distinct sources:  %.1f ns\n", disjoint);
  std::printf("C++ Lineage::combine, 4 + 4 shared sources:    %.1f ns\n", same_ids);
  std::printf("C++ Lineage::scale, 4 sources:                 %.1f ns\n", scale);
  return 0;
}
