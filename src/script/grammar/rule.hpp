// The rules of the KorvaneScript grammar (listed in rule_kinds.inc), numbered in
// declaration order. Parse-failure messages name rules by their text form and list them
// in this order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvane::script {

enum class Rule : std::uint16_t {
#define KORVANE_RULE(name) name,
#include "script/grammar/rule_kinds.inc"
#undef KORVANE_RULE
};

inline constexpr std::size_t kRuleCount = 0
#define KORVANE_RULE(name) +1
#include "script/grammar/rule_kinds.inc"
#undef KORVANE_RULE
    ;

// The rule's name exactly as the grammar writes it.
std::string_view rule_name(Rule rule);

}  // namespace korvane::script
