// The Python class Quantity: construction from numbers (Gaussian, Monte Carlo or
// unscented) or from any other object (tensor-backed), in the coherent unit where the
// unit's text hides its scale, its attributes, its two text forms and its pickling form.
// The arithmetic is in quantity_arithmetic.cpp.
#include "python/quantity.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/quantity/text.hpp"
#include "core/text/number_text.hpp"
#include "core/units/relations.hpp"
#include "python/binding/entry.hpp"
#include "python/binding/operators.hpp"
#include "python/rational_unit.hpp"
#include "python/tensor_backend.hpp"
#include "python/unit_cache.hpp"

namespace korvane::python {
namespace {

// The constructor's arguments by role, as positions and keywords give them.
struct Arguments {
  PyObject* value = nullptr;
  PyObject* std_dev = nullptr;
  PyObject* unit = nullptr;  // a RationalUnit instance, or null when unset
  std::optional<std::string> mode;
  std::optional<std::uint64_t> samples;
};

PyObject* keyword(PyObject* kwargs, const char* name) {
  return kwargs != nullptr ? PyDict_GetItemString(kwargs, name) : nullptr;
}

// Each reader sets its role from `object`, or unsets it when the object does not fit.
bool read_unit(PyObject* object, Arguments& out) {
  const int is_unit = instance_check<RationalUnit>(object);
  if (is_unit < 0) return false;
  out.unit = is_unit == 1 ? object : nullptr;
  return true;
}

bool read_mode(PyObject* object, Arguments& out) {
  out.mode.reset();
  if (!PyUnicode_Check(object)) return true;
  std::string mode;
  if (from_py(object, mode))
    out.mode = std::move(mode);
  else
    PyErr_Clear();  // a text UTF-8 cannot carry names no mode
  return true;
}

void read_samples(PyObject* object, Arguments& out) {
  std::uint64_t count = 0;
  if (PyLong_Check(object) || PyIndex_Check(object)) {
    if (from_py(object, count)) {
      out.samples = count;
      return;
    }
    let_base_exception_pass();
    PyErr_Clear();
  }
  out.samples.reset();
}

// Positions first (value, unit, std_dev, mode, samples), then the keywords, each
// replacing its role when present; surplus positions and unknown keywords are ignored.
bool read_arguments(PyObject* args, PyObject* kwargs, Arguments& out) {
  const Py_ssize_t count = args != nullptr ? PyTuple_Size(args) : 0;
  auto position = [&](Py_ssize_t i) { return i < count ? PyTuple_GetItem(args, i) : nullptr; };
  out.value = position(0);
  if (PyObject* unit = position(1); unit != nullptr && !read_unit(unit, out)) return false;
  out.std_dev = position(2);
  if (PyObject* mode = position(3); mode != nullptr && !read_mode(mode, out)) return false;
  if (PyObject* samples = position(4)) read_samples(samples, out);

  if (PyObject* value = keyword(kwargs, "magnitude") ? keyword(kwargs, "magnitude") : keyword(kwargs, "mean"))
    out.value = value;
  if (PyObject* spread = keyword(kwargs, "uncertainty") ? keyword(kwargs, "uncertainty") : keyword(kwargs, "std_dev"))
    out.std_dev = spread;
  if (PyObject* unit = keyword(kwargs, "unit"); unit != nullptr && !read_unit(unit, out)) return false;
  if (PyObject* mode = keyword(kwargs, "mode"); mode != nullptr && !read_mode(mode, out)) return false;
  if (PyObject* samples = keyword(kwargs, "samples")) read_samples(samples, out);
  return true;
}

// The value of a numeric quantity of mean m and spread s in the representation the
// mode names; only the mode argument decides, not the process-wide mode.
Result<UncertaintyValue> numeric_value(double m, double s, const Arguments& arguments) {
  if (arguments.mode == "monte_carlo") {
    KORVANE_TRY(MonteCarloBackend samples,
                MonteCarloBackend::from_stats(arguments.samples.value_or(MonteCarloBackend::kDefaultSampleCount), m, s));
    return UncertaintyValue(std::move(samples));
  }
  if (arguments.mode == "unscented") return UncertaintyValue(UnscentedBackend::derived(Lineage::from_std_dev(s), m));
  return UncertaintyValue(GaussianBackend(Lineage::from_std_dev(s), m));
}

// The factor that a number in `unit` takes in the coherent unit of the unit's text, when
// that text does not show the unit's scale: no display name, no prefix naming the
// scale, no offset (a temperature unit is always named), and a finite scale other than
// 1 and 0 (2 km·m has the text "m^2" and the scale 1000). A scale within 1e-9 of 1 is
// the rounding of unit arithmetic (ft·m/ft); the texts write the number as it is, and
// so the factor is 1. nullopt when the unit stays as it is.
std::optional<double> hidden_scale(const RationalUnit& unit) {
  const double scale = unit.scale();
  if (scale == 1.0 || !std::isfinite(scale) || scale == 0.0 || is_affine(unit) || unit.repr_names_scale())
    return std::nullopt;
  return std::fabs(scale - 1.0) <= 1e-9 ? 1.0 : scale;
}

// `number` (the mean or the spread, named by `what`) times `factor`, the number the
// coherent unit holds for it; nothing, with an OverflowError set, when a float cannot hold
// it: a finite number grows past the largest float, or one other than 0 shrinks below the
// smallest float, to 0.
// What holds a number of `unit` in its coherent unit, as a message names it.
std::string held_by(const RationalUnit& unit) {
  std::string text = coherent_unit(unit).repr();
  return text.empty() ? "a plain number" : text;
}

std::optional<double> scaled_number(double number, double factor, std::string_view what, const RationalUnit& unit) {
  const double scaled = number * factor;
  if (scale_moved_cleanly(number, scaled)) return scaled;
  const bool overflows = std::isfinite(number) && !std::isfinite(scaled);
  const bool underflows = scaled == 0.0;
  std::string_view bound = "largest float";
  double limit = std::numeric_limits<double>::max();
  if (underflows) {
    bound = "smallest float";
    limit = std::numeric_limits<double>::denorm_min();
  } else if (!overflows) {
    bound = "smallest float of full precision";
    limit = std::numeric_limits<double>::min();
  }
  raise(PyExc_OverflowError,
        fmt::format("the {} {} times the unit's scale {} is {} the {} ({}): {} cannot hold it", what,
                    text::float_literal_text(number), text::float_literal_text(factor),
                    overflows ? "beyond" : "below", bound, text::float_literal_text(limit), held_by(unit)));
  return std::nullopt;
}

// A new quantity of class `type` holding `value` in the coherent unit of `unit`'s text:
// mean and spread times `factor`, lineage kept (a tensor's spread object scaled too). A
// failure of the scaling is an ArithmeticError with its display text.
Ref in_coherent_unit(PyTypeObject* type, const UncertaintyValue& value, const RationalUnit& unit, double factor) {
  Result<UncertaintyValue> scaled = factor == 1.0 ? Result<UncertaintyValue>(value) : value.in_scaled_unit(factor);
  if (!scaled) return raise(PyExc_ArithmeticError, scaled.error());
  if (value.kind() != UncertaintyValue::Kind::Dynamic) {
    if (!scaled_number(value.mean(), factor, "mean", unit) || !scaled_number(value.std_dev(), factor, "spread", unit))
      return error_set();
  }
  return emplace_as<Quantity>(type, std::move(*scaled), recent_unit_block(coherent_unit(unit)));
}

// A new quantity of class `type` holding `value` in `unit`, or in the coherent unit of
// the unit's text where that text hides the scale.
Ref quantity_as(PyTypeObject* type, UncertaintyValue&& value, const SharedUnit& unit) {
  if (const std::optional<double> factor = hidden_scale(*unit)) return in_coherent_unit(type, value, *unit, *factor);
  return emplace_as<Quantity>(type, std::move(value), unit);
}

// A quantity whose value is `value`'s own object, with `std_dev` beside it. In a unit
// whose text hides its scale both are multiplied by it; an object that does not take that
// product (a list) is an ArithmeticError that says how to write it.
Ref tensor_quantity(PyTypeObject* type, PyObject* value, PyObject* std_dev, const SharedUnit& unit) {
  UncertaintyValue tensor(BackendBox(std::make_unique<TensorBackend>(Ref::borrow(value), Ref::borrow(std_dev))));
  const std::optional<double> factor = hidden_scale(*unit);
  if (!factor || *factor == 1.0) return quantity_as(type, std::move(tensor), unit);
  Result<UncertaintyValue> scaled = tensor.in_scaled_unit(*factor);
  if (!scaled) {
    return raise(PyExc_ArithmeticError,
                 fmt::format("a value of type '{}' cannot be brought into the coherent unit {} of a unit of scale {}: "
                             "{}; give an array as a NumPy array, Quantity(numpy.asarray(values), unit), or make "
                             "one Quantity per number",
                             type_name(value), coherent_unit(*unit).repr(), text::float_literal_text(*factor),
                             scaled.error().display()));
  }
  return emplace_as<Quantity>(type, std::move(*scaled), recent_unit_block(coherent_unit(*unit)));
}

// A tensor-backed quantity holds its two objects, which may lead back to it: the
// collector visits them. Nothing is cleared here (a quantity never changes); the other
// objects of such a cycle clear it.
int traverse_value(PyObject* self, visitproc visit, void* arg) {
  return visit_python_objects(instance_of<Quantity>(self)->value, visit, arg);
}

// Only a tensor-backed quantity holds Python objects: every other one stays out of the
// collector until it has an instance dictionary.
bool value_holds_objects(PyObject* self) {
  const UncertaintyValue& value = instance_of<Quantity>(self)->value.value();
  const auto* box = std::get_if<BackendBox>(&value.variant());
  return box != nullptr && dynamic_cast<const TensorBackend*>(&value.backend()) != nullptr;
}

// Quantity(q) copies q. Otherwise Quantity(value, unit, std_dev, mode, samples) with the
// keywords magnitude/mean, unit, uncertainty/std_dev, mode and samples.
Ref construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  if (args != nullptr && PyTuple_Size(args) > 0) {
    PyObject* first = PyTuple_GetItem(args, 0);
    const int is_quantity = instance_check<Quantity>(first);
    if (is_quantity < 0) return error_set();
    if (is_quantity == 1) {
      SharedBorrow borrow;
      if (!borrow.take(instance_of<Quantity>(first)->borrow)) return error_set();
      return wrap_as<Quantity>(type, instance_of<Quantity>(first)->value);
    }
  }

  Arguments arguments;
  if (!read_arguments(args, kwargs, arguments)) return error_set();
  if (arguments.unit == nullptr) return raise(PyExc_ValueError, "unit is required and must be a RationalUnit");
  SharedUnit unit;
  {
    SharedBorrow borrow;
    if (!borrow.take(instance_of<RationalUnit>(arguments.unit)->borrow)) return error_set();
    unit = recent_unit_block(instance_of<RationalUnit>(arguments.unit)->value);
  }
  Ref zero;
  if (arguments.value == nullptr || arguments.std_dev == nullptr) {
    zero = to_py(0.0);
    if (!zero) return zero;
  }
  PyObject* value = arguments.value != nullptr ? arguments.value : zero.get();
  PyObject* std_dev = arguments.std_dev != nullptr ? arguments.std_dev : zero.get();

  if (!PyFloat_Check(value) && !PyLong_Check(value)) return tensor_quantity(type, value, std_dev, unit);
  double m = PyFloat_AsDouble(value);
  if (m == -1.0 && PyErr_Occurred()) return error_set();
  double s = PyFloat_AsDouble(std_dev);
  if (s == -1.0 && PyErr_Occurred()) {
    let_base_exception_pass();
    PyErr_Clear();
    return tensor_quantity(type, value, std_dev, unit);
  }
  // A number in a unit whose text hides the scale is the number times the scale in the
  // coherent unit of that text (72 km/h is 20 m * s^-1): the value is made there, so
  // that each representation takes the mean and spread in one rounding (unpickling an
  // older pickle, which holds the number beside the scaled unit, comes here too).
  if (const std::optional<double> factor = hidden_scale(*unit)) {
    const std::optional<double> scaled_mean = scaled_number(m, *factor, "mean", *unit);
    if (!scaled_mean) return error_set();
    const std::optional<double> scaled_spread = scaled_number(s, *factor, "spread", *unit);
    if (!scaled_spread) return error_set();
    m = *scaled_mean;
    s = *scaled_spread;
    unit = recent_unit_block(coherent_unit(*unit));
  }
  Result<UncertaintyValue> numeric = numeric_value(m, s, arguments);
  if (!numeric) return raise(PyExc_ValueError, numeric.error());
  return emplace_as<Quantity>(type, std::move(*numeric), std::move(unit));
}

Ref mean(const Quantity& self) { return to_py(self.mean()); }
Ref std_dev(const Quantity& self) { return to_py(self.std_dev()); }
Ref unit(const Quantity& self) { return get_cached_unit(self.unit()); }
Ref core_unit(const Quantity& self) { return wrap(self.unit()); }
Ref uncertainty_model(const Quantity& self) { return to_py(self.value().backend().get_model_name()); }

Ref str(const Quantity& self) { return to_py(self.to_string_with_precision()); }

// "Quantity(1, m)", or "Quantity(1, m, uncertainty=0.1)" with a positive spread; the
// numbers in the plain number form, scaled as the quantity text scales them where the
// unit's text names no scale (100 km / 2 h is "Quantity(13.88888888888889, m * s^-1)").
Ref repr(const Quantity& self) {
  const double scale = repr_number_scale(self.unit());
  const double s = self.std_dev() * scale;
  const std::string m = text::plain_number_text(self.mean() * scale);
  if (s > 0.0)
    return to_py(fmt::format("Quantity({}, {}, uncertainty={})", m, self.unit().repr(), text::plain_number_text(s)));
  return to_py(fmt::format("Quantity({}, {})", m, self.unit().repr()));
}

// (the object's class, (mean, a fresh unit object, std_dev)): unpickling rebuilds a
// Gaussian value with a fresh source; the unit pickles in its own full form.
Ref reduce(const Borrowed<Quantity>& self) {
  const Quantity& quantity = *self;
  Ref m = to_py(quantity.mean());
  Ref s = to_py(quantity.std_dev());
  Ref u = wrap(quantity.unit());
  if (!m || !s || !u) return error_set();
  Ref arguments = Ref::steal(PyTuple_Pack(3, m.get(), u.get(), s.get()));
  if (!arguments) return arguments;
  return Ref::steal(PyTuple_Pack(2, reinterpret_cast<PyObject*>(Py_TYPE(self.object)), arguments.get()));
}

// The constructor reads *args and **kwargs itself, so its signature is written here.
constexpr const char kDoc[] = "Quantity(*args, **kwargs)\n--\n\n";

namespace ops = quantity_arithmetic;

PyMethodDef methods[] = {
    method_row<"Quantity.__reduce__", reduce, "">(),
    method_row<"Quantity.sin", ops::sin, "">(),
    method_row<"Quantity.cos", ops::cos, "">(),
    method_row<"Quantity.tan", ops::tan, "">(),
    method_row<"Quantity.exp", ops::exp, "">(),
    method_row<"Quantity.log", ops::log, "">(),
    method_row<"Quantity.tanh", ops::tanh, "">(),
    method_row<"Quantity.sqrt", ops::sqrt, "">(),
    method_row<"Quantity.approx_eq", ops::approx_eq, "", "other", "rel_tol=0.1", "abs_tol=1e-5">(),
    kEndOfMethods,
};

PyGetSetDef getset[] = {
    getter_row<"mean", mean>(),
    getter_row<"magnitude", mean>(),
    getter_row<"std_dev", std_dev>(),
    getter_row<"uncertainty", std_dev>(),
    getter_row<"unit", unit>(),
    getter_row<"core_unit", core_unit>(),
    getter_row<"uncertainty_model", uncertainty_model>(),
    kEndOfGetSet,
};

// A result of arithmetic is a new object each time: with the collector's header (two
// pointers) and the instance dictionary's pointer it stays within CPython's small-object
// allocator (requests up to 512 bytes), which is much cheaper than the C heap.
static_assert(2 * sizeof(void*) + sizeof(Instance<Quantity>) + sizeof(PyObject*) <= 512,
              "a Quantity object no longer fits CPython's small-object allocator");

// No hash: the class defines equality, so Python makes its instances unhashable.
const PyType_Slot slots[] = {
    slot(Py_tp_new, &raw_constructor_entry<construct>),
    slot(Py_tp_str, &unary_slot<str>),
    slot(Py_tp_repr, &unary_slot<repr>),
    slot(Py_tp_richcompare, &richcompare_slot<ops::compare>),
    slot(Py_nb_add, &ops::add_slot),
    slot(Py_nb_subtract, &ops::subtract_slot),
    slot(Py_nb_multiply, &instance_operator<Quantity, ops::multiply, InstanceSide::either>),
    slot(Py_nb_true_divide, &instance_operator<Quantity, ops::true_divide, InstanceSide::left>),
    slot(Py_nb_power, &ternary_slot<ops::power>),
    slot(Py_nb_negative, &unary_slot<ops::negative>),
    slot(Py_nb_absolute, &unary_slot<ops::absolute>),
    kEndOfSlots,
};

}  // namespace

int visit_python_objects(const Quantity& quantity, visitproc visit, void* arg) {
  const auto* tensor = dynamic_cast<const TensorBackend*>(&quantity.value().backend());
  if (tensor == nullptr) return 0;
  Py_VISIT(tensor->value_object());
  Py_VISIT(tensor->std_object());
  return 0;
}

template <>
ClassDef& class_def<Quantity>() {
  static ClassDef def = make_class_def<Quantity>({.name = "Quantity",
                                                  .doc = kDoc,
                                                  .with_dict = true,
                                                  .subclassable = true,
                                                  .methods = methods,
                                                  .getset = getset,
                                                  .slots = slots,
                                                  .traverse_value = traverse_value,
                                                  .value_holds_objects = value_holds_objects});
  return def;
}

Ref quantity_to_py(Quantity quantity) {
  if (const std::optional<double> factor = hidden_scale(quantity.unit()))
    return in_coherent_unit(type_object<Quantity>(), quantity.value(), quantity.unit(), *factor);
  return wrap(std::move(quantity));
}

Ref quantity_to_py(UncertaintyValue&& value, const SharedUnit& unit) {
  return quantity_as(type_object<Quantity>(), std::move(value), unit);
}

ClassDef& quantity_class() { return class_def<Quantity>(); }

}  // namespace korvane::python
