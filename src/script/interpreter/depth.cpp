// The messages of the depth guards, and how a failure is told to be one of them.
#include "script/interpreter/depth.hpp"

#include <fmt/format.h>

#include <string>
#include <variant>

namespace korvane::script {

namespace {

// The stack message is a fixed string, so is_depth_guard_failure compares against it directly.
constexpr std::string_view kStackExhausted = "Evaluation nests too deeply for this thread's stack";

std::string nesting_text() { return fmt::format("Evaluation nests deeper than {} levels", kMaxEvalDepth); }

// Only the text before the function name, which varies. A call-depth failure is recognised by this
// prefix together with a closing quote.
std::string call_text_start() { return fmt::format("Maximum call depth of {} exceeded in '", kMaxCallDepth); }

}  // namespace

KorvaneError nesting_too_deep_error() { return KorvaneError::generic(nesting_text()); }

KorvaneError call_too_deep_error(std::string_view function) {
  return KorvaneError::generic(fmt::format("{}{}'", call_text_start(), function));
}

KorvaneError stack_exhausted_error() { return KorvaneError::generic(std::string(kStackExhausted)); }

// Recognition is by text alone. Any Generic error carrying one of these three texts counts,
// whatever raised it, and errors of any other kind never count.
bool is_depth_guard_failure(const KorvaneError& error) {
  const auto* generic = std::get_if<error::Generic>(&error.variant());
  if (generic == nullptr) return false;
  const std::string& text = generic->text;
  return text == kStackExhausted || text == nesting_text() ||
         (text.starts_with(call_text_start()) && text.ends_with('\''));
}

}  // namespace korvane::script
