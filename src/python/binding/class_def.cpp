// Creation of the heap types of the module's classes.
#include "python/binding/class_def.hpp"

#include <structmember.h>

#include "python/binding/process_objects.hpp"

namespace korvane::python {
namespace {

PyObject* refuse_construction(PyTypeObject* type, PyObject*, PyObject*) {
  return guarded_ref([&] {
    Ref name = Ref::steal(PyType_GetName(type));
    if (!name) return error_set();
    return raise(PyExc_TypeError, "No constructor defined for " + std::string(str_view(name.get())));
  });
}

bool has_slot(const PyType_Slot* slots, int id) {
  for (const PyType_Slot* slot = slots; slot != nullptr && slot->slot != 0; ++slot)
    if (slot->slot == id) return true;
  return false;
}

// Creates a type under a bare name. CPython 3.11 warns that such a type has no
// __module__; the warning is silenced for the creation and __module__ set to "builtins".
PyObject* create_bare_named(PyType_Spec& spec) {
  Ref warnings = Ref::steal(PyImport_ImportModule("warnings"));
  if (!warnings) return nullptr;
  Ref catcher = Ref::steal(PyObject_CallMethod(warnings.get(), "catch_warnings", nullptr));
  if (!catcher) return nullptr;
  Ref entered = Ref::steal(PyObject_CallMethod(catcher.get(), "__enter__", nullptr));
  if (!entered) return nullptr;
  Ref filtered = Ref::steal(PyObject_CallMethod(warnings.get(), "simplefilter", "sO", "ignore",
                                                PyExc_DeprecationWarning));
  PyObject* type = filtered ? PyType_FromSpec(&spec) : nullptr;
  // Leave the warnings context whatever happened, keeping the first error.
  PyObject *error_type = nullptr, *error_value = nullptr, *error_traceback = nullptr;
  PyErr_Fetch(&error_type, &error_value, &error_traceback);
  Ref exited = Ref::steal(PyObject_CallMethod(catcher.get(), "__exit__", "OOO", Py_None, Py_None, Py_None));
  if (error_type != nullptr) {
    PyErr_Restore(error_type, error_value, error_traceback);
    Py_XDECREF(type);
    return nullptr;
  }
  if (!exited || type == nullptr) {
    Py_XDECREF(type);
    return nullptr;
  }
  if (PyObject_SetAttrString(type, "__module__", Ref::steal(PyUnicode_FromString("builtins")).get()) < 0) {
    Py_DECREF(type);
    return nullptr;
  }
  return type;
}

// An instance that stayed out of the collector joins it with its dictionary, which may
// lead back to it (ClassOptions::value_holds_objects). Every way to a dictionary passes
// here: setting or deleting an attribute (object.__setattr__ refuses to pass over this
// slot) and reading or setting __dict__.
void track(PyObject* self) {
  if (PyObject_GC_IsTracked(self) == 0) PyObject_GC_Track(self);
}

int set_attribute_tracked(PyObject* self, PyObject* name, PyObject* value) {
  const int result = PyObject_GenericSetAttr(self, name, value);
  track(self);
  return result;
}

PyObject* get_dict_tracked(PyObject* self, void* context) {
  PyObject* dict = PyObject_GenericGetDict(self, context);
  track(self);
  return dict;
}

int set_dict_tracked(PyObject* self, PyObject* value, void* context) {
  const int result = PyObject_GenericSetDict(self, value, context);
  track(self);
  return result;
}

}  // namespace

PyObject** detail::dict_slot(PyObject* self, const ClassDef& def) {
  return reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self) + def.dict_offset);
}

void detail::free_instance(PyObject* self, ClassDef& def) {
  PyTypeObject* type = Py_TYPE(self);
  if (def.collected()) PyObject_GC_UnTrack(self);
  if (def.dict_offset != 0) Py_CLEAR(*dict_slot(self, def));
  if (type == def.type && def.spare.size() < ClassDef::kSpareLimit) {
    def.spare.push_back(self);
    Py_DECREF(type);
    return;
  }
  auto free_memory = type == def.type ? def.free : reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_memory(self);
  Py_DECREF(type);  // instances of heap types hold a reference to their type
}

PyTypeObject* make_type_object(ClassDef& def) {
  const ClassOptions& options = def.options;

  // The method, member and getset rows must outlive the type; the class description
  // lives for the life of the process, and so does what is allocated here.
  std::vector<PyType_Slot> slots;
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(def.dealloc)});
  if (options.doc != nullptr) slots.push_back({Py_tp_doc, const_cast<char*>(options.doc)});
  if (options.methods != nullptr) slots.push_back({Py_tp_methods, options.methods});
  if (!has_slot(options.slots, Py_tp_new))
    slots.push_back({Py_tp_new, reinterpret_cast<void*>(&refuse_construction)});
  PyGetSetDef* getset = options.getset;
  if (def.dict_offset != 0) {
    auto* members = new PyMemberDef[2]{
        {"__dictoffset__", T_PYSSIZET, def.dict_offset, READONLY, nullptr},
        {nullptr, 0, 0, 0, nullptr}};
    auto* rows = new std::vector<PyGetSetDef>();
    for (PyGetSetDef* row = options.getset; row != nullptr && row->name != nullptr; ++row) rows->push_back(*row);
    if (def.tracked_when_needed()) {
      rows->push_back({"__dict__", get_dict_tracked, set_dict_tracked, nullptr, nullptr});
      slots.push_back({Py_tp_setattro, reinterpret_cast<void*>(&set_attribute_tracked)});
    } else {
      rows->push_back({"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr});
    }
    rows->push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
    getset = rows->data();
    slots.push_back({Py_tp_members, members});
  }
  if (def.collected()) {
    slots.push_back({Py_tp_traverse, reinterpret_cast<void*>(def.traverse)});
    slots.push_back({Py_tp_clear, reinterpret_cast<void*>(def.clear)});
  }
  if (getset != nullptr) slots.push_back({Py_tp_getset, getset});
  for (const PyType_Slot* slot = options.slots; slot != nullptr && slot->slot != 0; ++slot) slots.push_back(*slot);
  slots.push_back({0, nullptr});

  def.spec_name =
      options.module != nullptr ? std::string(options.module) + "." + options.name : std::string(options.name);
  unsigned int flags = Py_TPFLAGS_DEFAULT;
  if (options.subclassable) flags |= Py_TPFLAGS_BASETYPE;
  if (def.collected()) flags |= Py_TPFLAGS_HAVE_GC;
  PyType_Spec spec{def.spec_name.c_str(), def.basicsize, 0, flags, slots.data()};
  PyObject* type = options.module != nullptr ? PyType_FromSpec(&spec) : create_bare_named(spec);
  def.type = reinterpret_cast<PyTypeObject*>(type);
  if (def.type != nullptr) {
    def.alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(def.type, Py_tp_alloc));
    def.free = reinterpret_cast<freefunc>(PyType_GetSlot(def.type, Py_tp_free));
    def.spare.reserve(ClassDef::kSpareLimit);
    process_objects().class_types.push_back(def.type);
  }
  return def.type;
}

}  // namespace korvane::python
