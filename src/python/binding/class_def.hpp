// Class objects: the description of one Python class of the module, the heap type made
// from it on first use, the instance layout (header, native value, borrow flag,
// optional instance dictionary) and the creation of instances from native values.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "python/binding/borrow.hpp"
#include "python/binding/convert.hpp"
#include "python/binding/errors.hpp"

namespace korvane::python {

// The module name that qualifies most class names.
inline constexpr const char* kCoreModule = "korvane._core";

// How an instance of a class holding a T is laid out. A class with an instance
// dictionary has one more pointer right after this.
template <class T>
struct Instance {
  PyObject header;
  T value;
  BorrowFlag borrow;
};

template <class T>
Instance<T>* instance_of(PyObject* object) {
  return reinterpret_cast<Instance<T>*>(object);
}

// True for a class whose instances no entry point writes once made (every method and
// slot reads them): an operator reads such an operand without a shared borrow, the
// check that no writer holds its flag standing in (BorrowFlag::free_of_writer). Set by
// the class's own header, so every use of the class sees it.
template <class T>
inline constexpr bool kWrittenByNoEntry = false;

struct ClassOptions {
  const char* name;                 // the Python class name
  const char* module = kCoreModule; // nullptr: created under the bare name, __module__ "builtins"
  const char* doc = nullptr;        // the internal docstring (signature part included)
  bool with_dict = false;           // instances carry a __dict__
  bool subclassable = false;
  PyMethodDef* methods = nullptr;   // ended by a zeroed row
  PyGetSetDef* getset = nullptr;    // ended by a zeroed row
  const PyType_Slot* slots = nullptr;  // ended by {0, nullptr}; without Py_tp_new the class refuses construction
  // A class whose native value holds Python objects: the functions that visit them and
  // drop them for the cycle collector (the type and the instance dictionary are visited
  // and dropped beside them).
  traverseproc traverse_value = nullptr;
  inquiry clear_value = nullptr;
  // For a class with an instance dictionary: whether an instance's value holds Python
  // objects. Given, an instance of the class itself (not of a Python subclass) whose
  // value holds none can form no cycle until it has a dictionary, and stays out of the
  // collector until then: a collection then costs nothing for millions of them, as for
  // floats.
  bool (*value_holds_objects)(PyObject* self) = nullptr;
};

struct ClassDef {
  ClassOptions options;
  std::string spec_name;  // the type's name as created; CPython keeps a pointer to it
  int basicsize = 0;
  Py_ssize_t dict_offset = 0;
  destructor dealloc = nullptr;
  // Classes with an instance dictionary or a value holding Python objects: their
  // instances are tracked by the cycle collector.
  traverseproc traverse = nullptr;
  inquiry clear = nullptr;
  bool collected() const { return traverse != nullptr; }
  // Instances join the collector once they may hold a cycle (options.value_holds_objects).
  bool tracked_when_needed() const { return options.value_holds_objects != nullptr && dict_offset != 0; }
  PyTypeObject* type = nullptr;  // created on first use, kept for the life of the process
  // The allocation and free slots of `type`, read once: most instances are of the class
  // itself rather than of a Python subclass, and every result of arithmetic is one.
  allocfunc alloc = nullptr;
  freefunc free = nullptr;
  // Freed instances of the class itself (not of subclasses), kept for the next instance
  // instead of going back to CPython's allocator: arithmetic makes and drops one object
  // per operation. Room for all of them is reserved with the type, so keeping one never
  // allocates. Used under the interpreter lock only, as every allocation and free is.
  static constexpr std::size_t kSpareLimit = 64;
  std::vector<PyObject*> spare;
};

// The description of the class that holds a T; each class file specialises it.
template <class T>
ClassDef& class_def();

// Creates the class's type object. Null with an exception set on failure.
PyTypeObject* make_type_object(ClassDef& def);

// The class's type object, created on first use. Null with an exception set on failure.
inline PyTypeObject* type_object(ClassDef& def) { return def.type != nullptr ? def.type : make_type_object(def); }

template <class T>
PyTypeObject* type_object() {
  return type_object(class_def<T>());
}

namespace detail {
PyObject** dict_slot(PyObject* self, const ClassDef& def);
void free_instance(PyObject* self, ClassDef& def);

// The allocation slot of `type`, the class of `def` or a subclass of it.
inline allocfunc alloc_slot(PyTypeObject* type, const ClassDef& def) {
  return type == def.type ? def.alloc : reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
}

// Whether a new instance of `type` whose value stands is tracked by the collector.
inline bool tracked_from_the_start(PyObject* object, PyTypeObject* type, const ClassDef& def) {
  return def.collected() &&
         (type != def.type || !def.tracked_when_needed() || def.options.value_holds_objects(object));
}

// New memory for an instance of `type`, zeroed as the allocation slot zeroes it where the
// caller reads it (header and dictionary slot): a kept instance when there is one, its
// header set again (the type's reference taken again), untracked by the collector.
inline PyObject* allocate(PyTypeObject* type, ClassDef& def) {
  if (type == def.type && !def.spare.empty()) {
    PyObject* object = def.spare.back();
    def.spare.pop_back();
    return PyObject_Init(object, type);
  }
  return alloc_slot(type, def)(type, 0);
}
}  // namespace detail

// Deallocation: drops the native value, then frees the object through the type. A
// collected instance leaves the collector first: dropping the value can run Python code,
// and with it a collection that must not visit a value half gone.
template <class T>
void dealloc_instance(PyObject* self) {
  EntryScope scope;
  ClassDef& def = class_def<T>();
  if (def.collected()) PyObject_GC_UnTrack(self);
  instance_of<T>(self)->value.~T();
  detail::free_instance(self, def);
}

// Garbage-collection support for classes with an instance dictionary or a value that
// holds Python objects: instances can hold cycles through either.
template <class T>
int traverse_instance(PyObject* self, visitproc visit, void* arg) {
  const ClassDef& def = class_def<T>();
  Py_VISIT(reinterpret_cast<PyObject*>(Py_TYPE(self)));
  if (def.dict_offset != 0) Py_VISIT(*detail::dict_slot(self, def));
  if (def.options.traverse_value != nullptr) return def.options.traverse_value(self, visit, arg);
  return 0;
}

template <class T>
int clear_instance(PyObject* self) {
  const ClassDef& def = class_def<T>();
  if (def.dict_offset != 0) Py_CLEAR(*detail::dict_slot(self, def));
  if (def.options.clear_value != nullptr) return def.options.clear_value(self);
  return 0;
}

template <class T>
ClassDef make_class_def(const ClassOptions& options) {
  ClassDef def;
  def.options = options;
  def.basicsize = static_cast<int>(sizeof(Instance<T>) + (options.with_dict ? sizeof(PyObject*) : 0));
  def.dict_offset = options.with_dict ? static_cast<Py_ssize_t>(sizeof(Instance<T>)) : 0;
  def.dealloc = &dealloc_instance<T>;
  if (options.with_dict || options.traverse_value != nullptr) {
    def.traverse = &traverse_instance<T>;
    def.clear = &clear_instance<T>;
  }
  return def;
}

// A new instance of `type` (the class of T or a subclass) whose value is built in place
// from `args`.
template <class T, class... Args>
Ref emplace_as(PyTypeObject* type, Args&&... args) {
  if (type == nullptr) return error_set();
  ClassDef& def = class_def<T>();
  PyObject* object = detail::allocate(type, def);
  if (object == nullptr) return error_set();
  // The collector visits the value only once it stands.
  if (def.collected()) PyObject_GC_UnTrack(object);
  auto* instance = instance_of<T>(object);
  try {
    new (&instance->value) T(std::forward<Args>(args)...);
  } catch (...) {
    detail::free_instance(object, def);  // no value to drop
    throw;
  }
  new (&instance->borrow) BorrowFlag();
  if (detail::tracked_from_the_start(object, type, def)) PyObject_GC_Track(object);
  return Ref::steal(object);
}

// A new instance of `type` (the class of T or a subclass) holding `value`.
template <class T>
Ref wrap_as(PyTypeObject* type, T value) {
  return emplace_as<T>(type, std::move(value));
}

// A new instance of the class of T holding `value`.
template <class T>
Ref wrap(T value) {
  return wrap_as<T>(type_object<T>(), std::move(value));
}

// 1 when `object` is an instance of the class of T or of a subclass, 0 when not, -1
// with the exception set when the class's type could not be made (a MemoryError stays
// a MemoryError).
template <class T>
int instance_check(PyObject* object) {
  PyTypeObject* type = type_object<T>();
  if (type == nullptr) return -1;
  return PyObject_TypeCheck(object, type) != 0 ? 1 : 0;
}

// An argument that must be an instance of the class of T, read under a shared borrow.
template <class T>
struct Borrowed {
  PyObject* object = nullptr;
  const T* value = nullptr;
  SharedBorrow borrow;
  const T& operator*() const { return *value; }
  const T* operator->() const { return value; }
};

template <class T>
bool from_py(PyObject* object, Borrowed<T>& out) {
  const int matches = instance_check<T>(object);
  if (matches < 0) return false;
  if (matches == 0) {
    raise_cannot_convert(object, class_def<T>().options.name);
    return false;
  }
  auto* instance = instance_of<T>(object);
  if (!out.borrow.take(instance->borrow)) return false;
  out.object = object;
  out.value = &instance->value;
  return true;
}

}  // namespace korvane::python
