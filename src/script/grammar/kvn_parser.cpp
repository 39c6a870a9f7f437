// The parser entry: the rule table and the conversion of runtime failures.
#include "script/grammar/kvn_parser.hpp"

#include <array>

#include "script/grammar/grammar.hpp"
#include "script/interpreter/interrupt.hpp"
#include "script/peg/parse.hpp"

namespace korvane::script {
namespace {

// Rule functions in the order of `Rule`.
constexpr std::array<peg::RuleFn, kRuleCount> kRuleFunctions = {
#define KORVANE_RULE(name) grammar::name,
#include "script/grammar/rule_kinds.inc"
#undef KORVANE_RULE
};

// Polled every peg::kRulesPerInterruptPoll rules, each some nanoseconds: a long text is
// read within the evaluation's interrupt (rules counted as a few loop iterations).
bool parse_interrupted() { return !poll_interrupt_after(16).has_value(); }

// The limits go to both peg::run and peg::failure_text, so the failure text is built under the
// same nesting cap and interrupt check that stopped the parse.
constexpr peg::ParseLimits kLimits{KvnParser::kMaxNesting, 64 * 1024, true, parse_interrupted};

std::string_view name_of(peg::RuleId id) { return rule_name(static_cast<Rule>(id)); }

// The ids keep their order; casting back to Rule holds because kRuleFunctions lists the rule
// functions in Rule order.
std::vector<Rule> rules_of(const std::vector<peg::RuleId>& ids) {
  std::vector<Rule> rules;
  rules.reserve(ids.size());
  for (peg::RuleId id : ids) rules.push_back(static_cast<Rule>(id));
  return rules;
}

// AbortReason::none means the grammar itself failed, so it becomes the grammar kind.
ParseFailureKind kind_of(peg::AbortReason reason) {
  switch (reason) {
    case peg::AbortReason::too_deep:
      return ParseFailureKind::too_deep;
    case peg::AbortReason::stack_exhausted:
      return ParseFailureKind::stack_exhausted;
    case peg::AbortReason::interrupted:
      return ParseFailureKind::interrupted;
    case peg::AbortReason::none:
      break;
  }
  return ParseFailureKind::grammar;
}

}  // namespace

KorvaneError ParseFailure::to_error() const {
  // For an interrupted parse, the stored interrupt failure is returned when there is one; a
  // successful interrupt_failure() falls back to interrupted_error().
  if (kind == ParseFailureKind::interrupted) {
    const Result<void> failure = interrupt_failure();
    return failure ? interrupted_error() : failure.error();
  }
  return KorvaneError::generic("Parse error: " + text);
}

std::expected<ParseTree, ParseFailure> KvnParser::parse(Rule rule, std::string_view text) {
  const auto index = static_cast<std::size_t>(rule);
  // The bounds check keeps a Rule value outside the enum from indexing past kRuleFunctions; it
  // throws rather than returning a ParseFailure.
  if (index >= kRuleCount) throw InternalFault("KvnParser::parse: no such rule");
  auto result = peg::run(text, kRuleFunctions[index], grammar::skip, kLimits);
  if (result.has_value()) return ParseTree(std::move(result).value());
  const peg::Failure& failure = result.error();
  ParseFailure out;
  out.kind = kind_of(failure.reason);
  out.position = failure.position;
  out.line = failure.location.line;
  out.column = failure.location.column;
  out.expected = rules_of(failure.expected);
  out.unexpected = rules_of(failure.unexpected);
  // The failure text is built from the whole input so it can quote the lines around the failing
  // position.
  out.text = peg::failure_text(text, failure, name_of, kLimits);
  return std::unexpected(std::move(out));
}

}  // namespace korvane::script
