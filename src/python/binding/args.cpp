// Collecting call arguments into parameter slots, and the TypeErrors of a wrong call.
#include "python/binding/args.hpp"

#include <fmt/format.h>

#include <string>

#include "python/binding/errors.hpp"

namespace korvane::python {
namespace {

// Joins names in English: one gives 'a', two give 'a' and 'b', three or more give 'a', 'b', and
// 'c'.
std::string quoted_list(std::span<const std::string_view> names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
    out += fmt::format("'{}'", names[i]);
  }
  return out;
}

// Raises and always returns false, so a collector can return its result directly. With required 1,
// three params and four given: "f() takes from 1 to 3 positional arguments but 4 were given".
bool too_many_positional(const ArgSpec& spec, Py_ssize_t given) {
  const std::size_t most = spec.params.size();
  const std::string takes = spec.required == most
                                ? fmt::format("{}", most)
                                : fmt::format("from {} to {}", spec.required, most);
  raise(PyExc_TypeError, fmt::format("{}() takes {} positional argument{} but {} {} given", spec.function, takes,
                                     most == 1 ? "" : "s", given, given == 1 ? "was" : "were"));
  return false;
}

// Puts one keyword argument in its slot.
bool place_keyword(const ArgSpec& spec, PyObject* key, PyObject* value, PyObject** slots) {
  if (!PyUnicode_Check(key)) {
    raise(PyExc_TypeError, fmt::format("{}() keywords must be strings", spec.function));
    return false;
  }
  const std::string_view name = str_view(key);
  // A null data pointer means the name could not be read; return false with no TypeError of its
  // own.
  if (name.data() == nullptr) return false;
  // A linear search; the position of the matching name is the index of its slot.
  const auto it = std::find(spec.params.begin(), spec.params.end(), name);
  if (it == spec.params.end()) {
    raise(PyExc_TypeError, fmt::format("{}() got an unexpected keyword argument '{}'", spec.function, name));
    return false;
  }
  PyObject*& slot = slots[it - spec.params.begin()];
  // A slot already filled, by a positional argument or an earlier keyword, is a duplicate.
  if (slot != nullptr) {
    raise(PyExc_TypeError, fmt::format("{}() got multiple values for argument '{}'", spec.function, name));
    return false;
  }
  slot = value;
  return true;
}

// Only the first `required` slots are checked, so required parameters must come first in
// spec.params; missing names are reported in parameter order.
bool check_required(const ArgSpec& spec, PyObject** slots) {
  std::vector<std::string_view> missing;
  for (std::size_t i = 0; i < spec.required; ++i)
    if (slots[i] == nullptr) missing.push_back(spec.params[i]);
  if (missing.empty()) return true;
  raise(PyExc_TypeError, fmt::format("{}() missing {} required argument{}: {}", spec.function, missing.size(),
                                     missing.size() == 1 ? "" : "s", quoted_list(missing)));
  return false;
}

}  // namespace

// `slots` needs one entry per parameter, all null on entry, since a filled slot marks a value
// already given. The stored pointers are borrowed, not counted. Keyword values follow the
// positional ones in `args`, so keyword k is read at args[positional + k].
bool collect_fastcall(const ArgSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                      PyObject** slots) {
  const Py_ssize_t positional = nargs;  // CPython passes the plain count to METH_FASTCALL functions
  // Checked before any slot is written.
  if (static_cast<std::size_t>(positional) > spec.params.size()) return too_many_positional(spec, positional);
  for (Py_ssize_t i = 0; i < positional; ++i) slots[i] = args[i];
  if (kwnames != nullptr) {
    const Py_ssize_t count = PyTuple_Size(kwnames);
    for (Py_ssize_t k = 0; k < count; ++k)
      if (!place_keyword(spec, PyTuple_GetItem(kwnames, k), args[positional + k], slots)) return false;
  }
  return check_required(spec, slots);
}

// The tuple-and-dict form of collect_fastcall; a null `args` counts as no positional arguments,
// and with several bad keywords the dict's iteration order decides which one is reported.
bool collect_tuple_and_dict(const ArgSpec& spec, PyObject* args, PyObject* kwargs, PyObject** slots) {
  const Py_ssize_t positional = args != nullptr ? PyTuple_Size(args) : 0;
  if (static_cast<std::size_t>(positional) > spec.params.size()) return too_many_positional(spec, positional);
  for (Py_ssize_t i = 0; i < positional; ++i) slots[i] = PyTuple_GetItem(args, i);
  if (kwargs != nullptr) {
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t position = 0;
    while (PyDict_Next(kwargs, &position, &key, &value))
      if (!place_keyword(spec, key, value, slots)) return false;
  }
  return check_required(spec, slots);
}

// Only a pending TypeError gets the argument name put in front, e.g. "argument 'x': " followed by
// the old message; any other pending error is left as it is. The message is read before the error
// is cleared.
void name_argument_error(std::string_view name) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
  const std::string message = pending_error_message();
  PyErr_Clear();
  raise(PyExc_TypeError, fmt::format("argument '{}': {}", name, message));
}

}  // namespace korvane::python
