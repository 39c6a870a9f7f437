// The process-wide settings and their publication as one consistent set: a sequence
// counter, odd while a publisher stores, lets readers retry instead of locking.
#include "core/settings.hpp"

#include <mutex>

#include "core/thread/fork_guard.hpp"

namespace korvane::settings {

std::atomic<std::uint64_t> MAX_LOOP_ITERATIONS{kDefaultMaxLoopIterations};
std::atomic<std::uint64_t> PARALLEL_THRESHOLD{kDefaultParallelThreshold};
std::atomic<std::uint64_t> MAX_PIPELINE_STEPS{kDefaultMaxPipelineSteps};

namespace {

std::mutex publisher;
std::atomic<std::uint64_t> sequence{0};

// Held across fork: a child made while another thread published would otherwise wait on
// the mutex, and its readers on the odd sequence, for ever.
std::mutex& publisher_mutex() { return publisher; }
const bool publisher_held_across_fork = (thread::hold_across_fork<publisher_mutex>(), true);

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

namespace {

// The update published last (guarded by `publisher`), and the sequence value it left.
SettingsUpdate last_update;
std::uint64_t last_sequence = 0;

template <class T>
bool holds(const std::atomic<T>& cell, const std::optional<T>& value) {
  return !value || cell.load(std::memory_order_relaxed) == *value;
}

}  // namespace

void publish(const SettingsUpdate& update) {
  const std::lock_guard lock(publisher);
  // Publishing again what is published already changes nothing: readings of an
  // unchanged configuration, one per unit literal of a script, stop here.
  if (sequence.load(std::memory_order_relaxed) == last_sequence && update == last_update &&
      holds(MAX_LOOP_ITERATIONS, update.max_loop_iterations) &&
      holds(PARALLEL_THRESHOLD, update.parallel_threshold) &&
      holds(MAX_PIPELINE_STEPS, update.max_pipeline_steps) && holds(CONFIGURED, update.propagation_mode)) {
    return;
  }
  sequence.fetch_add(1);
  store_if_set(MAX_LOOP_ITERATIONS, update.max_loop_iterations);
  store_if_set(PARALLEL_THRESHOLD, update.parallel_threshold);
  store_if_set(MAX_PIPELINE_STEPS, update.max_pipeline_steps);
  store_if_set(CONFIGURED, update.propagation_mode);
  last_sequence = sequence.fetch_add(1) + 1;
  last_update = update;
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
