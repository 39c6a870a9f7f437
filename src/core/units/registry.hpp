// UnitRegistry: the table of named units that unit text is resolved against: base,
// derived, scaled and affine units, aliases, prefixes, categories and constants.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.hpp"
#include "core/units/rational.hpp"

namespace korvane {

// The description of one named constant as configuration writes it; never interpreted.
struct ConstantMetadata {
  std::string value_text;
  std::optional<std::string> second_text;
  std::optional<std::string> third_text;
  bool operator==(const ConstantMetadata&) const = default;
};

// String-keyed hash tables that look up by string_view without a copy.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// A table that copies of a registry share until one of them changes it. Registries are
// copied on every build from configuration, and the large, rarely changed tables
// (constants, categories) then cost nothing to copy.
template <class V>
class SharedTextMap {
 public:
  const TextMap<V>& get() const { return map_ ? *map_ : empty(); }
  TextMap<V>& edit() {
    if (!map_) map_ = std::make_shared<TextMap<V>>();
    else if (map_.use_count() > 1) map_ = std::make_shared<TextMap<V>>(*map_);
    return *map_;
  }

 private:
  static const TextMap<V>& empty() {
    static const TextMap<V> none;
    return none;
  }
  std::shared_ptr<TextMap<V>> map_;
};

// The order in which prefixes are tried on a symbol: longer prefixes first, equal
// lengths by their bytes. So "da" is tried before "d", and the same registry always
// splits a symbol the same way.
struct PrefixOrder {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  }
};
using PrefixMap = std::map<std::string, double, PrefixOrder>;

class UnitRegistry {
 public:
  // An empty registry: every table empty.
  UnitRegistry() = default;

  // The fixed SI registry: seven base units, nine derived units, seven aliases and
  // fifteen scaled units; no prefixes, categories or constants.
  static UnitRegistry build_default_si();

  // The SI registry with six imperial units (in, ft, yd, mi, lb, oz) and their aliases
  // on top.
  static UnitRegistry build_default_imperial();

  // --- additions (each replaces an entry of the same key) ---

  // symbol^1, scale 1, offset 0, no display name.
  void add_base_unit(std::string_view symbol);
  // Stores `unit` with its display name set to `name`.
  void add_derived_unit(std::string_view name, RationalUnit unit);
  // Stores the unit `base_symbol` names (through `get_unit`) with its scale multiplied
  // by `factor`. An unresolvable base is an internal fault; the registry is unchanged.
  void add_scaled_unit(std::string_view name, std::string_view base_symbol, double factor);
  // As add_scaled_unit, with the offset replaced by `offset`.
  void add_affine_unit(std::string_view name, std::string_view base_symbol, double factor, double offset);
  void add_prefix(std::string_view symbol, double factor);
  // alias -> target, with no check that the target exists.
  void add_alias(std::string_view alias, std::string_view target);
  void set_category(std::string_view name, std::vector<std::string> items);
  void set_constant(std::string_view name, ConstantMetadata metadata);

  // --- lookups (only read; safe from any number of threads at once) ---

  // The end of the alias chain from `symbol`, following at most 10 links.
  std::string resolve_symbol(std::string_view symbol) const;

  // The unit `symbol` names: directly (through aliases, then as given), else as one
  // prefix plus a unit, prefixes tried in PrefixOrder; the prefix u also reads µ (U+00B5)
  // and μ (U+03BC). A direct hit without a display name is displayed as `symbol`; a
  // prefixed hit always is.
  std::optional<RationalUnit> get_unit(std::string_view symbol) const;

  // `get_unit`, or UnknownUnit carrying `symbol` and `closest_symbol` as suggestion.
  Result<RationalUnit> require_unit(std::string_view symbol) const;

  // A known symbol close to an unknown one: its lower-case form or its form with the
  // first ASCII capital lowered when either resolves; otherwise the nearest key of the
  // base units, derived units and aliases by Levenshtein distance (at most
  // length / 4 + 1 characters), preferring a longer shared lower-case lead, then a
  // shorter key. Remaining ties go to the earlier table, then to the smaller key by
  // bytes, so the answer never depends on hash-table order.
  std::optional<std::string> closest_symbol(std::string_view symbol) const;

  // `resolve_symbol(symbol)` is a base or derived unit (no prefix splitting).
  bool contains(std::string_view symbol) const;

  // --- read-only views of the tables ---
  const TextMap<RationalUnit>& base_units() const { return base_units_; }
  const TextMap<RationalUnit>& derived_units() const { return derived_units_; }
  const TextMap<std::string>& aliases() const { return aliases_; }
  const PrefixMap& prefixes() const { return prefixes_; }
  const TextMap<std::vector<std::string>>& categories() const { return categories_.get(); }
  const TextMap<ConstantMetadata>& constants_meta() const { return constants_meta_.get(); }

 private:
  std::string_view resolve_view(std::string_view symbol) const;
  // The four direct lookups: resolved in base, derived; as given in base, derived.
  const RationalUnit* find_direct(std::string_view symbol) const;

  TextMap<RationalUnit> base_units_;
  TextMap<RationalUnit> derived_units_;
  TextMap<std::string> aliases_;
  PrefixMap prefixes_;
  SharedTextMap<std::vector<std::string>> categories_;
  SharedTextMap<ConstantMetadata> constants_meta_;
};

}  // namespace korvane
