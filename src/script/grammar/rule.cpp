// Names of the grammar's rules.
#include "script/grammar/rule.hpp"

#include <array>

namespace korvane::script {
namespace {

constexpr std::array<std::string_view, kRuleCount> kNames = {
#define KORVANE_RULE(name) #name,
#include "script/grammar/rule_kinds.inc"
#undef KORVANE_RULE
};

}  // namespace

std::string_view rule_name(Rule rule) { return kNames.at(static_cast<std::size_t>(rule)); }

}  // namespace korvane::script
