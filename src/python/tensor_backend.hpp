// TensorBackend: any Python object (a NumPy array, another library's tensor, a list) as
// the value of a quantity. It answers the uncertainty operations with the object's own
// arithmetic and methods and carries its spread object along unchanged; every
// operation takes the interpreter lock, so it may run on any thread. A change of unit
// is no arithmetic: it scales the spread object too.
#pragma once

#include <string_view>

#include "core/uncertainty/trait_def.hpp"
#include "python/binding/ref.hpp"

namespace korvane::python {

class TensorBackend final : public UncertaintyBackend {
 public:
  // Holds the two objects (`value`, the magnitude, and `std`, the spread). Needs the
  // interpreter lock.
  TensorBackend(Ref value, Ref std);
  // Drops both references; on a thread without the lock the drop is queued.
  ~TensorBackend() override;
  TensorBackend(const TensorBackend&) = delete;
  TensorBackend& operator=(const TensorBackend&) = delete;

  // Borrowed; valid while the backend lives.
  PyObject* value_object() const { return value_; }
  PyObject* std_object() const { return std_; }

  // A new backend sharing the two objects.
  BackendBox clone_box() const override;
  // `value` (for mean) or `std` as a float: a Python float or int directly, any other
  // object through its item() method. An object that gives no number throws
  // InputTypeError (a TypeError for Python); an exception that is not an Exception
  // passes unchanged (let_base_exception_pass).
  double mean() const override;
  double std_dev() const override;
  // value.__add__(float(other mean)) and so on; the other operand's spread is not read.
  // A Python exception, or NotImplemented, is a Generic error "{type}: {message}"; an
  // exception that is not an Exception ends the script run, or outside a run reaches
  // the caller unchanged (take_call_error).
  Result<BackendBox> propagate_add(const UncertaintyBackend& other) const override;
  Result<BackendBox> propagate_sub(const UncertaintyBackend& other) const override;
  Result<BackendBox> propagate_mul(const UncertaintyBackend& other) const override;
  Result<BackendBox> propagate_div(const UncertaintyBackend& other) const override;
  // value.__pow__(float(exponent)).
  Result<BackendBox> propagate_pow(double exponent) const override;
  // value.<function>(), the method of the object named like the function.
  Result<BackendBox> propagate_function(std::string_view function) const override;
  std::string_view get_model_name() const override { return "tensor"; }

  // The same amount in a unit `factor` times smaller (2 km as 2000 m): value.__mul__ of
  // the factor, as propagate_mul calls it, and the spread object times the factor by
  // Python's `*` (an int or an array spread too). Failures as propagate_mul's.
  Result<BackendBox> in_scaled_unit(double factor) const override;

 private:
  // value.<method>(argument), or value.<method>() without one: the new value object;
  // `symbol` names the operator in the NotImplemented message.
  Result<Ref> call_value(const char* method, std::string_view symbol, PyObject* argument) const;
  // call_value's result as a new backend with the same spread object.
  Result<BackendBox> call(const char* method, std::string_view symbol, PyObject* argument) const;
  // value.<method>(float(other mean)).
  Result<BackendBox> binary(const char* method, std::string_view symbol, const UncertaintyBackend& other) const;

  PyObject* value_;
  PyObject* std_;
};

}  // namespace korvane::python
