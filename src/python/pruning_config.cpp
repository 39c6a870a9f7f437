// The Python class PruningConfig: the covariance store's three pruning settings, a
// small mutable record that pickles through __getstate__ and __setstate__.
#include "python/pruning_config.hpp"

#include <cstdint>
#include <tuple>

#include "python/binding/entry.hpp"

namespace korvane::python {
namespace {

using covariance::PruningConfig;

// An omitted argument keeps the PruningConfig default, so PruningConfig(enabled=True) keeps the
// default max_age and corr_threshold. The instance is made as `type`, so subclasses construct as
// themselves.
Ref construct(PyTypeObject* type, const Omittable<std::uint64_t>& max_age, const Omittable<bool>& enabled,
              const Omittable<double>& corr_threshold) {
  PruningConfig config;
  if (max_age.value) config.max_age = *max_age.value;
  if (enabled.value) config.enabled = *enabled.value;
  if (corr_threshold.value) config.corr_threshold = *corr_threshold.value;
  return wrap_as<PruningConfig>(type, config);
}

Ref max_age(const PruningConfig& self) { return to_py(self.max_age); }
Ref enabled(const PruningConfig& self) { return to_py(self.enabled); }
Ref corr_threshold(const PruningConfig& self) { return to_py(self.corr_threshold); }

// Each setter receives its value already converted to the parameter type and stores it with no
// range check.
Ref set_max_age(PruningConfig& self, std::uint64_t v) {
  self.max_age = v;
  return none();
}

Ref set_enabled(PruningConfig& self, bool v) {
  self.enabled = v;
  return none();
}

Ref set_corr_threshold(PruningConfig& self, double v) {
  self.corr_threshold = v;
  return none();
}

// (max_age, enabled, corr_threshold): the fields' order, not the constructor's.
Ref getstate(const PruningConfig& self) {
  // All three conversions are checked before packing, so a failed one never reaches PyTuple_Pack.
  Ref items[] = {to_py(self.max_age), to_py(self.enabled), to_py(self.corr_threshold)};
  for (const Ref& item : items) {
    if (!item) return error_set();
  }
  return Ref::steal(PyTuple_Pack(3, items[0].get(), items[1].get(), items[2].get()));
}

// Reads the tuple in getstate's order and assigns all three fields together.
Ref setstate(PruningConfig& self, const std::tuple<std::uint64_t, bool, double>& state) {
  std::tie(self.max_age, self.enabled, self.corr_threshold) = state;
  return none();
}

using Construct = Constructor<"PruningConfig", construct, "max_age=100", "enabled=False", "corr_threshold=1e-6">;

// With pickle protocol 2 or later, the object is recreated through tp_new with no arguments, which
// gives the defaults, and the tuple from __getstate__ is then passed to __setstate__.
PyMethodDef methods[] = {
    method_row<"PruningConfig.__getstate__", getstate, "">(),
    method_row<"PruningConfig.__setstate__", setstate, "", "state">(),
    kEndOfMethods,
};

// All three fields are readable and writable from Python.
PyGetSetDef getset[] = {
    getset_row<"max_age", max_age, set_max_age>(),
    getset_row<"enabled", enabled, set_enabled>(),
    getset_row<"corr_threshold", corr_threshold, set_corr_threshold>(),
    kEndOfGetSet,
};

// Only tp_new is set here; Construct parses the three keyword-capable arguments.
const PyType_Slot slots[] = {
    slot(Py_tp_new, &Construct::entry),
    kEndOfSlots,
};

}  // namespace

template <>
ClassDef& class_def<covariance::PruningConfig>() {
  // The docstring comes from Construct, so it shows the constructor signature with its defaults.
  static ClassDef def = make_class_def<covariance::PruningConfig>(
      {.name = "PruningConfig", .doc = Construct::doc<"">(), .methods = methods, .getset = getset, .slots = slots});
  return def;
}

// The module build calls this name through the KORVANE_CLASS row.
ClassDef& pruning_config_class() { return class_def<covariance::PruningConfig>(); }

}  // namespace korvane::python
