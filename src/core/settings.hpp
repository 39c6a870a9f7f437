// The process-wide settings that configuration writes: loop and pipeline ceilings, the
// parallel threshold, and (beside them, in CONFIGURED) the propagation mode.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "core/uncertainty/mode.hpp"

namespace korvane::settings {

inline constexpr std::uint64_t kDefaultMaxLoopIterations = 1000000;
inline constexpr std::uint64_t kDefaultParallelThreshold = 10000;
inline constexpr std::uint64_t kDefaultMaxPipelineSteps = 1000;

// Each read without a lock at its use. Written only through `publish`.
extern std::atomic<std::uint64_t> MAX_LOOP_ITERATIONS;
extern std::atomic<std::uint64_t> PARALLEL_THRESHOLD;
extern std::atomic<std::uint64_t> MAX_PIPELINE_STEPS;

// What one reading of configuration decided. A value left empty keeps the setting as
// it is.
struct SettingsUpdate {
  std::optional<std::uint64_t> max_loop_iterations;
  std::optional<std::uint64_t> parallel_threshold;
  std::optional<std::uint64_t> max_pipeline_steps;
  std::optional<PropagationMode> propagation_mode;

  // Takes every value that `later` sets.
  void merge(const SettingsUpdate& later);
  bool operator==(const SettingsUpdate&) const = default;
};

// The four values as one consistent set.
struct Snapshot {
  std::uint64_t max_loop_iterations;
  std::uint64_t parallel_threshold;
  std::uint64_t max_pipeline_steps;
  PropagationMode propagation_mode;
  bool operator==(const Snapshot&) const = default;
};

// Stores the values an update sets (the mode into CONFIGURED) as one step: `snapshot`
// never returns a mix of two updates, and concurrent publishers are serialised.
void publish(const SettingsUpdate& update);

// The current values, never part of one update and part of another.
Snapshot snapshot();

}  // namespace korvane::settings
