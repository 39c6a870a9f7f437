// Lineage: how an uncertain number depends, to first order, on independent unit-variance
// sources, as (source id, coefficient) pairs; and NEXT_ID, the process-wide counter that
// source ids come from.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

#include "core/small_vector.hpp"

namespace korvane {

using SourceId = std::uint32_t;

// One source a value depends on: the change of the value per unit of the source.
struct LineageTerm {
  SourceId id;
  double coefficient;
  bool operator==(const LineageTerm&) const = default;
};

// The next fresh source id; starts at 1, never lowered. Fresh ids are drawn with
// `Lineage::fresh_id`, restored ids raise it with `raise_next_id_past`.
extern std::atomic<SourceId> NEXT_ID;

// Sets NEXT_ID to the larger of its value and `id` + 1, saturating at 4294967295.
void raise_next_id_past(SourceId id);

// True when `value` may be stored as a coefficient: neither zero (of either sign),
// infinite nor NaN. Subnormal numbers count.
inline bool is_storable(double value) { return value != 0.0 && value - value == 0.0; }

class Lineage {
 public:
  // Short lineages keep their terms inside the object.
  static constexpr std::size_t kInlineTerms = 4;
  using Terms = SmallVector<LineageTerm, kInlineTerms>;

  // The exact lineage: no terms, no spread. It is not a source, so two exact values
  // never cancel against each other. A default-made lineage is exact too.
  Lineage() = default;
  static Lineage exact() { return Lineage(); }

  // A value depending on one source with coefficient `std_dev` (its sign kept). With a
  // `source_id`, NEXT_ID is raised past it (also when the result is exact); without,
  // a fresh id is drawn only when `std_dev` is storable. A zero, infinite or NaN
  // `std_dev` gives the exact lineage.
  static Lineage from_std_dev(double std_dev, std::optional<SourceId> source_id = std::nullopt);

  // Rebuilds a lineage from pairs in any order, such as those `terms` gives: NEXT_ID is
  // raised past the largest id (every id counts, also those that cancel); equal ids are
  // summed in input order (a stable sort); sums that are not storable are dropped.
  static Lineage from_terms(std::span<const LineageTerm> pairs);

  // A new source id that this counter never hands out again. Throws InternalFault
  // "source ids exhausted" once NEXT_ID holds 4294967295 (an id that may have been
  // restored), instead of wrapping round and correlating unrelated values.
  static SourceId fresh_id();

  // The lineage of f(a, b) with partial derivatives ja and jb: per source,
  // ja·a(id) + jb·b(id). In the uncorrelated mode the result forgets every source and
  // is one fresh source of hypot(ja·σa, jb·σb) instead.
  static Lineage combine(const Lineage& a, double ja, const Lineage& b, double jb);

  // The lineage of a one-argument function with derivative `jacobian`.
  Lineage scale(double jacobian) const;

  // The same dependency shape resized to a standard deviation of |target| (a negative
  // target flips every sign).
  Lineage rescaled_to(double target) const;

  // The terms in ascending id order.
  std::span<const LineageTerm> terms() const { return terms_.view(); }
  std::size_t size() const { return terms_.size(); }
  // √(Σ coefficient²) in id order; the absolute coefficient for a single source.
  double std_dev() const;
  bool is_exact() const { return !single_ && terms_.empty(); }
  // True for the form made for a value depending on one source only.
  bool is_single() const { return single_; }

  // Equal terms, position by position; the form is not compared.
  bool operator==(const Lineage& other) const;

 private:
  static Lineage single(SourceId id, double coefficient);

  Terms terms_;
  bool single_ = false;
};

}  // namespace korvane
