// The Python class AsymmetricMoments (the shift, variance and third moment of one
// dimidiated-Gaussian shape) and the function max_skewness.
#include "python/asymmetric_moments.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/text/number_text.hpp"
#include "python/binding/entry.hpp"

namespace korvane::python {
namespace {

using text::plain_number_text;

// Asks DimidiatedGaussian for the moments of these two half-widths; a failed Result becomes a
// Python ValueError carrying its message, and a success is wrapped as a new AsymmetricMoments.
Ref from_sigmas(double sigma_minus, double sigma_plus) {
  const auto moments = DimidiatedGaussian::moments_from_sigmas(sigma_minus, sigma_plus);
  if (!moments) return raise(PyExc_ValueError, moments.error());
  return wrap(*moments);
}

// Shift, variance and third moment all zero; the std_dev and skewness getters then both read 0
// rather than dividing by zero.
Ref exact() { return wrap(ShapeMoments{0.0, 0.0, 0.0}); }

// The inverse of from_sigmas, computed from variance and third only (shift takes no part), with
// any failure raised as ValueError through half_widths_to_py.
Ref sigmas(const ShapeMoments& self) {
  return half_widths_to_py(DimidiatedGaussian::sigmas_from_moments(self.variance, self.third));
}

Ref shift(const ShapeMoments& self) { return to_py(self.shift); }
Ref variance(const ShapeMoments& self) { return to_py(self.variance); }
Ref third(const ShapeMoments& self) { return to_py(self.third); }
// A variance that is zero, negative or NaN fails the test and reports 0, so sqrt never sees a
// negative argument.
Ref std_dev(const ShapeMoments& self) { return to_py(self.variance > 0.0 ? std::sqrt(self.variance) : 0.0); }
// third / variance^1.5, guarded like std_dev; for example variance 4 and third 8 give 8 / 8 = 1.
Ref skewness(const ShapeMoments& self) {
  return to_py(self.variance > 0.0 ? self.third / std::pow(self.variance, 1.5) : 0.0);
}

// Both tp_repr and tp_str use this, so str() and repr() give the same text.
Ref repr(const ShapeMoments& self) {
  return to_py(fmt::format("AsymmetricMoments(shift={}, variance={}, third={})", plain_number_text(self.shift),
                           plain_number_text(self.variance), plain_number_text(self.third)));
}

// from_sigmas and exact are static constructors; sigmas is an instance method. The table ends with
// kEndOfMethods.
PyMethodDef methods[] = {
    static_method_row<"AsymmetricMoments.from_sigmas", from_sigmas,
                      "The moments of the dimidiated Gaussian with these half-widths, both measured\n"
                      "outwards from the quoted value.",
                      "sigma_minus", "sigma_plus">(),
    static_method_row<"AsymmetricMoments.exact", exact, "A value with no spread, and so no shape to be asymmetric.">(),
    method_row<"AsymmetricMoments.sigmas", sigmas,
               "The `(\u03c3\u207b, \u03c3\u207a)` pair these moments describe. Raises when the skew is past what "
               "a pair\nof half-widths can express rather than returning the closest shape available.">(),
    kEndOfMethods,
};

// Read-only properties: three give the stored fields, two derive from variance and third at each
// read.
PyGetSetDef getset[] = {
    getter_row<"shift", shift>("`mean \u2212 mode`: how far the mean sits from the number the experimenter wrote."),
    getter_row<"variance", variance>(),
    getter_row<"third", third>(
        "The third central moment. Zero for any symmetric distribution, which is what lets a\n"
        "symmetric caller fall through to the path it already had."),
    getter_row<"std_dev", std_dev>(),
    getter_row<"skewness", skewness>(),
    kEndOfGetSet,
};

const PyType_Slot slots[] = {
    slot(Py_tp_repr, &unary_slot<repr>),
    slot(Py_tp_str, &unary_slot<repr>),
    slot(Py_tp_richcompare, &richcompare_slot<equality_only<ShapeMoments>>),
    kEndOfSlots,
};

Ref max_skewness() { return to_py(DimidiatedGaussian::kMaxSkewness); }

}  // namespace

// The tuple order is (minus, plus), matching the argument order of from_sigmas.
Ref half_widths_to_py(const Result<HalfWidths>& sigmas) {
  if (!sigmas) return raise(PyExc_ValueError, sigmas.error());
  return to_py(std::pair{sigmas->minus, sigmas->plus});
}

// The definition is built once, on the first call, and the same object is returned afterwards.
template <>
ClassDef& class_def<ShapeMoments>() {
  static ClassDef def = make_class_def<ShapeMoments>(
      {.name = "AsymmetricMoments", .methods = methods, .getset = getset, .slots = slots});
  return def;
}

ClassDef& asymmetric_moments_class() { return class_def<ShapeMoments>(); }

PyMethodDef max_skewness_row() {
  return function_row<"max_skewness", max_skewness,
                      "The largest skewness a pair of half-widths can express, reached only when one side is zero.">();
}

}  // namespace korvane::python
