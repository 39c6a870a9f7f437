// Script values to Python objects and back.
#include "python/convert_script.hpp"

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "python/binding/class_def.hpp"
#include "python/binding/errors.hpp"
#include "python/binding/interpreter_lock.hpp"
#include "python/binding/late_release.hpp"
#include "python/quantity.hpp"
#include "python/quantity_vector.hpp"
#include "python/script_interrupt.hpp"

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

// Every this many items the conversion of a result runs the signal handlers (a cheap
// flag test when no signal came), so that Ctrl-C ends the conversion of a large one. On
// any other thread it passes the lock to a thread that asked for it instead: the main
// thread, waiting for the lock to run a signal handler, takes it then.
constexpr std::size_t kItemsPerSignalCheck = 4096;

// False, with the exception set, when a signal handler raised at the `converted`-th
// item (or an exception sent to this thread was raised).
bool signals_allow(std::size_t converted) {
  if (converted % kItemsPerSignalCheck != 0) return true;
  if (runs_signal_handlers_here()) return PyErr_CheckSignals() == 0;
  return pass_lock_if_asked();
}

// The cycle collector held back while a vector's items are made: every Quantity object
// counts towards its next run, and runs in the middle of a large vector walk every
// object the process holds, again and again, for objects that form no cycle. The
// collector is enabled again only if it was enabled before. Under the pause that
// enables it again, the collections a conversion runs (new_list) and the young
// collection owed when it ends (by this conversion or by what other threads made
// meanwhile) run where no signal handler runs, so that no `gc.callbacks` hook takes a
// Ctrl-C's exception: on any thread but the one that runs signal handlers, on that
// thread itself; on that one, on the releasing thread (collect_elsewhere), the lock
// released while they run, so what runs meanwhile on other threads finds the collector
// paused. There a small owed collection is left to CPython.
class CollectorPause {
 public:
  CollectorPause() : was_enabled_(PyGC_Disable() != 0) {
    if (!was_enabled_) return;
    made_ = 0;
    collects_ = true;
    on_signal_thread_ = runs_signal_handlers_here();
  }
  CollectorPause(const CollectorPause&) = delete;
  CollectorPause& operator=(const CollectorPause&) = delete;
  ~CollectorPause() {
    if (hand_over()) PyGC_Enable();
  }

  // Counts an object made of a type the collector counts (a list, a quantity, a matrix).
  static void count_made() { ++made_; }

  // Whether the conversion runs collections: under a pause that enables the collector
  // again.
  static bool collects() { return collects_; }

  // Runs a collection of the generations up to `generation` where no signal handler
  // runs, with `enable` the collector enabled first. False with the exception set when
  // a signal handler raised meanwhile or the collection failed.
  static bool collect(int generation, bool enable) {
    if (on_signal_thread_) return collect_elsewhere(generation, enable);
    if (enable) PyGC_Enable();
    return collect_here(generation);
  }

  // Ends the pause once the objects are made: enables the collector again, after
  // running the young collection owed as described above. False with the exception set
  // when a signal handler raised meanwhile or the collection failed.
  bool end() {
    if (!was_enabled_) return true;
    bool owed = false;
    Py_ssize_t counted = 0;
    if (!young_collection_owed(owed, counted)) return false;
    const bool small = made_ < kLargeCollection && static_cast<std::size_t>(counted) < kLargeCollection;
    if (!owed || (on_signal_thread_ && small)) return true;
    hand_over();
    return collect(0, true) && PyErr_CheckSignals() == 0;
  }

  // Whether the collector is to be enabled again, which is no longer this pause's task.
  bool hand_over() {
    if (was_enabled_) collects_ = false;
    return std::exchange(was_enabled_, false);
  }

 private:
  // From about a millisecond of collection; handing it over costs a tenth of that.
  static constexpr std::size_t kLargeCollection = 16384;
  // Objects made under this thread's pause that enables the collector again (inner ones
  // count for it), whether such a pause runs, and whether this thread runs signal
  // handlers. A conversion on another thread while this one waits for a collection finds
  // the collector paused: it enables nothing and runs no collection.
  static inline thread_local std::size_t made_ = 0;
  static inline thread_local bool collects_ = false;
  static inline thread_local bool on_signal_thread_ = false;
  bool was_enabled_;
};

// Lists from this size are made old before they are filled.
constexpr std::size_t kOldListSize = 65536;

// A new empty list for `size` items, which the conversion appends: whatever runs before
// it is filled (a signal handler, a collection's hooks, another thread while the caller
// waits) sees the items made so far. A large one, where the conversion runs collections,
// is moved out of the two young generations while it is empty: the collections that
// follow, the one the conversion owes among them, then pass over its items rather than
// walk millions of them, with Ctrl-C waiting. Null with the exception set when a signal
// handler raised meanwhile.
Ref new_list(std::size_t size) {
  Ref list = Ref::steal(PyList_New(0));
  if (list && size >= kOldListSize && CollectorPause::collects() && !CollectorPause::collect(1, false)) {
    return Ref();
  }
  return list;
}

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
// The pause ends before the call returns (CollectorPause::end), and where it hands a
// collection over, the signal is looked at once more after it.
Ref finished(Ref made, CollectorPause& pause) {
  if (!made) return made;
  if (PyErr_CheckSignals() != 0 || !pause.end()) return failed(std::move(made), pause);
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
    const KvnValue& item = top.items[top.next++];
    Ref converted = item.is(ValueKind::Vector) ? new_list(item.as_vector().size()) : leaf_to_py(item);
    if (!converted || PyList_Append(list, converted.get()) != 0) return failed(std::move(root), pause);
    if (PyType_HasFeature(Py_TYPE(converted.get()), Py_TPFLAGS_HAVE_GC)) CollectorPause::count_made();
    if (item.is(ValueKind::Vector)) stack.push_back({converted.get(), item.as_vector(), 0});
  }
  return finished(std::move(root), pause);
}

Ref kvn_values_to_list(std::vector<KvnValue>&& values) {
  CollectorPause pause;  // across every item, the signal handlers included
  Ref list = new_list(values.size());
  if (!list) return list;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!signals_allow(i + 1)) return failed(std::move(list), pause);
    Ref item = kvn_value_to_py(values[i]);
    if (!item || PyList_Append(list.get(), item.get()) != 0) return failed(std::move(list), pause);
  }
  // A large result of the run is freed before the last check; on a thread that runs no
  // signal handlers, with the lock released, so that the main thread runs them meanwhile.
  if (runs_signal_handlers_here()) {
    std::vector<KvnValue>().swap(values);
  } else {
    const LockRelease others_may_run;
    std::vector<KvnValue>().swap(values);
  }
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
