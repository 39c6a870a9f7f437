// The module korvane._core: its initialisation entry point and the module build, which
// registers the classes and functions in their fixed order.
#include <cstdint>

#include "python/binding/entry.hpp"
#include "python/binding/process_objects.hpp"
#include "python/script_interrupt.hpp"

#ifndef KORVANE_VERSION
#error "KORVANE_VERSION is set by the build from the project version"
#endif

namespace korvane::python {

// Each row of module_contents.inc declares what its file defines.
#define KORVANE_CLASS(file) ClassDef& file##_class();
#define KORVANE_FUNCTION(name) PyMethodDef name##_row();
#include "python/module_contents.inc"
#undef KORVANE_FUNCTION
#undef KORVANE_CLASS

namespace {

// m_size 0: a re-import calls the initialisation again (it returns the built module), and
// an import in another interpreter reaches it too and is refused there.
PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "_core", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

bool add_class(PyObject* module, ClassDef& def) {
  PyTypeObject* type = type_object(def);
  return type != nullptr &&
         PyModule_AddObjectRef(module, def.options.name, reinterpret_cast<PyObject*>(type)) == 0;
}

bool add_function(PyObject* module, PyMethodDef& def) {
  Ref module_name = Ref::steal(PyModule_GetNameObject(module));
  if (!module_name) return false;
  Ref function = Ref::steal(PyCFunction_NewEx(&def, module, module_name.get()));
  return function && PyModule_AddObjectRef(module, def.ml_name, function.get()) == 0;
}

// Function definitions must outlive their function objects.
#define KORVANE_CLASS(file)
#define KORVANE_FUNCTION(name) PyMethodDef name##_def = name##_row();
#include "python/module_contents.inc"
#undef KORVANE_FUNCTION
#undef KORVANE_CLASS

// Registers the rows of module_contents.inc in their order, then the version.
bool build(PyObject* module) {
  return true
#define KORVANE_CLASS(file) &&add_class(module, file##_class())
#define KORVANE_FUNCTION(name) &&add_function(module, name##_def)
#include "python/module_contents.inc"
#undef KORVANE_FUNCTION
#undef KORVANE_CLASS
         && PyModule_AddStringConstant(module, "__version__", KORVANE_VERSION) == 0;
}

PyObject* init_module() {
  PyInterpreterState* state = PyInterpreterState_Get();
  const std::int64_t id = state != nullptr ? PyInterpreterState_GetID(state) : -1;
  if (id == -1) {
    if (!PyErr_Occurred()) raise(PyExc_SystemError, "attempted to fetch exception but none was set");
    return nullptr;
  }
  ProcessObjects& objects = process_objects();
  std::int64_t expected = -1;
  if (!objects.module_interpreter.compare_exchange_strong(expected, id) && expected != id) {
    raise(PyExc_ImportError,
          "korvane._core does not support sub-interpreters: it is already loaded in another interpreter of "
          "this process");
    return nullptr;
  }
  if (objects.module != nullptr) return Ref::borrow(objects.module).release();

  Ref module = Ref::steal(PyModule_Create(&module_def));
  if (!module || !read_main_thread() || !build(module.get())) return nullptr;
  objects.module = Ref(module).release();
  return module.release();
}

}  // namespace
}  // namespace korvane::python

PyMODINIT_FUNC PyInit__core() {
  return korvane::python::guarded_ref(
      [] { return korvane::python::Ref::steal(korvane::python::init_module()); });
}
