// PropagationMode: how uncertainties combine, held process-wide in CONFIGURED and set
// from configuration.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace korvane {

struct PropagationMode {
  enum Kind : std::uint8_t { Correlated = 0, Uncorrelated = 1, MonteCarlo = 2, Unscented = 3 };

  Kind kind = Correlated;

  constexpr PropagationMode() = default;
  constexpr PropagationMode(Kind k) : kind(k) {}  // NOLINT: implicit, so modes compare with kinds

  // The mode a configuration text names: trimmed, ASCII letters lower-cased;
  // "correlated", "uncorrelated", "monte_carlo" or "montecarlo", "unscented". Any other
  // text gives the message naming the four modes.
  static std::expected<PropagationMode, std::string> from_str(std::string_view text);

  friend constexpr bool operator==(PropagationMode, PropagationMode) = default;
};

// The process-wide mode, Correlated until configuration says otherwise. Written only by
// the configuration reader; read without a lock at each use.
extern std::atomic<PropagationMode> CONFIGURED;

}  // namespace korvane
