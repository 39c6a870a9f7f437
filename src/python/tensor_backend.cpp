// The tensor backend: every operation under the interpreter lock, Python failures
// turned into Generic errors, and a failed scalar read a TypeError of the caller's.
#include "python/tensor_backend.hpp"

#include <memory>
#include <string>

#include "core/fault.hpp"
#include "python/binding/convert.hpp"
#include "python/binding/errors.hpp"
#include "python/binding/interpreter_lock.hpp"
#include "python/script_interrupt.hpp"

namespace korvane::python {
namespace {

// The type name as CPython's operator messages show it: builtins and classes defined in
// Python by their name, types of extension modules qualified by their module
// ("numpy.ndarray", "decimal.Decimal").
std::string operand_type_name(PyObject* object) {
  auto* type = reinterpret_cast<PyObject*>(Py_TYPE(object));
  Ref name = Ref::steal(PyType_GetName(Py_TYPE(object)));
  Ref module = Ref::steal(PyObject_GetAttrString(type, "__module__"));
  if (!module) let_base_exception_pass();
  if (!name) {
    PyErr_Clear();
    return "?";
  }
  std::string text = message_text(name.get()).value_or("?");
  const bool defined_in_python = (PyType_GetFlags(Py_TYPE(object)) & Py_TPFLAGS_HEAPTYPE) != 0;
  if (!module || !PyUnicode_Check(module.get()) || defined_in_python) {
    PyErr_Clear();
    return text;
  }
  const std::string module_text = message_text(module.get()).value_or("builtins");
  PyErr_Clear();
  return module_text == "builtins" ? text : module_text + "." + text;
}

// The text of the pending exception as its repr() shows it (the exception is cleared).
std::string take_exception_repr() {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  Ref type_ref = Ref::steal(type), value_ref = Ref::steal(value), traceback_ref = Ref::steal(traceback);
  std::string text = "<no exception>";
  if (value != nullptr) {
    Ref repr = Ref::steal(PyObject_Repr(value));
    if (!repr) let_base_exception_pass();
    text = repr ? message_text(repr.get()).value_or("<unprintable exception>") : "<unprintable exception>";
  }
  PyErr_Clear();
  return text;
}

// The object as a float: a Python float or int directly, anything else through item().
// An object that gives no number came from the caller (a multi-element array, a str, a
// spread of None): TypeError.
double scalar_of(PyObject* object, const char* reader) {
  double result = -1.0;
  if (PyFloat_Check(object) || PyLong_Check(object)) {
    result = PyFloat_AsDouble(object);
  } else {
    Ref item = Ref::steal(staying_if_ended([&] { return PyObject_CallMethod(object, "item", nullptr); }));
    if (item) result = PyFloat_AsDouble(item.get());
  }
  if (result != -1.0 || !PyErr_Occurred()) return result;
  let_base_exception_pass();
  throw InputTypeError(std::string(reader) +
                      ": cannot extract a scalar via `.item()` \u2014 likely a multi-element magnitude, but could "
                      "also indicate a non-numeric or unsupported value type; array-valued native uncertainty "
                      "backends are not yet supported: " +
                      take_exception_repr());
}

}  // namespace

TensorBackend::TensorBackend(Ref value, Ref std) : value_(value.release()), std_(std.release()) {
  if (value_ == nullptr || std_ == nullptr) {
    release_reference(value_);
    release_reference(std_);
    throw InternalFault("TensorBackend needs two objects");
  }
}

TensorBackend::~TensorBackend() {
  release_reference(value_);
  release_reference(std_);
}

BackendBox TensorBackend::clone_box() const {
  LockAcquire lock;
  return std::make_unique<TensorBackend>(Ref::borrow(value_), Ref::borrow(std_));
}

double TensorBackend::mean() const {
  LockAcquire lock;
  return scalar_of(value_, "TensorBackend::mean");
}

double TensorBackend::std_dev() const {
  LockAcquire lock;
  return scalar_of(std_, "TensorBackend::std_dev");
}

Result<Ref> TensorBackend::call_value(const char* method, std::string_view symbol, PyObject* argument) const {
  // The object's own arithmetic may hand the lock to other threads and take it back.
  Ref result = Ref::steal(staying_if_ended([&] {
    return argument != nullptr ? PyObject_CallMethod(value_, method, "O", argument)
                               : PyObject_CallMethod(value_, method, nullptr);
  }));
  if (!result) return std::unexpected(take_call_error());
  if (argument != nullptr && result.get() == Py_NotImplemented)
    return std::unexpected(KorvaneError::generic("TypeError: unsupported operand type(s) for " + std::string(symbol) +
                                                 ": '" + operand_type_name(value_) + "' and 'float'"));
  return result;
}

Result<BackendBox> TensorBackend::call(const char* method, std::string_view symbol, PyObject* argument) const {
  KORVANE_TRY(Ref result, call_value(method, symbol, argument));
  return std::make_unique<TensorBackend>(std::move(result), Ref::borrow(std_));
}

Result<BackendBox> TensorBackend::in_scaled_unit(double factor) const {
  LockAcquire lock;
  Ref argument = to_py(factor);
  if (!argument) return std::unexpected(take_python_error());
  KORVANE_TRY(Ref value, call_value("__mul__", "*", argument.get()));
  Ref spread = Ref::steal(staying_if_ended([&] { return PyNumber_Multiply(std_, argument.get()); }));
  if (!spread) return std::unexpected(take_call_error());
  return std::make_unique<TensorBackend>(std::move(value), std::move(spread));
}

Result<BackendBox> TensorBackend::binary(const char* method, std::string_view symbol,
                                         const UncertaintyBackend& other) const {
  LockAcquire lock;
  Ref argument = to_py(other.mean());
  if (!argument) return std::unexpected(take_python_error());
  return call(method, symbol, argument.get());
}

Result<BackendBox> TensorBackend::propagate_add(const UncertaintyBackend& other) const {
  return binary("__add__", "+", other);
}
Result<BackendBox> TensorBackend::propagate_sub(const UncertaintyBackend& other) const {
  return binary("__sub__", "-", other);
}
Result<BackendBox> TensorBackend::propagate_mul(const UncertaintyBackend& other) const {
  return binary("__mul__", "*", other);
}
Result<BackendBox> TensorBackend::propagate_div(const UncertaintyBackend& other) const {
  return binary("__truediv__", "/", other);
}

Result<BackendBox> TensorBackend::propagate_pow(double exponent) const {
  LockAcquire lock;
  Ref argument = to_py(exponent);
  if (!argument) return std::unexpected(take_python_error());
  return call("__pow__", "** or pow()", argument.get());
}

Result<BackendBox> TensorBackend::propagate_function(std::string_view function) const {
  LockAcquire lock;
  const std::string name(function);
  return call(name.c_str(), name, nullptr);
}

}  // namespace korvane::python
