// PropagationMode: parsing a mode name, and the process-wide setting.
#include "core/uncertainty/mode.hpp"

#include <fmt/format.h>

#include "core/unicode.hpp"

namespace korvane {
namespace {

// `text` without Unicode white space at either end.
std::string_view trim(std::string_view text) {
  std::size_t start = text.size(), end = 0, pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    if (!unicode::is_whitespace(unicode::next_code_point(text, pos))) {
      if (start == text.size()) start = at;
      end = pos;
    }
  }
  return start < end ? text.substr(start, end - start) : std::string_view();
}

}  // namespace

std::atomic<PropagationMode> CONFIGURED{PropagationMode::Correlated};

std::expected<PropagationMode, std::string> PropagationMode::from_str(std::string_view text) {
  std::string name(trim(text));
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (name == "correlated") return Correlated;
  if (name == "uncorrelated") return Uncorrelated;
  if (name == "monte_carlo" || name == "montecarlo") return MonteCarlo;
  if (name == "unscented") return Unscented;
  return std::unexpected(fmt::format(
      "unknown propagation mode '{}', expected one of: correlated, uncorrelated, monte_carlo, unscented", name));
}

}  // namespace korvane
