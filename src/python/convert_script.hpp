// Conversions between script values and Python objects, for the interpreter, the
// functions registered from Python and script modules.
#pragma once

#include <vector>

#include "python/binding/ref.hpp"
#include "script/interpreter/value.hpp"

namespace korvane::python {

// The Python object for a script value: None, float, Quantity, bool, str, a list (nested
// vectors however deep, without recursion), QuantityMatrix; a Function gives its name, a
// Plot its text, an Equation "left = right", a Range "start .. end", a Sigma its count,
// a SigmaBound its quantity. An empty Ref with the exception set when CPython fails, or
// when a signal handler raises while a vector's items are made or once they are.
Ref kvn_value_to_py(const script::KvnValue& value);

// A new list of the Python objects for `values`, in order; empty with the exception set
// when a conversion fails. `values` are released before it returns. A signal handler
// that raises before the list is returned, however late, ends the call with its
// exception, and what was made goes to the releasing thread (release_later).
Ref kvn_values_to_list(std::vector<script::KvnValue>&& values);

// The script value for a Python object: None, a Quantity (copied), a bool, anything
// float() takes, a str, then any iterable item by item. Anything else is the TypeError
// "Cannot convert Python value {} to a KVN value". Nesting goes through Python's
// recursion guard, so a list holding itself raises RecursionError. False with the
// exception set on failure; an exception that is not an Exception, raised by the
// object's own code, is the one set, unchanged.
bool py_to_kvn_value(PyObject* object, script::KvnValue& out);

}  // namespace korvane::python
