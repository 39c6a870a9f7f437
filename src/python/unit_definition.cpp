// The Python class UnitDefinition: a stand-alone scalar conversion rule between a unit
// and its coherent base unit.
#include "python/unit_definition.hpp"

#include <string>

#include "python/binding/entry.hpp"
#include "python/dim_vector.hpp"

namespace korvane::python {
namespace {

// Maps `converter_kind` onto one converter and two numbers. For "linear", first is scale (default
// 1.0) and second is 0. For "offset", first is scale and second is offset (default 0.0). For
// "logarithmic", first is factor (default 10.0) and second is reference (default 1.0). Arguments
// that do not belong to the chosen kind are ignored. An unknown kind raises ValueError before any
// object is made.
Ref construct(PyTypeObject* type, const std::string& symbol, const Borrowed<DimVector>& dimension,
              const std::string& converter_kind, const Omittable<double>& scale, const Omittable<double>& offset,
              const Omittable<double>& factor, const Omittable<double>& reference,
              const std::optional<std::string>& name, const Omittable<std::string>& kind,
              const Omittable<bool>& allow_prefixes) {
  UnitDefinition definition;
  if (converter_kind == "linear") {
    definition.converter = UnitDefinition::Converter::Linear;
    definition.first = scale.value.value_or(1.0);
    definition.second = 0.0;
  } else if (converter_kind == "offset") {
    definition.converter = UnitDefinition::Converter::Offset;
    definition.first = scale.value.value_or(1.0);
    definition.second = offset.value.value_or(0.0);
  } else if (converter_kind == "logarithmic") {
    definition.converter = UnitDefinition::Converter::Logarithmic;
    definition.first = factor.value.value_or(10.0);
    definition.second = reference.value.value_or(1.0);
  } else {
    return raise(PyExc_ValueError, "Unknown converter_kind: " + converter_kind +
                                       ". Expected 'linear', 'offset', or 'logarithmic'");
  }
  definition.symbol = symbol;
  definition.name = name;
  definition.dimension = *dimension;
  // An omitted `kind` counts as "delta". Only "absolute" and "point" make a point unit; any other
  // text, including "delta", makes `point` false without raising.
  const std::string& kind_text = kind.value ? *kind.value : std::string("delta");
  definition.point = kind_text == "absolute" || kind_text == "point";
  definition.allow_prefixes = allow_prefixes.value.value_or(true);
  return wrap_as<UnitDefinition>(type, std::move(definition));
}

// Every getter reads the native fields directly, so the values reflect the definition exactly as
// construct stored it.
Ref symbol(const UnitDefinition& self) { return to_py(self.symbol); }
Ref dimension(const UnitDefinition& self) { return wrap(self.dimension); }
// A definition made without a name reads back as None.
Ref name(const UnitDefinition& self) { return self.name ? to_py(*self.name) : none(); }
// Reports "point" for both "absolute" and "point" input, so a definition built with
// kind="absolute" reads back as "point".
Ref kind(const UnitDefinition& self) { return to_py(self.point ? "point" : "delta"); }
Ref is_linear(const UnitDefinition& self) { return to_py(self.converter == UnitDefinition::Converter::Linear); }
Ref allow_prefixes(const UnitDefinition& self) { return to_py(self.allow_prefixes); }

// Only a linear definition reports its scale. An offset definition also stores a scale in `first`,
// for example 1.8, but this still returns None for it and for a logarithmic one.
Ref scale(const UnitDefinition& self) {
  return self.converter == UnitDefinition::Converter::Linear ? to_py(self.first) : none();
}

// A linear or logarithmic definition reads 0.0 here. For a logarithmic one, `second` holds the
// reference, which this never reports.
Ref offset(const UnitDefinition& self) {
  return to_py(self.converter == UnitDefinition::Converter::Offset ? self.second : 0.0);
}

Ref to_base(const UnitDefinition& self, double value) { return to_py(self.to_base(value)); }
Ref from_base(const UnitDefinition& self, double value) { return to_py(self.from_base(value)); }

// `target` is borrowed from the Python argument. The conversion itself runs in the native
// convert_to.
Ref convert_to(const UnitDefinition& self, double value, const Borrowed<UnitDefinition>& target) {
  return to_py(self.convert_to(value, *target));
}

// The output has the form UnitDefinition('<symbol>', <dimension display>), with the symbol in
// single quotes and no escaping.
Ref repr(const UnitDefinition& self) {
  return to_py("UnitDefinition('" + self.symbol + "', " + self.dimension.display() + ")");
}

using Construct = Constructor<"UnitDefinition", construct, "symbol", "dimension", "converter_kind", "scale=1.0",
                              "offset=0.0", "factor=10.0", "reference=1.0", "name", "kind=\"delta\"",
                              "allow_prefixes=True">;

// Python-callable methods, ended by the kEndOfMethods sentinel row that the table needs.
PyMethodDef methods[] = {
    method_row<"UnitDefinition.scale", scale, "">(),
    method_row<"UnitDefinition.offset", offset, "">(),
    method_row<"UnitDefinition.to_base", to_base, "", "value">(),
    method_row<"UnitDefinition.from_base", from_base, "", "value">(),
    method_row<"UnitDefinition.convert_to", convert_to, "", "value", "target">(),
    kEndOfMethods,
};

// Attributes served by getter functions, ended by kEndOfGetSet.
PyGetSetDef getset[] = {
    getter_row<"symbol", symbol>(),
    getter_row<"dimension", dimension>(),
    getter_row<"name", name>(),
    getter_row<"kind", kind>(),
    getter_row<"is_linear", is_linear>(),
    getter_row<"allow_prefixes", allow_prefixes>(),
    kEndOfGetSet,
};

// Python creates objects through Construct::entry, which takes the arguments by the names and
// defaults listed in Construct and then calls construct.
const PyType_Slot slots[] = {
    slot(Py_tp_new, &Construct::entry),
    slot(Py_tp_repr, &unary_slot<repr>),
    kEndOfSlots,
};

}  // namespace

template <>
ClassDef& class_def<UnitDefinition>() {
  // Built once, on the first call, and then reused. The docstring comes from Construct's signature
  // plus the given text.
  static ClassDef def = make_class_def<UnitDefinition>(
      {.name = "UnitDefinition",
       .doc = Construct::doc<"Python-visible wrapper around the native UnitDefinition.\nExposed as "
                             "`korvane._core.UnitDefinition`.">(),
       .methods = methods, .getset = getset, .slots = slots});
  return def;
}

// Returns the same single ClassDef as class_def<UnitDefinition>.
ClassDef& unit_definition_class() { return class_def<UnitDefinition>(); }

}  // namespace korvane::python
