// Script values to Python objects and back.
#include "python/convert_script.hpp"

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "python/binding/class_def.hpp"
#include "python/binding/errors.hpp"
#include "python/binding/late_release.hpp"
#include "python/quantity.hpp"
#include "python/quantity_vector.hpp"

namespace korvane::python {
namespace {

using script::KvnValue;
using script::ValueKind;

// Every kind but Vector.
Ref leaf_to_py(const KvnValue& value) {
  switch (value.kind()) {
    case ValueKind::None:
      return none();
    case ValueKind::Number:
      return to_py(value.as_number());
    case ValueKind::Quantity:
      return quantity_to_py(value.as_quantity());
    case ValueKind::Bool:
      return to_py(value.as_bool());
    case ValueKind::String:
      return to_py(value.as_string());
    case ValueKind::Matrix:
      return wrap(value.as_matrix());
    case ValueKind::Function:
      return to_py(value.as_function().name);
    case ValueKind::Sigma:
      return to_py(value.as_sigma());
    case ValueKind::SigmaBound:
      return quantity_to_py(value.as_sigma_bound().quantity);
    case ValueKind::Plot:
      return to_py(value.display());
    case ValueKind::Equation: {
      const script::EquationValue& equation = value.as_equation();
      return to_py(equation.left.to_kvn_string() + " = " + equation.right.to_kvn_string());
    }
    case ValueKind::Range: {
      const script::RangeValue& range = value.as_range();
      return to_py(range.start.display() + " .. " + range.end.display());
    }
    case ValueKind::Vector:
      break;
  }
  throw InternalFault("a script value of no known kind reached the conversion to Python");
}

Ref new_list(std::size_t size) { return Ref::steal(PyList_New(static_cast<Py_ssize_t>(size))); }

// Every this many items the conversion of a result runs the signal handlers (a cheap
// flag test when no signal came), so that Ctrl-C ends the conversion of a large one.
constexpr std::size_t kItemsPerSignalCheck = 4096;

// False, with the handler's exception set, when a signal handler raised at the
// `converted`-th item.
bool signals_allow(std::size_t converted) {
  return converted % kItemsPerSignalCheck != 0 || PyErr_CheckSignals() == 0;
}

// The cycle collector held back while a vector's items are made: every Quantity object
// counts towards its next run, and runs in the middle of a large vector walk every
// object the process holds, again and again, for objects that form no cycle. Nothing
// but the conversion runs meanwhile (the interpreter lock is held and no collection
// runs finalisers), and the collector is enabled again only if it was enabled before.
class CollectorPause {
 public:
  CollectorPause() : was_enabled_(PyGC_Disable() != 0) {}
  CollectorPause(const CollectorPause&) = delete;
  CollectorPause& operator=(const CollectorPause&) = delete;
  ~CollectorPause() {
    if (was_enabled_) PyGC_Enable();
  }

  // Whether the collector is to be enabled again, which is no longer this pause's task.
  bool hand_over() { return std::exchange(was_enabled_, false); }

 private:
  bool was_enabled_;
};

// The failure of a conversion, with what it made so far released by the releasing
// thread, which also ends `pause`: freeing millions of objects here would hold the
// exception back.
Ref failed(Ref made, CollectorPause& pause) {
  release_later(std::move(made), pause.hand_over());
  return error_set();
}

// The finished conversion `made`, or, when a signal handler raises at this last check,
// its exception with `made` handed to the releasing thread: a signal that came after the
// last check among the items ends the call before the result reaches the caller (who
// would free it before seeing the exception), and while the collector still pauses
// (a collection's callbacks, run first, would take the signal and drop its exception).
Ref finished(Ref made, CollectorPause& pause) {
  if (made && PyErr_CheckSignals() != 0) return failed(std::move(made), pause);
  return made;
}

// The message text of str(object), or "<unprintable {type} object>" when str() fails
// (its failure goes to the unraisable hook).
std::string printable(PyObject* object) {
  Ref text = Ref::steal(PyObject_Str(object));
  if (text) {
    if (std::optional<std::string> message = message_text(text.get())) return *message;
  }
  let_base_exception_pass();
  PyErr_WriteUnraisable(object);
  return "<unprintable " + type_name(object) + " object>";
}

bool is_bool(PyObject* object) {
  if (PyBool_Check(object)) return true;
  if (PyFloat_Check(object) || PyLong_Check(object) || PyUnicode_Check(object)) return false;
  bool flag = false;
  if (from_py(object, flag)) return true;
  let_base_exception_pass();
  PyErr_Clear();
  return false;
}

bool convert(PyObject* object, KvnValue& out);

bool convert_items(PyObject* iterator, KvnValue& out) {
  std::vector<KvnValue> items;
  while (Ref item = Ref::steal(PyIter_Next(iterator))) {
    KvnValue converted;
    if (!py_to_kvn_value(item.get(), converted)) return false;
    items.push_back(std::move(converted));
  }
  if (PyErr_Occurred()) return false;
  out = KvnValue::vector(std::move(items));
  return true;
}

bool convert(PyObject* object, KvnValue& out) {
  if (object == Py_None) {
    out = KvnValue::none();
    return true;
  }
  const int quantity = instance_check<Quantity>(object);
  if (quantity < 0) return false;
  if (quantity == 1) {
    out = KvnValue::quantity(instance_of<Quantity>(object)->value);  // quantities never change
    return true;
  }
  if (is_bool(object)) {
    out = KvnValue::boolean(PyObject_IsTrue(object) == 1);
    return true;
  }
  const double number = PyFloat_AsDouble(object);
  if (number != -1.0 || !PyErr_Occurred()) {
    out = KvnValue::number(number);
    return true;
  }
  let_base_exception_pass();
  PyErr_Clear();
  if (PyUnicode_Check(object)) {
    const std::string_view text = str_view(object);
    if (text.data() == nullptr) return false;
    out = KvnValue::string(std::string(text));
    return true;
  }
  if (Ref iterator = Ref::steal(PyObject_GetIter(object))) return convert_items(iterator.get(), out);
  let_base_exception_pass();
  PyErr_Clear();
  raise(PyExc_TypeError, "Cannot convert Python value " + printable(object) + " to a KVN value");
  return false;
}

}  // namespace

Ref kvn_value_to_py(const KvnValue& value) {
  if (!value.is(ValueKind::Vector)) return leaf_to_py(value);
  // Nested vectors are filled from an explicit stack of the lists being filled.
  struct Pending {
    PyObject* list;  // owned by its parent list (or by `root`)
    std::span<const KvnValue> items;
    std::size_t next;
  };
  CollectorPause pause;
  Ref root = new_list(value.as_vector().size());
  if (!root) return root;
  std::vector<Pending> stack{{root.get(), value.as_vector(), 0}};
  for (std::size_t visited = 1; !stack.empty(); ++visited) {
    if (!signals_allow(visited)) return failed(std::move(root), pause);
    Pending& top = stack.back();
    if (top.next == top.items.size()) {
      stack.pop_back();
      continue;
    }
    PyObject* list = top.list;
    const auto index = static_cast<Py_ssize_t>(top.next);
    const KvnValue& item = top.items[top.next++];
    Ref converted = item.is(ValueKind::Vector) ? new_list(item.as_vector().size()) : leaf_to_py(item);
    if (!converted) return failed(std::move(root), pause);
    PyObject* raw = converted.get();
    PyList_SetItem(list, index, converted.release());
    if (item.is(ValueKind::Vector)) stack.push_back({raw, item.as_vector(), 0});
  }
  return finished(std::move(root), pause);
}

Ref kvn_values_to_list(std::vector<KvnValue>&& values) {
  CollectorPause pause;  // across every item, the signal handlers included
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
  if (!list) return list;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!signals_allow(i + 1)) return failed(std::move(list), pause);
    Ref item = kvn_value_to_py(values[i]);
    if (!item) return failed(std::move(list), pause);
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  std::vector<KvnValue>().swap(values);  // a large result of the run is freed before the last check
  return finished(std::move(list), pause);
}

bool py_to_kvn_value(PyObject* object, KvnValue& out) {
  if (Py_EnterRecursiveCall(" while converting a Python value to a KVN value") != 0) return false;
  bool converted = false;
  try {
    converted = convert(object, out);
  } catch (const PassingException& passing) {
    passing.restore();  // pending again: the caller decides where it goes (a script run ends with it)
  }
  Py_LeaveRecursiveCall();
  return converted;
}

}  // namespace korvane::python
