// The Python class UnitRegistry (its four builders, lookups, listings and changes) and
// the function parse_unit_expression.
#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/units/conf.hpp"
#include "core/units/parser.hpp"
#include "python/binding/entry.hpp"
#include "python/rational_unit.hpp"
#include "python/unit_cache.hpp"

namespace korvane::python {

template <>
ClassDef& class_def<UnitRegistry>();
namespace {

Ref construct(PyTypeObject* type) { return wrap_as<UnitRegistry>(type, UnitRegistry()); }

Ref default_si() { return wrap(UnitRegistry::build_default_si()); }

Ref default_imperial() { return wrap(UnitRegistry::build_default_imperial()); }

Ref from_conf() { return wrap(std::move(build_registry_from_conf().registry)); }

Ref contains(const UnitRegistry& self, const std::string& name) { return to_py(self.contains(name)); }

// Whether `name` is written as a unit expression (km/h, m * s^-1, kg·m, (m)) rather than
// one unit's name.
bool written_as_expression(std::string_view name) {
  return name.find_first_of("*/^() \t") != std::string_view::npos || name.find("\u00b7") != std::string_view::npos ||
         name.find("\u22c5") != std::string_view::npos;
}

// A unit by its one name; a KeyError for a name the registry does not hold, which for a
// unit expression says how to make that unit from the registry's own.
Ref get_unit(const UnitRegistry& self, const std::string& name) {
  std::optional<RationalUnit> unit = self.get_unit(name);
  if (unit) return get_cached_unit(std::move(*unit));
  if (written_as_expression(name)) {
    return raise(PyExc_KeyError,
                 fmt::format("Unit '{}' not found: get_unit takes one unit name; compose the units it names "
                             "with *, / and ** (parse_unit_expression keeps each name as a dimension of its own, "
                             "which converts to no unit of a registry)",
                             name));
  }
  return raise(PyExc_KeyError, fmt::format("Unit '{}' not found", name));
}

Ref add_base_unit(UnitRegistry& self, const std::string& name) {
  self.add_base_unit(name);
  return none();
}

Ref add_derived_unit(UnitRegistry& self, const std::string& name, const Borrowed<RationalUnit>& definition) {
  self.add_derived_unit(name, *definition);
  return none();
}

Ref register_alias(UnitRegistry& self, const std::string& alias, const std::string& symbol) {
  self.add_alias(alias, symbol);
  return none();
}

Ref get_prefixes(const UnitRegistry& self) {
  std::vector<std::pair<std::string_view, double>> items(self.prefixes().begin(), self.prefixes().end());
  return dict_of(items);
}

Ref get_categories(const UnitRegistry& self) {
  std::vector<std::pair<std::string_view, std::vector<std::string>>> items;
  for (const auto& [name, units] : self.categories()) items.emplace_back(name, units);
  return dict_of(items);
}

Ref optional_text(const std::optional<std::string>& text) { return text ? to_py(*text) : none(); }

// name -> (value text, second text or None, third text or None)
Ref get_constants_meta(const UnitRegistry& self) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return dict;
  for (const auto& [name, meta] : self.constants_meta()) {
    Ref parts[] = {to_py(meta.value_text), optional_text(meta.second_text), optional_text(meta.third_text)};
    Ref tuple = Ref::steal(PyTuple_New(3));
    if (!tuple) return error_set();
    for (Py_ssize_t i = 0; i < 3; ++i) {
      if (!parts[i]) return error_set();
      PyTuple_SetItem(tuple.get(), i, parts[i].release());
    }
    if (PyDict_SetItem(dict.get(), Ref(to_py(name)).get(), tuple.get()) < 0) return error_set();
  }
  return dict;
}

// Every symbol stays a dimension of its own name: nothing is looked up or expanded, so
// the unit depends on the text alone and a text given again is answered from the table
// of recent texts (with the object the cache would give).
Ref parse_unit_expression(const std::string& expr) {
  if (Ref known = recent_parsed_text(expr)) return known;
  Result<RationalUnit> unit = Parser::parse_expression_impl(expr, nullptr);
  if (!unit) return raise(PyExc_ValueError, unit.error());
  Ref result = get_cached_unit(std::move(*unit));
  if (result) remember_parsed_text(expr, result);
  return result;
}

using Construct = Constructor<"UnitRegistry", construct>;

PyMethodDef methods[] = {
    static_method_row<"UnitRegistry.default_si", default_si, "">(),
    static_method_row<"UnitRegistry.default_imperial", default_imperial, "">(),
    static_method_row<"UnitRegistry.from_conf", from_conf, "">(),
    method_row<"UnitRegistry.contains", contains, "", "name">(),
    method_row<"UnitRegistry.get_unit", get_unit, "", "name">(),
    method_row<"UnitRegistry.add_base_unit", add_base_unit, "", "name">(),
    method_row<"UnitRegistry.add_derived_unit", add_derived_unit, "", "name", "definition">(),
    method_row<"UnitRegistry.register_alias", register_alias, "", "alias", "symbol">(),
    method_row<"UnitRegistry.get_prefixes", get_prefixes, "">(),
    method_row<"UnitRegistry.get_categories", get_categories, "">(),
    method_row<"UnitRegistry.get_constants_meta", get_constants_meta, "">(),
    kEndOfMethods,
};

const PyType_Slot slots[] = {
    slot(Py_tp_new, &Construct::entry),
    kEndOfSlots,
};

}  // namespace

template <>
ClassDef& class_def<UnitRegistry>() {
  static ClassDef def =
      make_class_def<UnitRegistry>({.name = "UnitRegistry", .doc = Construct::doc<"">(), .methods = methods,
                                    .slots = slots});
  return def;
}

ClassDef& unit_registry_class() { return class_def<UnitRegistry>(); }

PyMethodDef parse_unit_expression_row() {
  return function_row<"parse_unit_expression", parse_unit_expression,
                      "Parse a unit expression with the native parser in its non-expanding form: every "
                      "symbol stays as written,\nso named and derived units such as \"N\", \"J\" and \"km\" are "
                      "kept rather than expanded into base SI units.",
                      "expr">();
}

}  // namespace korvane::python
