// Class objects made by the binding layer, exercised with small probe classes in an
// embedded interpreter: bare names, instance dictionaries, subclassing, refused
// construction, and the deferred release of references dropped without the lock.
#include <gtest/gtest.h>

#include <thread>

#include "python/binding/entry.hpp"
#include "embedded_python.hpp"

namespace korvane::python {

// Registered with no constructor slot, no instance dictionary and no subclassing, so Python code
// cannot build it, subclass it or add attributes to it. C++ can still create instances with wrap.
struct Plain {
  int value = 0;
};
// Registered with an instance dictionary, with subclassing allowed and with a `tp_new` slot, so it
// is the opposite case to Plain.
struct Open {
  int value = 0;
};

namespace {

// Widens the C++ int to std::int64_t before to_py, so it takes the 64-bit integer conversion.
Ref plain_value(const Plain& self) { return to_py(static_cast<std::int64_t>(self.value)); }

// The row named "Plain.get" is called as `get` on instances. The empty string is its doc, and
// kEndOfMethods ends the table.
PyMethodDef plain_methods[] = {
    method_row<"Plain.get", plain_value, "">(),
    kEndOfMethods,
};

// Receives the type Python is constructing, which may be a subclass such as Derived, and builds
// the instance as that type. The 64-bit argument is narrowed back to int.
Ref make_open(PyTypeObject* type, const std::int64_t& value) {
  return wrap_as<Open>(type, Open{static_cast<int>(value)});
}

// Names the single parameter "value". That name is why both `Derived(value=4)` and
// `Open.__text_signature__ == '(value)'` work.
const PyType_Slot open_slots[] = {
    slot(Py_tp_new, &constructor_entry<"Open", make_open, "value">),
    kEndOfSlots,
};

}  // namespace

template <>
ClassDef& class_def<Plain>() {
  // The function-local static builds the definition once, on first use. With `.module = nullptr`
  // the class reports `__module__` as 'builtins', which the first test checks.
  static ClassDef def = make_class_def<Plain>({.name = "Plain", .module = nullptr, .methods = plain_methods});
  return def;
}

template <>
ClassDef& class_def<Open>() {
  // The doc follows the CPython "signature\n--\n\n" layout. Python splits off `(value)` as
  // `__text_signature__` and leaves 'A probe.' as `__doc__`.
  static ClassDef def = make_class_def<Open>({.name = "Open",
                                             .doc = "Open(value)\n--\n\nA probe.",
                                             .with_dict = true,
                                             .subclassable = true,
                                             .slots = open_slots});
  return def;
}

namespace {

class BindingClasses : public EmbeddedPython {
 protected:
  // Runs Python statements with `Plain` and `Open` in scope; returns the value of `result`.
  static Ref run(const char* code) {
    Ref globals = Ref::steal(PyDict_New());
    // `__builtins__` must be present, or the probe's `import` statements have nothing to resolve
    // against.
    PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins());
    PyDict_SetItemString(globals.get(), "Plain", reinterpret_cast<PyObject*>(type_object<Plain>()));
    PyDict_SetItemString(globals.get(), "Open", reinterpret_cast<PyObject*>(type_object<Open>()));
    Ref compiled = Ref::steal(Py_CompileString(code, "<probe>", Py_file_input));
    // If compilation fails, `compiled` is already a null Ref and is reused as the failure value.
    Ref done = compiled ? Ref::steal(PyEval_EvalCode(compiled.get(), globals.get(), globals.get())) : compiled;
    if (!done) {
      // Prints and clears the pending error, so a failed probe shows its traceback and returns a
      // null Ref that ASSERT_TRUE rejects.
      PyErr_Print();
      return done;
    }
    // PyDict_GetItemString gives null without raising when the code never set `result`.
    return Ref::borrow(PyDict_GetItemString(globals.get(), "result"));
  }

  static std::string text(const Ref& object) {
    Ref str = Ref::steal(PyObject_Str(object.get()));
    return std::string(str_view(str.get()));
  }
};

TEST_F(BindingClasses, BareNamedClassHasBuiltinsModuleAndNoWarning) {
  Ref result = run(
      "import warnings\n"
      "with warnings.catch_warnings():\n"
      "    warnings.simplefilter('error')\n"
      "    result = (Plain.__module__, Plain.__qualname__, repr(Plain))\n");
  ASSERT_TRUE(result);
  EXPECT_EQ(text(result), "('builtins', 'Plain', \"<class 'Plain'>\")");
}

TEST_F(BindingClasses, ClassWithoutConstructorRefusesConstruction) {
  Ref result = run(
      "try:\n"
      "    Plain()\n"
      "except TypeError as error:\n"
      "    result = str(error)\n");
  ASSERT_TRUE(result);
  EXPECT_EQ(text(result), "No constructor defined for Plain");
}

TEST_F(BindingClasses, WrappedValueIsReadByMethods) {
  // Wrapping from C++ needs no constructor, even though calling `Plain()` from Python is refused.
  Ref object = wrap(Plain{42});
  ASSERT_TRUE(object);
  Ref value = Ref::steal(PyObject_CallMethod(object.get(), "get", nullptr));
  ASSERT_TRUE(value);
  EXPECT_EQ(PyLong_AsLong(value.get()), 42);
}

TEST_F(BindingClasses, OpenClassTakesAttributesSubclassesAndCollectsCycles) {
  Ref result = run(
      "import gc\n"
      "freed = []\n"
      "class Sentinel:\n"
      "    def __del__(self):\n"
      "        freed.append(True)\n"
      "class Derived(Open):\n"
      "    pass\n"
      "o = Open(3)\n"
      "o.extra = 'x'\n"
      "o.me = o\n"
      "o.sentinel = Sentinel()\n"
      "d = Derived(value=4)\n"
      "d.note = 1\n"
      "probe = [o.__dict__['extra'], type(d).__mro__[1] is Open, Open.__text_signature__, Open.__doc__]\n"
      "del o\n"
      "gc.collect()\n"
      "result = probe + freed\n");
  ASSERT_TRUE(result);
  EXPECT_EQ(text(result), "['x', True, '(value)', 'A probe.', True]");
}

TEST_F(BindingClasses, FinalClassRefusesSubclassesAndAttributes) {
  Ref result = run(
      "errors = []\n"
      "try:\n"
      "    type('D', (Plain,), {})\n"
      "except TypeError:\n"
      "    errors.append('subclass')\n"
      "result = errors\n");
  ASSERT_TRUE(result);
  EXPECT_EQ(text(result), "['subclass']");
  Ref object = wrap(Plain{1});
  // With no instance dictionary, setting an attribute fails with AttributeError.
  EXPECT_LT(PyObject_SetAttrString(object.get(), "extra", Py_None), 0);
  EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_AttributeError));
}

TEST_F(BindingClasses, ReferenceDroppedWithoutTheLockIsReleasedAtTheNextEntry) {
  PyObject* object = PyList_New(0);
  Py_INCREF(object);  // one reference for this test, one to hand to the other thread
  // Taken after the increment, so it counts both references.
  const Py_ssize_t before = Py_REFCNT(object);
  {
    // The lock is released for this scope, so the worker calls release_reference without holding
    // it.
    LockRelease unlocked;
    std::thread worker([object] { release_reference(object); });
    worker.join();
  }
  // LockRelease retook the lock and applied the queue.
  EXPECT_EQ(Py_REFCNT(object), before - 1);
  // Drops the test's own remaining reference.
  Py_DECREF(object);
}

}  // namespace
}  // namespace korvane::python
