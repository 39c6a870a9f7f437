// parallel_map(fn, vector): the script function called on every element, on the
// process-wide pool (one after the other under a debug hook), results in element order.
#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "core/parallel/pool.hpp"
#include "core/settings.hpp"
#include "script/builtins/core_functions.hpp"
#include "script/interpreter/depth.hpp"
#include "script/interpreter/first_failure.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/interpreter/interrupt.hpp"

namespace korvane::script {

namespace {

// Puts the failing element's index in front of the call's own message, so the caller can tell
// which element failed.
KorvaneError failed_at(std::size_t index, const KorvaneError& error) {
  return KorvaneError::generic(fmt::format("parallel_map failed at index {}: {}", index, error.display()));
}

}  // namespace

BuiltinOutcome builtin_parallel_map(std::span<const KvnValue> args, const KvnInterpreter& interpreter,
                                    const Environment& env) {
  // Arguments after the second are ignored. Fewer than two, or the wrong kinds, is an error.
  if (args.size() < 2 || !args[0].is(ValueKind::Function) || !args[1].is(ValueKind::Vector)) {
    return KorvaneError::generic("parallel_map expects (fn, vector)");
  }
  // The ceiling is read once per call. A vector longer than it is refused before any element is
  // evaluated.
  const std::uint64_t ceiling = settings::snapshot().max_loop_iterations;
  const std::span<const KvnValue> items = args[1].as_vector();
  if (items.size() > ceiling) {
    return KorvaneError::generic(fmt::format(
        "parallel_map received a vector with {} elements, exceeding the max_loop_iterations ceiling of {}; "
        "raise `max_loop_iterations` in korvane.conf's [Settings] section if this is a legitimate workload",
        items.size(), ceiling));
  }
  const ast::FunctionDefNode& function = args[0].as_function();
  // Copies of a frozen environment share its bindings, so one per call is cheap.
  Environment base = env;
  base.freeze();
  std::vector<KvnValue> results(items.size());

  // Under a debug hook the calls run in element order on this thread, and the first failure
  // returns at once.
  if (interpreter.has_debug_hook()) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      Result<KvnValue> value = interpreter.call_function_node_at(function, {items[i]}, base);
      if (!value) return failed_at(i, value.error());
      results[i] = std::move(*value);
    }
    return KvnValue::vector(std::move(results));
  }

  // The caller's depth and interrupt check are captured here and installed again inside each chunk
  // below.
  const EvalDepth depth = current_depth();
  InterruptCheck* const run = installed_interrupt_check();
  FirstFailure failure;
  // There are about eight chunks per unit of concurrency. For example, 1000 items at concurrency 4
  // give 1000 / 32 = 31 items per chunk. Fewer than 32 items give a grain of 1.
  const std::size_t grain = std::max<std::size_t>(1, items.size() / (8 * parallel::concurrency()));
  parallel::run_chunks(items.size(), grain, [&](std::size_t begin, std::size_t end) {
    const DepthCarried carried(depth);
    const InterruptScope interrupt(run);
    // Once any chunk records a failure, every chunk stops before its next element.
    for (std::size_t i = begin; i < end && !failure.recorded(); ++i) {
      Result<KvnValue> value = interpreter.call_function_node_at(function, {items[i]}, base);
      if (!value) {
        failure.record(failed_at(i, value.error()));
        return;
      }
      results[i] = std::move(*value);
    }
  });
  // A recorded failure replaces the whole result, including elements that were already computed.
  if (std::optional<KorvaneError> error = failure.take()) return std::move(*error);
  return KvnValue::vector(std::move(results));
}

}  // namespace korvane::script
