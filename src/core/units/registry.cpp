// UnitRegistry: additions, alias resolution, prefix splitting, suggestions and the
// fixed SI registry.
#include "core/units/registry.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <tuple>

#include "core/text/ascii.hpp"
#include "core/text/unicode.hpp"

namespace korvane {
namespace {

// A cycle such as a→b→a stops after this many links, at whatever symbol the walk has reached.
constexpr int kMaxAliasLinks = 10;

// `next_code_point` advances `pos` past each decoded code point.
std::u32string code_points(std::string_view text) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(unicode::next_code_point(text, pos));
  return out;
}

// Levenshtein distance over code points (insertion, deletion, substitution cost 1).
std::size_t levenshtein(std::u32string_view a, std::u32string_view b) {
  // Two rows of the table suffice: O(|a|·|b|) time and O(|b|) memory. For example, "kN" against
  // "kn" gives 1.
  std::vector<std::size_t> previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
    }
    // After the swap, `previous` holds the latest row. That also covers an empty `a`, where the
    // result is b.size().
    std::swap(previous, current);
  }
  return previous[b.size()];
}

std::size_t common_lead(std::u32string_view a, std::u32string_view b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

// The micro prefix u is also written µ (micro sign) or μ (Greek mu), as the SI display
// writes it.
constexpr std::string_view kMicro = "u";
// The micro sign U+00B5 and the Greek small mu U+03BC.
constexpr std::string_view kMicroSigns[] = {"\u00b5", "\u03bc"};

// The length of `prefix` as it leads `symbol`, 0 when it does not.
std::size_t prefix_length(std::string_view symbol, std::string_view prefix) {
  // An exact match comes first. The two micro signs are tried only for the prefix "u", and their
  // own byte length is returned, since they are longer than "u".
  if (symbol.starts_with(prefix)) return prefix.size();
  if (prefix == kMicro)
    for (const std::string_view sign : kMicroSigns)
      if (symbol.starts_with(sign)) return sign.size();
  return 0;
}

}  // namespace

// --- additions -------------------------------------------------------------------

void UnitRegistry::add_base_unit(std::string_view symbol) {
  // With no display name, `get_unit` labels the unit by the symbol it was asked for.
  // `insert_or_assign` replaces any earlier unit of that symbol.
  RationalUnit unit = RationalUnit::base(symbol);
  unit.set_display_name(std::nullopt);
  base_units_.insert_or_assign(std::string(symbol), std::move(unit));
}

void UnitRegistry::add_derived_unit(std::string_view name, RationalUnit unit) {
  // The registered name becomes the unit's display name, replacing whatever it had.
  unit.set_display_name(std::string(name));
  derived_units_.insert_or_assign(std::string(name), std::move(unit));
}

void UnitRegistry::add_scaled_unit(std::string_view name, std::string_view base_symbol, double factor) {
  // `get_unit` resolves aliases and prefixes, and the factor multiplies the base's own scale. For
  // example, "g" from "kg" gets 0.001 × 1. The base's display name is then replaced by `name`.
  std::optional<RationalUnit> found = get_unit(base_symbol);
  if (!found) throw InternalFault("base unit must be registered first");
  found->set_scale(factor * found->scale());
  add_derived_unit(name, std::move(*found));
}

void UnitRegistry::add_affine_unit(std::string_view name, std::string_view base_symbol, double factor,
                                   double offset) {
  // The offset replaces any offset the base unit had rather than adding to it.
  std::optional<RationalUnit> found = get_unit(base_symbol);
  if (!found) throw InternalFault("base unit must be registered first");
  found->set_scale(factor * found->scale());
  found->set_offset(offset);
  add_derived_unit(name, std::move(*found));
}

void UnitRegistry::add_prefix(std::string_view symbol, double factor) {
  prefixes_.insert_or_assign(std::string(symbol), factor);
}

void UnitRegistry::add_alias(std::string_view alias, std::string_view target) {
  aliases_.insert_or_assign(std::string(alias), std::string(target));
}

void UnitRegistry::set_category(std::string_view name, std::vector<std::string> items) {
  categories_.edit().insert_or_assign(std::string(name), std::move(items));
}

void UnitRegistry::set_constant(std::string_view name, ConstantMetadata metadata) {
  constants_meta_.edit().insert_or_assign(std::string(name), std::move(metadata));
}

// --- lookups -----------------------------------------------------------------------

std::string_view UnitRegistry::resolve_view(std::string_view symbol) const {
  // The returned view may point into `aliases_`, so it is valid only while the aliases are
  // unchanged.
  std::string_view current = symbol;
  for (int link = 0; link < kMaxAliasLinks; ++link) {
    const auto it = aliases_.find(current);
    if (it == aliases_.end()) break;
    current = it->second;
  }
  return current;
}

std::string UnitRegistry::resolve_symbol(std::string_view symbol) const { return std::string(resolve_view(symbol)); }

const RationalUnit* UnitRegistry::find_direct(std::string_view symbol) const {
  const std::string_view resolved = resolve_view(symbol);
  // The resolved name is tried first and the spelling as given second, so a unit registered under
  // a name that is also an alias is still found.
  for (const std::string_view key : {resolved, symbol}) {
    if (const auto it = base_units_.find(key); it != base_units_.end()) return &it->second;
    if (const auto it = derived_units_.find(key); it != derived_units_.end()) return &it->second;
  }
  return nullptr;
}

std::optional<RationalUnit> UnitRegistry::get_unit(std::string_view symbol) const {
  // Base units carry no display name, so they are shown as the caller spelled them.
  if (const RationalUnit* unit = find_direct(symbol)) {
    RationalUnit copy = *unit;
    if (!copy.display_name()) copy.set_display_name(std::string(symbol));
    return copy;
  }
  // Exactly one prefix is stripped; the rest is never split again.
  for (const auto& [prefix, factor] : prefixes_) {
    const std::size_t lead = prefix_length(symbol, prefix);
    if (lead == 0 || symbol.size() <= lead) continue;
    if (const RationalUnit* unit = find_direct(symbol.substr(lead))) {
      RationalUnit copy = *unit;
      copy.set_scale(copy.scale() * factor);
      copy.set_display_name(std::string(symbol));
      return copy;
    }
  }
  return std::nullopt;
}

Result<RationalUnit> UnitRegistry::require_unit(std::string_view symbol) const {
  // The error carries the nearest registered symbol as a suggestion, if any.
  if (auto unit = get_unit(symbol)) return std::move(*unit);
  return std::unexpected(KorvaneError(error::UnknownUnit{std::string(symbol), closest_symbol(symbol)}));
}

bool UnitRegistry::contains(std::string_view symbol) const {
  // Unlike `get_unit`, this applies no prefix splitting, so a prefixed symbol counts only if it is
  // registered itself.
  const std::string_view resolved = resolve_view(symbol);
  return base_units_.contains(resolved) || derived_units_.contains(resolved);
}

std::optional<std::string> UnitRegistry::closest_symbol(std::string_view symbol) const {
  const std::string lower = unicode::to_lower(symbol);
  // A case-only mistake is tried before any distance search, for example "KG" to "kg".
  if (lower != symbol && get_unit(lower)) return lower;
  // Only the leading ASCII capital is lowered, for example "KPa" to "kPa", which the full
  // lowercase "kpa" would miss.
  if (!symbol.empty() && symbol[0] >= 'A' && symbol[0] <= 'Z') {
    std::string first(symbol);
    first[0] = text::ascii_lower(first[0]);
    if (get_unit(first)) return first;
  }

  const std::u32string wanted = code_points(symbol);
  const std::u32string wanted_lower = code_points(lower);
  // Up to 3 code points allow distance 1, 4 to 7 allow 2. For example, "metre" allows 2.
  const std::size_t bound = wanted.size() / 4 + 1;

  // Candidates rank by (distance, longer shared lead, shorter key, table, key bytes).
  using Rank = std::tuple<std::size_t, std::size_t, std::size_t, int, std::string_view>;
  std::optional<Rank> best;
  const auto consider = [&](const std::string& key, int table) {
    const std::u32string candidate = code_points(key);
    const std::size_t gap = candidate.size() > wanted.size() ? candidate.size() - wanted.size()
                                                             : wanted.size() - candidate.size();
    // The length gap is a lower bound on the distance, so it discards candidates before the full
    // computation.
    if (gap > bound) return;
    const std::size_t distance = levenshtein(wanted, candidate);
    if (distance > bound) return;
    // The shared lead is measured on lowercased forms, so case does not shorten it.
    const std::size_t lead = common_lead(wanted_lower, code_points(unicode::to_lower(key)));
    // The lead ranks descending: store its complement.
    const Rank rank{distance, SIZE_MAX - lead, key.size(), table, key};
    // Ties fall to the shorter key, then to the table (base before derived before alias), then to
    // the key's bytes.
    if (!best || rank < *best) best = rank;
  };
  // Alias keys are suggested as spelled, not as their targets.
  for (const auto& [key, unit] : base_units_) consider(key, 0);
  for (const auto& [key, unit] : derived_units_) consider(key, 1);
  for (const auto& [key, target] : aliases_) consider(key, 2);
  if (!best) return std::nullopt;
  return std::string(std::get<4>(*best));
}

// --- the fixed SI registry ----------------------------------------------------------

UnitRegistry UnitRegistry::build_default_si() {
  UnitRegistry registry;
  for (const std::string_view symbol : {"m", "s", "kg", "A", "K", "mol", "cd"}) registry.add_base_unit(symbol);

  // The lambda dereferences the lookup, so every unit it names must already be registered; the
  // derived lines below therefore run in dependency order (N before Pa and J, J before W).
  const auto unit = [&registry](std::string_view symbol) { return *registry.get_unit(symbol); };
  // `pow(-1, 1)` gives s^-1 with scale 1, registered with the display name "Hz".
  registry.add_derived_unit("Hz", unit("s").pow(-1, 1));
  registry.add_derived_unit("N", unit("kg").mul(unit("m")).div(unit("s").pow(2, 1)));
  registry.add_derived_unit("Pa", unit("N").div(unit("m").pow(2, 1)));
  registry.add_derived_unit("J", unit("N").mul(unit("m")));
  registry.add_derived_unit("W", unit("J").div(unit("s")));
  registry.add_derived_unit("C", unit("A").mul(unit("s")));
  registry.add_derived_unit("V", unit("W").div(unit("A")));
  registry.add_derived_unit("F", unit("C").div(unit("V")));
  // Registered as "ohm"; the alias below lets "Ω" reach it.
  registry.add_derived_unit("ohm", unit("V").div(unit("A")));

  // Aliases are resolved at lookup, so "gram" may point to "g" before "g" is added.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kAliases = {{
      {"\u03a9", "ohm"},
      {"meter", "m"},
      {"meters", "m"},
      {"second", "s"},
      {"seconds", "s"},
      {"gram", "g"},
      {"\u00b5C", "uC"},
  }};
  for (const auto& [alias, target] : kAliases) registry.add_alias(alias, target);

  struct Scaled {
    std::string_view name;
    double factor;
    std::string_view base;
  };
  static constexpr Scaled kScaled[] = {
      {"g", 0.001, "kg"}, {"cm", 0.01, "m"},  {"km", 1000, "m"},    {"mm", 0.001, "m"},   {"nm", 1e-9, "m"},
      {"h", 3600, "s"},   {"min", 60, "s"},   {"ms", 0.001, "s"},   {"ns", 1e-9, "s"},    {"nN", 1e-9, "N"},
      {"kN", 1000, "N"},  {"kPa", 1000, "Pa"}, {"nC", 1e-9, "C"},   {"uC", 1e-6, "C"},    {"pC", 1e-12, "C"},
  };
  // Each scaled unit multiplies its base's scale, for example "kN" gets 1000 × 1.
  for (const Scaled& scaled : kScaled) registry.add_scaled_unit(scaled.name, scaled.base, scaled.factor);
  return registry;
}

UnitRegistry UnitRegistry::build_default_imperial() {
  struct Imperial {
    std::string_view symbol;
    double factor;
    std::string_view base;
    std::array<std::string_view, 3> aliases;  // empty ones unused
  };
  static constexpr Imperial kUnits[] = {
      {"in", 0.0254, "m", {"inch", "inches"}},
      {"ft", 0.3048, "m", {"foot", "feet"}},
      {"yd", 0.9144, "m", {"yard", "yards"}},
      {"mi", 1609.344, "m", {"mile", "miles"}},
      {"lb", 0.45359237, "kg", {"pound", "pounds", "lbs"}},
      {"oz", 0.028349523125, "kg", {"ounce", "ounces"}},
  };
  // The imperial registry is the SI registry plus these units, so "m" and "kg" already exist as
  // bases.
  UnitRegistry registry = build_default_si();
  for (const Imperial& unit : kUnits) registry.add_scaled_unit(unit.symbol, unit.base, unit.factor);
  for (const Imperial& unit : kUnits)
    for (const std::string_view alias : unit.aliases)
      if (!alias.empty()) registry.add_alias(alias, unit.symbol);
  return registry;
}

}  // namespace korvane
