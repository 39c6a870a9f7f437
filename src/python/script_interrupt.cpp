// The interrupt check of script runs from Python.
#include "python/script_interrupt.hpp"

#include "python/binding/interpreter_lock.hpp"

namespace korvane::python {

Result<void> ScriptInterrupt::check() {
  if (type_) return std::unexpected(script::interrupted_error());
  const LockAcquire lock;
  if (PyErr_CheckSignals() == 0) return {};
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  type_ = Ref::steal(type);
  value_ = Ref::steal(value);
  traceback_ = Ref::steal(traceback);
  return std::unexpected(script::interrupted_error());
}

bool ScriptInterrupt::restore_exception() {
  if (!type_) return false;
  PyErr_Restore(type_.release(), value_.release(), traceback_.release());
  return true;
}

}  // namespace korvane::python
