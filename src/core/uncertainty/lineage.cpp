// Lineage: source ids, the chain-rule combination in both modes, scaling and rebuilding.
#include "core/uncertainty/lineage.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/fault.hpp"
#include "core/sorted_merge.hpp"
#include "core/uncertainty/mode.hpp"

namespace korvane {

// Every thread shares this counter, and both updates below use compare-exchange loops, so two
// concurrent draws never receive the same id.
std::atomic<SourceId> NEXT_ID{1};

namespace {

// The maximum id is never handed out fresh; NEXT_ID can only reach it through raise_next_id_past.
constexpr SourceId kLastId = std::numeric_limits<SourceId>::max();

// Ids compare as unsigned numbers.
int compare_ids(const LineageTerm& a, const LineageTerm& b) { return a.id < b.id ? -1 : (a.id > b.id ? 1 : 0); }

// Appends (id, coefficient) when the coefficient may be stored.
void append_storable(Lineage::Terms& out, SourceId id, double coefficient) {
  if (is_storable(coefficient)) out.push_back({id, coefficient});
}

}  // namespace

void raise_next_id_past(SourceId id) {
  // Raising past the maximum saturates there, after which fresh_id throws instead of wrapping.
  const SourceId target = id == kLastId ? kLastId : id + 1;
  SourceId current = NEXT_ID.load();
  // A failed compare-exchange reloads `current`, so the loop retries only while the counter is
  // still below the target. A racing raise therefore never lowers the counter.
  while (current < target && !NEXT_ID.compare_exchange_weak(current, target)) {
  }
}

SourceId Lineage::fresh_id() {
  SourceId current = NEXT_ID.load();
  do {
    // The check comes before the increment, so the counter never wraps to 0.
    if (current == kLastId) throw InternalFault("source ids exhausted");
  } while (!NEXT_ID.compare_exchange_weak(current, current + 1));
  return current;
}

Lineage Lineage::single(SourceId id, double coefficient) {
  Lineage lineage;
  lineage.terms_.push_back({id, coefficient});
  lineage.single_ = true;
  return lineage;
}

Lineage Lineage::from_std_dev(double std_dev, std::optional<SourceId> source_id) {
  if (source_id) {
    // Raising first keeps a restored id from being drawn fresh later, even when the coefficient is
    // dropped.
    raise_next_id_past(*source_id);
    return is_storable(std_dev) ? single(*source_id, std_dev) : exact();
  }
  return is_storable(std_dev) ? single(fresh_id(), std_dev) : exact();
}

Lineage Lineage::from_terms(std::span<const LineageTerm> pairs) {
  if (pairs.empty()) return exact();
  const auto largest = std::max_element(pairs.begin(), pairs.end(), [](const LineageTerm& a, const LineageTerm& b) {
    return a.id < b.id;
  });
  raise_next_id_past(largest->id);

  std::vector<LineageTerm> sorted(pairs.begin(), pairs.end());
  // The stable sort keeps input order within equal ids. For example, [(5, 0.1), (2, 0.3), (5,
  // −0.1)] sums id 5 to 0, which is dropped, leaving [(2, 0.3)]; NEXT_ID still passes 5.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const LineageTerm& a, const LineageTerm& b) { return a.id < b.id; });
  Lineage lineage;
  lineage.terms_.reserve(sorted.size());
  for (std::size_t run = 0; run < sorted.size();) {
    double sum = sorted[run].coefficient;
    std::size_t next = run + 1;
    for (; next < sorted.size() && sorted[next].id == sorted[run].id; ++next) sum = sorted[next].coefficient + sum;
    append_storable(lineage.terms_, sorted[run].id, sum);
    run = next;
  }
  return lineage;
}

Lineage Lineage::combine(const Lineage& a, double ja, const Lineage& b, double jb) {
  // All sharing is lost here: x + x with σ = 1 gives hypot(1, 1) = √2 as a new source instead of
  // 2.
  if (CONFIGURED.load() == PropagationMode::Uncorrelated) {
    const double s = std::hypot(ja * a.std_dev(), jb * b.std_dev());
    return is_storable(s) ? single(fresh_id(), s) : exact();
  }
  Lineage result;
  result.terms_.reserve(a.size() + b.size());
  // One pass over both ascending lists keeps the result ascending. For x − x, the shared id gets 1
  // − 1 = 0, which is dropped, so the result is exact.
  merge_sorted(
      a.terms(), b.terms(), compare_ids,
      [&](const LineageTerm& x) { append_storable(result.terms_, x.id, ja * x.coefficient); },
      [&](const LineageTerm& y) { append_storable(result.terms_, y.id, jb * y.coefficient); },
      [&](const LineageTerm& x, const LineageTerm& y) {
        append_storable(result.terms_, x.id, ja * x.coefficient + jb * y.coefficient);
      });
  return result;
}

Lineage Lineage::scale(double jacobian) const {
  Lineage result;
  // A zero, infinite or NaN derivative gives the exact lineage rather than storing those
  // coefficients.
  if (!is_storable(jacobian)) return result;
  result.terms_.reserve(size());
  for (const LineageTerm& term : terms()) append_storable(result.terms_, term.id, term.coefficient * jacobian);
  return result;
}

Lineage Lineage::rescaled_to(double target) const {
  const double sigma = std_dev();
  // Example: terms (1, 3) and (2, 4) have σ = 5; a target of 10 scales by 2, giving (1, 6) and (2,
  // 8).
  if (!std::isfinite(target) || !is_storable(sigma)) return exact();
  return scale(target / sigma);
}

double Lineage::std_dev() const {
  // The coefficient may be negative, hence the absolute value.
  if (single_) return std::fabs(terms_[0].coefficient);
  double sum = 0.0;
  for (const LineageTerm& term : terms()) sum += term.coefficient * term.coefficient;
  return std::sqrt(sum);
}

bool Lineage::operator==(const Lineage& other) const {
  // A one-term lineage from from_terms, which is not in single form, still equals the single-form
  // lineage with the same term.
  return std::equal(terms().begin(), terms().end(), other.terms().begin(), other.terms().end());
}

}  // namespace korvane
