// The entry guard and the borrow flags, with an embedded interpreter.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "python/binding/borrow.hpp"
#include "python/binding/convert.hpp"
#include "python/binding/errors.hpp"
#include "embedded_python.hpp"

namespace korvane::python {
namespace {

class Interpreter : public EmbeddedPython {
 protected:
  // Takes the pending error out to read its type name, then restores it so later checks still see
  // it. An error must already be pending.
  static std::string pending_type_name() {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    Ref name = Ref::steal(PyType_GetName(reinterpret_cast<PyTypeObject*>(type)));
    std::string text(str_view(name.get()));
    PyErr_Restore(type, value, traceback);
    return text;
  }
};

TEST_F(Interpreter, GuardTurnsAThrownFaultIntoThePanicException) {
  // The guard returns nullptr and sets PanicException with the fault's message.
  PyObject* result = guarded_ref([]() -> Ref { throw InternalFault("broken invariant"); });
  EXPECT_EQ(result, nullptr);
  ASSERT_TRUE(PyErr_ExceptionMatches(panic_exception_type()));
  EXPECT_EQ(pending_error_message(), "broken invariant");
  EXPECT_EQ(pending_type_name(), "PanicException");
}

TEST_F(Interpreter, PanicExceptionIsNotAnException) {
  PyObject* panic = panic_exception_type();
  // Because PanicException derives only from BaseException, an `except Exception` clause in Python
  // code does not catch it.
  EXPECT_TRUE(PyObject_IsSubclass(panic, PyExc_BaseException));
  EXPECT_FALSE(PyObject_IsSubclass(panic, PyExc_Exception));
}

TEST_F(Interpreter, GuardCatchesNonStandardThrowsAndKeepsSlotFailureValues) {
  // The second argument is the value returned on any throw. Even a thrown int, which is not a
  // std::exception, becomes the panic.
  const int result = guarded([]() -> int { throw 42; }, -1);
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(PyErr_ExceptionMatches(panic_exception_type()));
  PyErr_Clear();
  // On success the lambda's value passes through and no error is left set.
  EXPECT_EQ(guarded([] { return 7; }, -1), 7);
  EXPECT_EQ(PyErr_Occurred(), nullptr);
}

TEST_F(Interpreter, AnInputTypeErrorBecomesTypeErrorNotThePanic) {
  // InputTypeError is mapped to TypeError, not to the panic, and keeps its message.
  PyObject* result = guarded_ref([]() -> Ref { throw InputTypeError("no number in this value"); });
  EXPECT_EQ(result, nullptr);
  ASSERT_TRUE(PyErr_ExceptionMatches(PyExc_TypeError));
  EXPECT_EQ(pending_error_message(), "no number in this value");
  PyErr_Clear();
}

TEST_F(Interpreter, ExhaustedAllocationBecomesMemoryError) {
  PyObject* result = guarded_ref([]() -> Ref { throw std::bad_alloc(); });
  EXPECT_EQ(result, nullptr);
  EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_MemoryError));
}

TEST_F(Interpreter, PythonErrorBecomesGenericWithQualifiedTypeName) {
  PyErr_SetString(PyExc_ValueError, "bad value");
  // Converting the error clears it, as the last check confirms. The display is "TypeName:
  // message".
  const KorvaneError error = take_python_error();
  EXPECT_EQ(error.display(), "ValueError: bad value");
  EXPECT_EQ(PyErr_Occurred(), nullptr);
}

TEST_F(Interpreter, BorrowConflictsFailWithTheirMessages) {
  BorrowFlag flag;
  {
    ExclusiveBorrow writer;
    ASSERT_TRUE(writer.take(flag));
    SharedBorrow reader;
    EXPECT_FALSE(reader.take(flag));
    EXPECT_EQ(pending_error_message(), "Already mutably borrowed");
    PyErr_Clear();
  }
  SharedBorrow first, second;
  ASSERT_TRUE(first.take(flag));
  ASSERT_TRUE(second.take(flag));
  ExclusiveBorrow writer;
  EXPECT_FALSE(writer.take(flag));
  // The last error stays pending. The fixture's TearDown clears it.
  EXPECT_EQ(pending_error_message(), "Already borrowed");
}

}  // namespace
}  // namespace korvane::python
