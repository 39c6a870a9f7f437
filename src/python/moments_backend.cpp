// The Python class MomentsBackend: a measured value of the moments model, with its
// quoted value, half-widths and moments read out through its shape.
#include <fmt/format.h>

#include "core/text/number_text.hpp"
#include "core/uncertainty/moments.hpp"
#include "python/asymmetric_moments.hpp"
#include "python/binding/entry.hpp"

namespace korvane::python {

// Declared before the helpers below, which wrap MomentsBackend values, so the specialization is
// known before its first use; its definition comes last.
template <>
ClassDef& class_def<MomentsBackend>();

namespace {

using text::plain_number_text;

// MomentsBackend::measured validates the three numbers. A rejection becomes a ValueError carrying
// its message. An accepted backend is moved into a new Python object.
Ref measured(double value, double sigma_minus, double sigma_plus) {
  auto backend = MomentsBackend::measured(value, sigma_minus, sigma_plus);
  if (!backend) return raise(PyExc_ValueError, backend.error());
  return wrap(std::move(*backend));
}

// The mode can be unavailable for a value, and that case surfaces as a ValueError rather than a
// number.
Ref mode(const MomentsBackend& self) {
  const auto mode = self.mode();
  if (!mode) return raise(PyExc_ValueError, mode.error());
  return to_py(*mode);
}

// The result of sigmas() is handed over unchecked, so half_widths_to_py decides what a shape
// without half-widths yields.
Ref sigmas(const MomentsBackend& self) { return half_widths_to_py(self.sigmas()); }

// moments() may fail like mode(); on success the result is wrapped from a const reference, not
// moved.
Ref moments(const MomentsBackend& self) {
  const auto moments = self.moments();
  if (!moments) return raise(PyExc_ValueError, moments.error());
  return wrap(*moments);
}

// These three read values the backend always has, so only the float conversion can fail.
Ref mean(const MomentsBackend& self) { return to_py(self.mean()); }
Ref third(const MomentsBackend& self) { return to_py(self.total_third()); }
Ref std_dev(const MomentsBackend& self) { return to_py(self.std_dev()); }

// "MomentsBackend(mean=10.4, -1, +2)"; when the shape cannot express the totals, the
// total third moment instead of the half-widths.
Ref repr(const MomentsBackend& self) {
  const auto sigmas = self.sigmas();
  if (!sigmas)
    return to_py(fmt::format("MomentsBackend(mean={}, third={})", plain_number_text(self.mean()),
                             plain_number_text(self.total_third())));
  return to_py(fmt::format("MomentsBackend(mean={}, -{}, +{})", plain_number_text(self.mean()),
                           plain_number_text(sigmas->minus), plain_number_text(sigmas->plus)));
}

// Class docstring; the per-method texts live in the rows of the methods table.
constexpr const char kDoc[] =
    "An asymmetric measurement: the mean, the spread with its provenance, and the third moment.";

// measured is registered as a static method with the named arguments value, sigma_minus and
// sigma_plus; the sentinel row ends the table.
PyMethodDef methods[] = {
    static_method_row<"MomentsBackend.measured", measured,
                      "A quantity quoted as `value +sigma_plus -sigma_minus`. `value` is the mode, so the\n"
                      "mean lands a little to the long-tailed side of it.",
                      "value", "sigma_minus", "sigma_plus">(),
    method_row<"MomentsBackend.mode", mode, "The value to quote the half-widths around.">(),
    method_row<"MomentsBackend.sigmas", sigmas, "">(),
    method_row<"MomentsBackend.moments", moments, "">(),
    kEndOfMethods,
};

// Getters only, without setters: mean, third and std_dev are read-only from Python.
PyGetSetDef getset[] = {
    getter_row<"mean", mean>("The mean, which for a skewed measurement is not the quoted value. See `mode`."),
    getter_row<"third", third>(),
    getter_row<"std_dev", std_dev>(),
    kEndOfGetSet,
};

// str and repr share one function, so printing an instance shows the constructor-like text.
const PyType_Slot slots[] = {
    slot(Py_tp_repr, &unary_slot<repr>),
    slot(Py_tp_str, &unary_slot<repr>),
    kEndOfSlots,
};

}  // namespace

template <>
ClassDef& class_def<MomentsBackend>() {
  // Built once on the first call and kept for the process; every later call returns the same
  // definition.
  static ClassDef def = make_class_def<MomentsBackend>(
      {.name = "MomentsBackend", .doc = kDoc, .methods = methods, .getset = getset, .slots = slots});
  return def;
}

// The module build calls this name through the KORVANE_CLASS row of module_contents.inc.
ClassDef& moments_backend_class() { return class_def<MomentsBackend>(); }

}  // namespace korvane::python
