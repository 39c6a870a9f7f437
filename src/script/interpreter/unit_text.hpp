// Unit texts inside scripts: the comment cut off, then the text resolved against the
// configuration as it reads at that moment, with the units of one reading remembered by
// text. A change made by this thread (through a native function) applies at the next
// resolution, one made elsewhere within milliseconds; where changes are not notified,
// every resolution reads the configuration again.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/error.hpp"
#include "core/units/rational.hpp"
#include "core/units/shared_unit.hpp"

namespace korvane::script {

// The part of `text` before the first "#", then before the first "//", trimmed of white
// space at both ends (a view into `text`, possibly empty).
std::string_view strip_unit_comment(std::string_view text);

// `text` (already without its comment) parsed as a unit expression against a registry
// built from configuration now; a parse failure (UnknownUnit with its suggestion, a
// syntax error) is returned as the parser gives it.
Result<RationalUnit> resolve_unit_text(std::string_view text);

// The same unit as it is held for this reading of configuration: every literal of one
// text shares one copy of it while korvane.conf stays as it is.
Result<SharedUnit> resolve_shared_unit_text(std::string_view text);

// Code outside the script ran on this thread (a native function, a plug-in): it may have
// changed korvane.conf or the working folder, so the next resolution reads the
// configuration again.
void recheck_configuration_at_next_unit_text();

// How many times code outside the script has run on this thread (as told by the call
// above): a caller that keeps one reading of configuration across statements reads again
// after a statement that changed it.
std::uint64_t outside_code_runs();

}  // namespace korvane::script
