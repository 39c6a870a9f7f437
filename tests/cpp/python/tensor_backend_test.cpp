// The tensor backend takes the interpreter lock on whatever thread calls it: a worker
// thread reads a mean and propagates a sum while the main thread has released the lock,
// and a copy dropped there is released at the next entry.
#include "python/tensor_backend.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/uncertainty/gaussian.hpp"
#include "embedded_python.hpp"
#include "python/binding/errors.hpp"
#include "python/binding/interpreter_lock.hpp"

namespace korvane::python {
namespace {

class TensorBackendThreads : public EmbeddedPython {
 protected:
  // An object with item() and __add__, like a one-element array.
  static Ref scalar_like(double x) {
    Ref globals = Ref::steal(PyDict_New());
    PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins());
    const char* code =
        "class Scalar:\n"
        "    def __init__(self, x): self.x = x\n"
        "    def item(self): return self.x\n"
        "    def __add__(self, other): return Scalar(self.x + other)\n";
    Ref compiled = Ref::steal(Py_CompileString(code, "<probe>", Py_file_input));
    Ref done = compiled ? Ref::steal(PyEval_EvalCode(compiled.get(), globals.get(), globals.get())) : compiled;
    if (!done) return done;
    PyObject* cls = PyDict_GetItemString(globals.get(), "Scalar");
    return Ref::steal(PyObject_CallFunction(cls, "d", x));
  }
};

TEST_F(TensorBackendThreads, WorkerReadsAndPropagatesWhileTheCallerReleasedTheLock) {
  Ref value = scalar_like(4.5);
  ASSERT_TRUE(value);
  Ref spread = Ref::steal(PyFloat_FromDouble(0.0));
  const TensorBackend backend(value, spread);
  const Py_ssize_t references = Py_REFCNT(value.get());

  double mean = 0.0;
  double std_dev = -1.0;
  double sum = 0.0;
  PyObject* sum_spread = nullptr;
  {
    LockRelease unlocked;
    std::thread worker([&] {
      mean = backend.mean();
      std_dev = backend.std_dev();
      const GaussianBackend two(Lineage::exact(), 2.0);
      Result<BackendBox> added = backend.propagate_add(two);
      if (added) {
        sum = (*added)->mean();
        sum_spread = static_cast<const TensorBackend&>(**added).std_object();
      }
      BackendBox copy = backend.clone_box();  // dropped here, without the lock
    });
    worker.join();
  }
  EXPECT_EQ(mean, 4.5);
  EXPECT_EQ(std_dev, 0.0);
  EXPECT_EQ(sum, 6.5);
  EXPECT_EQ(sum_spread, spread.get());  // the very same spread object, never a copy
  // LockRelease retook the lock and applied the queued release of the copy.
  EXPECT_EQ(Py_REFCNT(value.get()), references);
  EXPECT_EQ(backend.get_model_name(), "tensor");
}

TEST_F(TensorBackendThreads, FailedScalarReadIsTheCallersTypeErrorAndMethodErrorsAreGeneric) {
  Ref list = Ref::steal(PyList_New(0));
  const TensorBackend backend(list, Ref::steal(PyFloat_FromDouble(0.0)));
  try {
    (void)backend.mean();
    ADD_FAILURE() << "a list has no item()";
  } catch (const InputTypeError& error) {
    EXPECT_NE(std::string(error.what()).find("TensorBackend::mean: cannot extract a scalar via `.item()`"),
              std::string::npos);
    EXPECT_NE(std::string(error.what()).find("AttributeError(\"'list' object has no attribute 'item'\")"),
              std::string::npos);
  }
  EXPECT_FALSE(PyErr_Occurred());
  Result<BackendBox> sine = backend.propagate_function("sin");
  ASSERT_FALSE(sine.has_value());
  EXPECT_EQ(sine.error().display(), "AttributeError: 'list' object has no attribute 'sin'");
  Result<BackendBox> product = backend.propagate_mul(GaussianBackend(Lineage::exact(), 1.0));
  ASSERT_FALSE(product.has_value());
  EXPECT_EQ(product.error().display(), "TypeError: 'float' object cannot be interpreted as an integer");

  // int.__add__ answers a float with NotImplemented: a failure in CPython's own words.
  const TensorBackend integer(Ref::steal(PyLong_FromLong(5)), Ref::steal(PyFloat_FromDouble(0.0)));
  Result<BackendBox> sum = integer.propagate_add(GaussianBackend(Lineage::exact(), 1.0));
  ASSERT_FALSE(sum.has_value());
  EXPECT_EQ(sum.error().display(), "TypeError: unsupported operand type(s) for +: 'int' and 'float'");
}

}  // namespace
}  // namespace korvane::python
