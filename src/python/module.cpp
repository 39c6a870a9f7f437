// The module korvane._core: its initialisation entry point and the module build, which
// registers the classes and functions in their fixed order.
#include <atomic>
#include <cstdint>

#include "python/binding/entry.hpp"
#include "python/classes.hpp"

namespace korvane::python {
namespace {

constexpr const char* kVersion = "0.2.4";

// The (sub)interpreter that first imported the module; -1 until one does.
std::atomic<std::int64_t> first_interpreter{-1};
// The built module, kept for the life of the process.
PyObject* built_module = nullptr;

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
PyMethodDef parse_unit_expression_def = parse_unit_expression_row();
PyMethodDef dim_vector_from_dict_def = dim_vector_from_dict_row();

// Registration order is fixed; a class or function appears here once it exists.
bool build(PyObject* module) {
  return add_class(module, class_def<RationalUnit>()) &&
         add_class(module, class_def<UnitRegistry>()) &&
         add_class(module, class_def<DimVector>()) &&
         add_class(module, class_def<UnitDefinition>()) &&
         add_function(module, parse_unit_expression_def) &&
         add_function(module, dim_vector_from_dict_def) &&
         PyModule_AddStringConstant(module, "__version__", kVersion) == 0;
}

PyObject* init_module() {
  PyInterpreterState* state = PyInterpreterState_Get();
  const std::int64_t id = state != nullptr ? PyInterpreterState_GetID(state) : -1;
  if (id == -1) {
    if (!PyErr_Occurred()) raise(PyExc_SystemError, "attempted to fetch exception but none was set");
    return nullptr;
  }
  std::int64_t expected = -1;
  if (!first_interpreter.compare_exchange_strong(expected, id) && expected != id) {
    raise(PyExc_ImportError,
          "korvane._core does not support sub-interpreters: it is already loaded in another interpreter of "
          "this process");
    return nullptr;
  }
  if (built_module != nullptr) return Ref::borrow(built_module).release();

  Ref module = Ref::steal(PyModule_Create(&module_def));
  if (!module || !build(module.get())) return nullptr;
  built_module = Ref(module).release();
  return module.release();
}

}  // namespace
}  // namespace korvane::python

PyMODINIT_FUNC PyInit__core() {
  return korvane::python::guarded_ref(
      [] { return korvane::python::Ref::steal(korvane::python::init_module()); });
}
