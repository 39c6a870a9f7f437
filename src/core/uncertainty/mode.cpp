// PropagationMode: parsing a mode name, and the process-wide setting.
#include "core/uncertainty/mode.hpp"

#include <fmt/format.h>

#include "core/text/ascii.hpp"
#include "core/text/unicode.hpp"

namespace korvane {

std::atomic<PropagationMode> CONFIGURED{PropagationMode::Correlated};

std::expected<PropagationMode, std::string> PropagationMode::from_str(std::string_view text) {
  // Trims first, then lower-cases; for example "  Monte_Carlo " becomes "monte_carlo", which is
  // MonteCarlo.
  const std::string name = text::ascii_lower(unicode::trim(text));
  if (name == "correlated") return Correlated;
  if (name == "uncorrelated") return Uncorrelated;
  if (name == "monte_carlo" || name == "montecarlo") return MonteCarlo;
  if (name == "unscented") return Unscented;
  // The message shows the normalised name, not the raw text.
  return std::unexpected(fmt::format(
      "unknown propagation mode '{}', expected one of: correlated, uncorrelated, monte_carlo, unscented", name));
}

}  // namespace korvane
