// Operand coercion for quantity arithmetic.
#include "python/operands.hpp"

#include <memory>

#include "python/binding/convert.hpp"
#include "python/binding/errors.hpp"
#include "python/tensor_backend.hpp"

namespace korvane::python {

const RationalUnit& dimensionless_unit() {
  static const RationalUnit unit;
  return unit;
}

// PyFloat_AsDouble returns -1.0 on failure, so PyErr_Occurred tells a real -1.0 apart. On failure
// the exception is cleared and the object itself becomes a tensor value whose spread is the Python
// float 0.0.
std::optional<UncertaintyValue> coerce_value(PyObject* object) {
  const double number = PyFloat_AsDouble(object);
  if (number != -1.0 || !PyErr_Occurred()) return UncertaintyValue::exact(number);
  let_base_exception_pass();
  PyErr_Clear();
  Ref spread = to_py(0.0);
  if (!spread) return std::nullopt;
  return UncertaintyValue(BackendBox(std::make_unique<TensorBackend>(Ref::borrow(object), std::move(spread))));
}

}  // namespace korvane::python
