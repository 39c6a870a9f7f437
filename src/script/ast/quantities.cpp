// Quantity literals: the magnitude, the uncertainty values (percentages resolved
// against the magnitude, a unit of their own converted into the value's unit), the
// split of the unit text into its registered lead and a remainder read again as an
// expression, and the merge of a parenthesised literal with the unit and uncertainty
// written after it.
#include "script/ast/quantities.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/text/number_text.hpp"
#include "core/text/unicode.hpp"
#include "core/units/parser.hpp"
#include "core/units/relations.hpp"
#include "script/ast/build.hpp"
#include "script/peg/parse.hpp"
#include "script/unit_registry.hpp"

namespace korvane::script::ast {
namespace {

using build::Built;

constexpr std::string_view kSigmaWords[] = {"sigma", "\u03c3"};

// The names that VariableNames declares variables on this thread.
thread_local std::span<const std::string_view> variable_names;

// `text` up to the first "#" or "//", untrimmed, so that offsets into it still hold.
std::string_view cut_comment(std::string_view text) {
  const std::size_t hash = text.find('#');
  const std::size_t slashes = text.find("//");
  return text.substr(0, std::min(hash, slashes));
}

bool is_unit_symbol_char(char32_t c) {
  return c == '$' || c == '%' || c == '_' || c == U'\u00b0' || unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

Result<double> read_magnitude(std::string_view raw) {
  const std::string_view written = unicode::trim(raw);
  std::string_view word = written;
  const bool negative = word.starts_with('-');
  if (negative || word.starts_with('+')) word.remove_prefix(1);
  if (word == "oo" || word == "inf" || word == "infinity" || word == "\u221e") return negative ? -HUGE_VAL : HUGE_VAL;
  if (const std::optional<double> value = text::parse_float(written)) return *value;
  return std::unexpected(KorvaneError::generic(fmt::format("Invalid number: {}", written)));
}

// Where the literal's unit text divides: the registered lead, and what follows the
// first unregistered word, joined to the literal by `op`.
struct UnitSplit {
  std::optional<std::string> unit;
  std::optional<std::string> remainder;
  BinOp op = BinOp::Mul;
  peg::LineColumn remainder_at{1, 1};  // where the remainder begins in the source
};

// The place `offset` bytes into `node`'s text, in the source the node was read from.
peg::LineColumn place_in(const ParseNode& node, std::string_view text, std::size_t offset) {
  const peg::LineColumn within = peg::line_column(text, offset);
  if (within.line > 1) return {node.line() + within.line - 1, within.column};
  return {node.line(), node.column() + within.column - 1};
}

// The place `within` (a line and column of text that begins at `start`) in the source.
peg::LineColumn shifted(peg::LineColumn start, peg::LineColumn within) {
  if (within.line > 1) return {start.line + within.line - 1, within.column};
  return {start.line, start.column + within.column - 1};
}

// Where the power that the grammar read after a group's ")" at `pos` ends ("^2", " ^ -1",
// "^(1/2)"); `pos` when none is written there.
std::size_t power_end(std::string_view text, std::size_t pos) {
  std::size_t at = text.find_first_not_of(" \t", pos);
  if (at == std::string_view::npos || text[at] != '^') return pos;
  at = text.find_first_not_of(" \t", at + 1);
  if (at == std::string_view::npos) return text.size();
  if (text[at] == '(') {
    const std::size_t close = text.find(')', at);
    return close == std::string_view::npos ? text.size() : close + 1;
  }
  if (text[at] == '+' || text[at] == '-') ++at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  return at;
}

UnitSplit split_unit(const ParseNode& node) {
  unit_registry();
  const std::string_view text = cut_comment(node.text());
  std::size_t accepted_end = 0;
  std::optional<std::size_t> rejected_start;
  for (const ParseNode& child : node.children()) {
    const bool accepted = (child.rule() == Rule::unit_term && unit_term_is_registered(child.text())) ||
                          (child.rule() == Rule::unit_expr && unit_expr_all_valid(child));
    if (!accepted) {
      rejected_start = child.start() - node.start();
      break;
    }
    accepted_end = child.end() - node.start();
    // A group's node ends before its ")" and the power written after it, which belong to
    // the registered lead too.
    if (child.rule() == Rule::unit_expr) {
      const std::size_t close = text.find(')', accepted_end);
      if (close != std::string_view::npos) accepted_end = power_end(text, close + 1);
    }
  }
  UnitSplit split;
  if (!rejected_start) {
    split.unit = std::string(unicode::trim(text));
    return split;
  }
  const std::string_view gap = text.substr(accepted_end, *rejected_start - accepted_end);
  split.op = gap.find('/') != std::string_view::npos ? BinOp::Div : BinOp::Mul;
  const std::size_t sign = gap.find_first_of("*/");
  const std::size_t remainder_start = sign == std::string_view::npos ? accepted_end : accepted_end + sign + 1;
  const std::string_view rest = unicode::trim(text.substr(remainder_start));
  split.remainder = std::string(rest);
  const std::size_t rest_start =
      rest.empty() ? remainder_start : static_cast<std::size_t>(rest.data() - text.data());
  split.remainder_at = place_in(node, text, rest_start);
  if (accepted_end > 0) split.unit = std::string(unicode::trim(text.substr(0, accepted_end)));
  return split;
}

// The remainder of a unit text, read as one expression that must use all of it; a
// failure names its line and column in the source (the remainder begins at `at`).
Result<Built> remainder_expr(const std::string& remainder, peg::LineColumn at) {
  auto tree = KvnParser::parse(Rule::expr, remainder);
  if (!tree && tree.error().kind == ParseFailureKind::interrupted) return std::unexpected(tree.error().to_error());
  if (!tree) {
    const peg::LineColumn place = shifted(at, {tree.error().line, tree.error().column});
    return std::unexpected(KorvaneError::generic(
        fmt::format("Parse error in quantity unit remainder '{}' at line {}, column {}: {}", remainder, place.line,
                    place.column, tree.error().text)));
  }
  const ParseNodes nodes = tree->top_level();
  if (nodes.empty())
    return std::unexpected(KorvaneError::generic(fmt::format("Empty quantity unit remainder '{}'", remainder)));
  const ParseNode first = *nodes.begin();
  const std::string_view left_over = unicode::trim(cut_comment(std::string_view(remainder).substr(first.end())));
  if (!left_over.empty()) {
    const auto offset = static_cast<std::size_t>(left_over.data() - remainder.data());
    const peg::LineColumn place = shifted(at, peg::line_column(remainder, offset));
    return std::unexpected(KorvaneError::generic(
        fmt::format("Could not read all of the quantity unit remainder '{}': '{}' is left over at line {}, column {}",
                    remainder, left_over, place.line, place.column)));
  }
  return build::expr(first);
}

// The literal as written, without the blanks and comment the grammar's skip may have
// left after it. After the magnitude (or the closing parenthesis) only uncertainties
// and units follow, which hold no "#" or "//", so the first of those starts a comment.
std::string_view literal_text(const ParseNode& node) {
  const std::vector<ParseNode> children = node.children().to_vector();
  const std::string_view source = node.text();
  std::size_t head_end = 0;
  if (!children.empty() && children.front().rule() == Rule::expr) {
    // The closing parenthesis follows the inner expression and any uncertainty written
    // inside the parentheses (whose pair form has parentheses of its own).
    std::size_t inside_end = children.front().end() - node.start();
    for (std::size_t i = 1; i < children.size(); ++i) {
      if (children[i].start() - node.start() > source.find(')', inside_end)) break;
      inside_end = children[i].end() - node.start();
    }
    const std::size_t close = source.find(')', inside_end);
    head_end = close == std::string_view::npos ? source.size() : close + 1;
  } else if (!children.empty()) {
    head_end = children.front().end() - node.start();
  }
  const std::string_view tail = cut_comment(source.substr(head_end));
  return unicode::trim(source.substr(0, head_end + tail.size()));
}

KorvaneError nowhere_to_go(const ParseNode& node) {
  return KorvaneError::generic(
      fmt::format("An uncertainty needs a literal magnitude to apply to, and `{}` has none; write it on the number "
                  "itself, like `(5 +/- 0.1) m`",
                  literal_text(node)));
}

// An uncertainty that is no finite number, as written or once in the value's unit, would
// leave the quantity reading as exact: it is refused.
KorvaneError invalid_uncertainty() { return KorvaneError::generic("Invalid uncertainty"); }

struct Uncertainty {
  double value;
  bool percent;
  bool sigma;
};

// The factor that takes a number in the unit `uncertainty_unit` into `value_unit` (both
// registered unit texts; no value unit is a plain number), by scale alone: an
// uncertainty is a difference, so no offset applies (0.5 K is 0.5 °C). Units of other
// dimensions are refused.
Result<double> uncertainty_unit_factor(const std::string& uncertainty_unit,
                                       const std::optional<std::string>& value_unit) {
  const UnitRegistry& registry = unit_registry();
  KORVANE_TRY(const RationalUnit from, Parser::parse_expression_impl(uncertainty_unit, &registry));
  RationalUnit to;
  if (value_unit) {
    KORVANE_TRY(to, Parser::parse_expression_impl(*value_unit, &registry));
  }
  if (!same_dimensions(from, to)) {
    return std::unexpected(KorvaneError::generic(fmt::format("Uncertainty unit {} does not match value unit {}",
                                                             uncertainty_unit, value_unit.value_or("Dimensionless"))));
  }
  return from.scale() / to.scale();
}

}  // namespace

std::string_view without_comment(std::string_view text) { return unicode::trim(cut_comment(text)); }

bool unit_term_is_registered(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!unicode::is_whitespace(unicode::next_code_point(text, next))) break;
    pos = next;
  }
  std::size_t end = pos;
  while (end < text.size()) {
    std::size_t next = end;
    if (!is_unit_symbol_char(unicode::next_code_point(text, next))) break;
    end = next;
  }
  const std::string_view symbol = text.substr(pos, end - pos);
  if (symbol.empty() || std::ranges::find(variable_names, symbol) != variable_names.end()) return false;
  const UnitRegistry& registry = unit_registry();
  if (registry.get_unit(symbol)) return true;
  std::string_view shortened = symbol;
  while (!shortened.empty() && shortened.back() >= '0' && shortened.back() <= '9') shortened.remove_suffix(1);
  if (shortened.size() == symbol.size() || shortened.empty()) return false;
  return registry.get_unit(shortened).has_value();
}

VariableNames::VariableNames(std::span<const std::string_view> names) : previous_(variable_names) {
  variable_names = names;
}

VariableNames::~VariableNames() { variable_names = previous_; }

bool unit_expr_all_valid(const ParseNode& node) {
  for (const ParseNode& child : node.children()) {
    const bool valid = (child.rule() == Rule::unit_term && unit_term_is_registered(child.text())) ||
                       (child.rule() == Rule::unit_expr && unit_expr_all_valid(child));
    if (!valid) return false;
  }
  return true;
}

Result<void> check_power_after_unit(const ParseNode& literal, const ParseNode& exponent) {
  std::optional<ParseNode> last;
  for (const ParseNode& child : literal.children()) last = child;
  if (!last || last->rule() != Rule::unit_expr || !unit_expr_all_valid(*last)) return {};
  const std::string_view written =
      literal.rule() == Rule::vector_literal ? without_comment(literal.text()) : literal_text(literal);
  return std::unexpected(KorvaneError::generic(
      fmt::format("a unit's power must be a number: write {0}^2, or ({0})^{1} for the power of the value", written,
                  without_comment(exponent.text()))));
}

Result<std::pair<double, bool>> parse_uncertainty_val(std::string_view raw, bool& sigma_bound) {
  std::string value_text(without_comment(raw));
  const bool percent = value_text.ends_with('%');
  if (percent) value_text.pop_back();
  for (const std::string_view word : kSigmaWords) {
    for (std::size_t at = value_text.find(word); at != std::string::npos; at = value_text.find(word, at)) {
      sigma_bound = true;
      value_text.erase(at, word.size());
    }
  }
  const std::optional<double> value = text::parse_float(unicode::trim(value_text));
  if (!value || !std::isfinite(*value)) return std::unexpected(invalid_uncertainty());
  return std::pair{*value, percent};
}

namespace build {

// quantity = { "(" ~ expr ~ ( _is_uncertainty ~ uncertainty )? ~ ")" ~ _quantity_tail
//            | number ~ ( _is_uncertainty ~ uncertainty )? ~ _quantity_tail }
// _quantity_tail = _{ _no_nl ~ ( _is_unit_start | _is_group_power | _is_unit_per ) ~ unit_expr
//                       ~ ( _is_uncertainty ~ uncertainty ~ ( _no_nl ~ _is_unit_start ~ unit_expr )? )?
//                   | ( _is_uncertainty ~ uncertainty )? }
Result<Built> quantity(const ParseNode& node) {
  std::optional<double> magnitude;
  std::optional<Built> inner;
  UnitSplit split;
  // The unit written after the uncertainty that follows the value's unit, and where the
  // values of that uncertainty begin among the entries.
  std::optional<UnitSplit> uncertainty_split;
  std::size_t after_unit = 0;
  std::vector<Uncertainty> entries;

  const auto add_entry = [&](const ParseNode& value_node) -> Result<void> {
    bool sigma = false;
    KORVANE_TRY(const auto value, parse_uncertainty_val(value_node.text(), sigma));
    entries.push_back({value.first, value.second, sigma});
    return {};
  };
  bool unit_seen = false;
  for (const ParseNode& child : node.children()) {
    switch (child.rule()) {
      case Rule::number: {
        KORVANE_TRY(magnitude, read_magnitude(child.text()));
        break;
      }
      case Rule::expr: {
        KORVANE_TRY(inner, expr(child));
        break;
      }
      case Rule::uncertainty:
        if (unit_seen) after_unit = entries.size();
        for (const ParseNode& part : child.children()) {
          if (part.rule() == Rule::uncertainty_val) KORVANE_CHECK(add_entry(part));
          if (part.rule() == Rule::uncertainty_pair) {
            for (const ParseNode& value : part.children()) KORVANE_CHECK(add_entry(value));
          }
        }
        break;
      case Rule::unit_expr:
        if (unit_seen) {
          uncertainty_split = split_unit(child);
        } else {
          split = split_unit(child);
          unit_seen = true;
        }
        break;
      default:
        break;
    }
  }

  if (entries.size() > 2) {
    return std::unexpected(KorvaneError::generic(
        fmt::format("`{}` has {} uncertainty values; a quantity literal takes at most two (plus side, minus side)",
                    literal_text(node), entries.size())));
  }
  QuantityLiteral* inner_literal = inner ? inner->expr.get_if<QuantityLiteral>() : nullptr;
  if (uncertainty_split && uncertainty_split->unit) {
    const std::string& unit = *uncertainty_split->unit;
    for (std::size_t i = after_unit; i < entries.size(); ++i) {
      if (entries[i].percent || entries[i].sigma) {
        return std::unexpected(KorvaneError::generic(
            fmt::format("A percentage or σ multiple takes no unit, but `{}` gives the uncertainty the unit {}",
                        literal_text(node), unit)));
      }
    }
    // The value's unit: the one written, else that of a parenthesised literal.
    std::optional<std::string> value_unit = split.unit;
    if (!value_unit && !magnitude && inner_literal != nullptr) value_unit = inner_literal->unit;
    KORVANE_TRY(const double factor, uncertainty_unit_factor(unit, value_unit));
    for (std::size_t i = after_unit; i < entries.size(); ++i) entries[i].value *= factor;
  }
  bool sigma_bound = false;
  bool any_percent = false;
  for (const Uncertainty& entry : entries) {
    sigma_bound = sigma_bound || entry.sigma;
    any_percent = any_percent || entry.percent;
  }
  if (any_percent) {
    if (!magnitude && inner_literal == nullptr) {
      return std::unexpected(KorvaneError::generic(
          "A percent uncertainty needs a literal magnitude to apply to; use an absolute value like `+/- 0.05`"));
    }
    const double base = magnitude ? *magnitude : inner_literal->value;
    for (Uncertainty& entry : entries) {
      if (entry.percent) entry.value = entry.value * std::fabs(base) / 100.0;
    }
  }
  for (const Uncertainty& entry : entries)
    if (!std::isfinite(entry.value)) return std::unexpected(invalid_uncertainty());
  std::optional<double> plus, minus;
  if (!entries.empty()) plus = entries[0].value;
  if (entries.size() > 1) minus = entries[1].value;

  Built base;
  if (magnitude) {
    base = leaf(Expr{QuantityLiteral{*magnitude, plus, minus, split.unit, sigma_bound}});
  } else if (!inner) {
    return std::unexpected(KorvaneError::generic("Missing magnitude in quantity"));
  } else if (inner_literal != nullptr && (!split.unit || !inner_literal->unit)) {
    // The values written around the parentheses go into the literal inside them; the
    // literal keeps its own where none were written (and its sigma marker with them).
    if (plus) {
      inner_literal->uncertainty = plus;
      inner_literal->sigma_bound = sigma_bound;
    }
    if (minus) inner_literal->minus_uncertainty = minus;
    if (split.unit) inner_literal->unit = split.unit;
    base = std::move(*inner);
  } else if (!entries.empty()) {
    return std::unexpected(nowhere_to_go(node));
  } else if (split.unit) {
    KORVANE_TRY(base, value_before_unit(std::move(*inner), leaf(identifier(*split.unit)), node));
  } else {
    base = std::move(*inner);
  }

  // What follows the registered words of each unit multiplies or divides all before it.
  for (const UnitSplit* unit : {&split, uncertainty_split ? &*uncertainty_split : nullptr}) {
    if (unit == nullptr || !unit->remainder) continue;
    KORVANE_TRY(Built rest, remainder_expr(*unit->remainder, unit->remainder_at));
    KORVANE_TRY(base, binary(unit->op, std::move(base), std::move(rest), node));
  }
  return base;
}

}  // namespace build

Result<Expr> parse_quantity(const ParseNode& node) { return build::unwrap(build::quantity(node)); }

}  // namespace korvane::script::ast
