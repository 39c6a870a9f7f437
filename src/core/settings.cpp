// The process-wide settings and their publication as one consistent set: a sequence
// counter, odd while a publisher stores, lets readers retry instead of locking.
#include "core/settings.hpp"

#include <mutex>

namespace korvane::settings {

std::atomic<std::uint64_t> MAX_LOOP_ITERATIONS{kDefaultMaxLoopIterations};
std::atomic<std::uint64_t> PARALLEL_THRESHOLD{kDefaultParallelThreshold};
std::atomic<std::uint64_t> MAX_PIPELINE_STEPS{kDefaultMaxPipelineSteps};

namespace {

std::mutex publisher;
std::atomic<std::uint64_t> sequence{0};

template <class T>
void store_if_set(std::atomic<T>& cell, const std::optional<T>& value) {
  if (value) cell.store(*value);
}

}  // namespace

void SettingsUpdate::merge(const SettingsUpdate& later) {
  if (later.max_loop_iterations) max_loop_iterations = later.max_loop_iterations;
  if (later.parallel_threshold) parallel_threshold = later.parallel_threshold;
  if (later.max_pipeline_steps) max_pipeline_steps = later.max_pipeline_steps;
  if (later.propagation_mode) propagation_mode = later.propagation_mode;
}

void publish(const SettingsUpdate& update) {
  const std::lock_guard lock(publisher);
  sequence.fetch_add(1);
  store_if_set(MAX_LOOP_ITERATIONS, update.max_loop_iterations);
  store_if_set(PARALLEL_THRESHOLD, update.parallel_threshold);
  store_if_set(MAX_PIPELINE_STEPS, update.max_pipeline_steps);
  store_if_set(CONFIGURED, update.propagation_mode);
  sequence.fetch_add(1);
}

Snapshot snapshot() {
  for (;;) {
    const std::uint64_t before = sequence.load();
    if (before % 2 != 0) continue;
    const Snapshot values{MAX_LOOP_ITERATIONS.load(), PARALLEL_THRESHOLD.load(), MAX_PIPELINE_STEPS.load(),
                          CONFIGURED.load()};
    if (sequence.load() == before) return values;
  }
}

}  // namespace korvane::settings
