// For-expressions: the elements of a Vector or of a whole-number Range, the body
// evaluated once per element with the variable bound in a copy of the environment, on
// the calling thread or, from the parallel threshold on, on the process-wide pool.
#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "core/parallel/pool.hpp"
#include "core/settings.hpp"
#include "script/interpreter/depth.hpp"
#include "script/interpreter/first_failure.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/interpreter/interrupt.hpp"

namespace korvane::script {

namespace {

// How many whole numbers lie in [start, end): 0 when none, saturating at the largest.
std::int64_t range_count(std::int64_t start, std::int64_t end) {
  if (end <= start) return 0;
  std::int64_t count = 0;
  if (__builtin_sub_overflow(end, start, &count)) return std::numeric_limits<std::int64_t>::max();
  return count;
}

// The elements a for-expression walks, each made when its turn comes: a Vector's items,
// or the whole numbers of a Range (so a million-element range never holds its numbers
// all at once). A Range's elements run from the start's whole number up to the end's,
// both cut towards zero; in the start's unit when that unit has dimensions, with the end
// read in that unit too (so 1 km .. 3000 m runs to 3 km, not to 3000 km). The iterable
// must outlive the elements.
class LoopElements {
 public:
  static LoopElements of_vector(std::span<const KvnValue> items) {
    LoopElements elements;
    elements.items_ = items;
    elements.count_ = items.size();
    return elements;
  }

  static Result<LoopElements> of_range(const RangeValue& range, std::uint64_t ceiling) {
    const KvnValue& start = range.start;
    const KvnValue& end = range.end;
    if (!start.is(ValueKind::Number) && !start.is(ValueKind::Quantity)) {
      return std::unexpected(KorvaneError::generic("Range start must be a number or quantity"));
    }
    if (!end.is(ValueKind::Number) && !end.is(ValueKind::Quantity)) {
      return std::unexpected(KorvaneError::generic("Range end must be a number or quantity"));
    }
    const double s = start.is(ValueKind::Number) ? start.as_number() : start.as_quantity().mean();
    double e = end.is(ValueKind::Number) ? end.as_number() : end.as_quantity().mean();
    if (start.is(ValueKind::Quantity) && end.is(ValueKind::Quantity)) {
      KORVANE_TRY(const Quantity in_start_unit, end.as_quantity().convert_to(start.as_quantity().unit()));
      e = in_start_unit.mean();
    }
    const std::int64_t first = saturating_int64(s);
    const std::int64_t last = saturating_int64(e);
    const std::int64_t count = range_count(first, last);
    if (static_cast<std::uint64_t>(count) > ceiling) {
      return std::unexpected(KorvaneError::generic(fmt::format(
          "for-loop range `{}..{}` would materialize {} elements, exceeding the max_loop_iterations ceiling of {}; "
          "raise `max_loop_iterations` in korvane.conf's [Settings] section if this is a legitimate workload",
          first, last, count, ceiling)));
    }
    LoopElements elements;
    elements.first_ = first;
    elements.count_ = static_cast<std::size_t>(count);
    if (start.is(ValueKind::Quantity) && !start.as_quantity().unit().is_dimensionless()) {
      elements.unit_ = &start.as_quantity().shared_unit();
    }
    return elements;
  }

  std::size_t size() const { return count_; }

  // Element i (i < size()).
  KvnValue at(std::size_t i) const {
    if (!items_.empty()) return items_[i];
    const auto value = static_cast<double>(first_ + static_cast<std::int64_t>(i));
    return unit_ != nullptr ? KvnValue::quantity(UncertaintyValue::exact(value), *unit_) : KvnValue::number(value);
  }

 private:
  std::span<const KvnValue> items_;  // a Vector's items; empty for a Range
  std::int64_t first_ = 0;
  std::size_t count_ = 0;
  const SharedUnit* unit_ = nullptr;  // a Range's dimensioned unit, else null
};

}  // namespace

Result<KvnValue> KvnInterpreter::eval_for(const ast::ForExpr& loop, const Environment& env) const {
  const settings::Snapshot limits = settings::snapshot();
  KORVANE_TRY(const KvnValue iterable, eval_expr(*loop.iterable, env));
  Result<LoopElements> walked = [&]() -> Result<LoopElements> {
    if (iterable.is(ValueKind::Vector)) return LoopElements::of_vector(iterable.as_vector());
    if (iterable.is(ValueKind::Range)) return LoopElements::of_range(iterable.as_range(), limits.max_loop_iterations);
    return std::unexpected(KorvaneError::generic(fmt::format("Cannot iterate over {}", iterable.display())));
  }();
  if (!walked) return std::unexpected(std::move(walked).error());
  const LoopElements& elements = *walked;

  // Copies of a frozen environment share its bindings, so one per element is cheap.
  Environment base = env;
  base.freeze();
  std::vector<KvnValue> results(elements.size());
  if (elements.size() < limits.parallel_threshold || debug_hook_) {
    Environment scope = base;
    for (std::size_t i = 0; i < elements.size(); ++i) {
      KORVANE_CHECK(poll_interrupt());
      scope.bind(loop.variable, elements.at(i));
      KORVANE_TRY(results[i], eval_expr(*loop.body, scope));
    }
    return KvnValue::vector(std::move(results));
  }

  const EvalDepth depth = current_depth();
  InterruptCheck* const run = installed_interrupt_check();
  FirstFailure failure;
  const std::size_t grain = std::max<std::size_t>(1, elements.size() / (8 * parallel::concurrency()));
  parallel::run_chunks(elements.size(), grain, [&](std::size_t begin, std::size_t end) {
    const DepthCarried carried(depth);
    const InterruptScope interrupt(run);
    // One copy per chunk, rebound for each element: evaluation never changes the
    // environment it is given, so each element still sees only its own binding, and the
    // workers do not all count references on one shared layer per element.
    Environment scope = base;
    for (std::size_t i = begin; i < end && !failure.recorded(); ++i) {
      if (Result<void> polled = poll_interrupt(); !polled) {
        failure.record(std::move(polled).error());
        return;
      }
      scope.bind(loop.variable, elements.at(i));
      Result<KvnValue> value = eval_expr(*loop.body, scope);
      if (!value) {
        failure.record(std::move(value).error());
        return;
      }
      results[i] = std::move(*value);
    }
  });
  if (std::optional<KorvaneError> error = failure.take()) return std::unexpected(std::move(*error));
  return KvnValue::vector(std::move(results));
}

}  // namespace korvane::script
