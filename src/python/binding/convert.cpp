// Conversions of plain values across the Python boundary.
#include "python/binding/convert.hpp"

#include <algorithm>
#include <climits>

#include "python/binding/errors.hpp"

namespace korvane::python {

// Falls back to "object" when the type's name cannot be read, clearing that error so a caller
// building a message always gets text.
std::string type_name(PyObject* object) {
  Ref name = Ref::steal(PyType_GetName(Py_TYPE(object)));
  if (!name) {
    PyErr_Clear();
    return "object";
  }
  return std::string(str_view(name.get()));
}

// The view points into the UTF-8 text CPython caches inside the str, so it lasts only as long as
// the str; a non-str or a str with lone surrogates gives nullopt with the exception set.
std::optional<std::string_view> utf8_view(PyObject* text) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text, &size);
  if (data == nullptr) return std::nullopt;
  return std::string_view(data, static_cast<std::size_t>(size));
}

// An empty view on failure, with the exception left pending for the caller to check.
std::string_view str_view(PyObject* text) { return utf8_view(text).value_or(std::string_view()); }

std::optional<std::string> message_text(PyObject* text) {
  if (const std::optional<std::string_view> view = utf8_view(text)) return std::string(*view);
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return std::nullopt;
  PyErr_Clear();
  Ref bytes = Ref::steal(PyUnicode_AsEncodedString(text, "utf-8", "backslashreplace"));
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (!bytes || PyBytes_AsStringAndSize(bytes.get(), &data, &size) < 0) return std::nullopt;
  return std::string(data, static_cast<std::size_t>(size));
}

// Example: converting 3 to a string raises TypeError "'int' object cannot be converted to
// 'PyString'".
Ref raise_cannot_convert(PyObject* object, std::string_view target) {
  return raise(PyExc_TypeError, "'" + type_name(object) + "' object cannot be converted to '" +
                                    std::string(target) + "'");
}

bool from_py(PyObject* object, std::string& out) {
  if (!PyUnicode_Check(object)) {
    raise_cannot_convert(object, "PyString");
    return false;
  }
  const std::optional<std::string_view> text = utf8_view(object);
  if (!text) return false;
  out.assign(*text);
  return true;
}

// PyFloat_AsDouble signals failure with -1.0, so -1.0 counts as failure only when an exception is
// pending; ints and objects with __float__ or __index__ convert too.
bool from_py(PyObject* object, double& out) {
  out = PyFloat_AsDouble(object);
  return !(out == -1.0 && PyErr_Occurred());
}

bool from_py(PyObject* object, std::int64_t& out) {
  const long long value = PyLong_AsLongLong(object);
  if (value == -1 && PyErr_Occurred()) return false;
  out = value;
  return true;
}

// The range is checked after the 64-bit conversion: 2**31 passes that and is refused here, while
// 2**63 already fails inside PyLong_AsLongLong.
bool from_py(PyObject* object, std::int32_t& out) {
  std::int64_t wide = 0;
  if (!from_py(object, wide)) return false;
  if (wide < INT32_MIN || wide > INT32_MAX) {
    raise(PyExc_OverflowError, "out of range integral type conversion attempted");
    return false;
  }
  out = static_cast<std::int32_t>(wide);
  return true;
}

// Accepts 0 to 4294967295; -1 converts to 64 bits and is then refused here.
bool from_py(PyObject* object, std::uint32_t& out) {
  std::int64_t wide = 0;
  if (!from_py(object, wide)) return false;
  if (wide < 0 || wide > UINT32_MAX) {
    raise(PyExc_OverflowError, "out of range integral type conversion attempted");
    return false;
  }
  out = static_cast<std::uint32_t>(wide);
  return true;
}

bool from_py(PyObject* object, std::uint64_t& out) {
  // The interpreter's own conversions: TypeError for a float, OverflowError for a
  // negative or too large int.
  Ref index = Ref::steal(PyNumber_Index(object));
  if (!index) return false;
  const unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
  // All ones is also a valid result (2**64 - 1), so only a pending exception marks failure.
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
  out = value;
  return true;
}

// Only True, False and NumPy booleans pass; an int such as 1 is refused with TypeError.
bool from_py(PyObject* object, bool& out) {
  if (PyBool_Check(object)) {
    out = object == Py_True;
    return true;
  }
  // NumPy booleans count as booleans too.
  Ref type_object = Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(object)));
  Ref module = Ref::steal(PyObject_GetAttrString(type_object.get(), "__module__"));
  // A type whose __module__ cannot be read counts as not NumPy; the lookup error is cleared so the
  // TypeError below is the one raised.
  if (!module) {
    let_base_exception_pass();
    PyErr_Clear();
  }
  if (module && PyUnicode_Check(module.get()) && str_view(module.get()) == "numpy") {
    const std::string name = type_name(object);
    if (name == "bool_" || name == "bool") {
      const int truth = PyObject_IsTrue(object);
      if (truth < 0) return false;
      out = truth != 0;
      return true;
    }
  }
  raise_cannot_convert(object, "PyBool");
  return false;
}

// No reference is taken: the stored pointer is valid only while the caller keeps the argument
// alive.
bool from_py(PyObject* object, AnyObject& out) {
  out.object = object;
  return true;
}

bool from_py(PyObject* object, DictArg& out) {
  if (!PyDict_Check(object)) {
    raise_cannot_convert(object, "PyDict");
    return false;
  }
  out.object = object;
  return true;
}

bool from_py(PyObject* object, SequenceArg& out) {
  if (!detail::check_sequence(object)) return false;
  out.object = object;
  return true;
}

bool from_py(PyObject* object, TupleArg& out) {
  if (!PyTuple_Check(object)) {
    raise_cannot_convert(object, "PyTuple");
    return false;
  }
  out.object = object;
  return true;
}

// A str with a NUL inside, such as "a\0b", converts to UTF-8 and is then refused with ValueError.
bool from_py(PyObject* object, PathArg& out) {
  std::string text;
  if (!from_py(object, text)) return false;
  if (text.find('\0') != std::string::npos) {
    raise(PyExc_ValueError, "embedded null byte");
    return false;
  }
  out.text = std::move(text);
  return true;
}

bool detail::check_tuple(PyObject* object, std::size_t length) {
  if (!PyTuple_Check(object)) {
    raise_cannot_convert(object, "PyTuple");
    return false;
  }
  const auto actual = static_cast<std::size_t>(PyTuple_Size(object));
  // Example: a 3-tuple where 2 items are expected raises ValueError "expected tuple of length 2,
  // but got tuple of length 3".
  if (actual != length) {
    raise(PyExc_ValueError, "expected tuple of length " + std::to_string(length) + ", but got tuple of length " +
                                std::to_string(actual));
    return false;
  }
  return true;
}

bool detail::check_sequence(PyObject* object) {
  // str is checked first because it passes PySequence_Check; dicts and their subclasses are
  // refused as sequences too.
  if (PyUnicode_Check(object)) {
    raise(PyExc_TypeError, "a str is not accepted where a sequence is expected");
    return false;
  }
  if (!PySequence_Check(object) || PyDict_Check(object)) {
    raise_cannot_convert(object, "Sequence");
    return false;
  }
  return true;
}

Py_ssize_t detail::sequence_length(PyObject* object) {
  if (!check_sequence(object)) return -1;
  return PySequence_Size(object);
}

// Only a size hint: an unreadable length gives 0 with its error cleared, and a larger reported
// length is cut to kMaxLengthHint.
std::size_t detail::length_hint(PyObject* object) {
  const Py_ssize_t length = PySequence_Size(object);
  if (length < 0) {
    let_base_exception_pass();
    PyErr_Clear();
    return 0;
  }
  return std::min(static_cast<std::size_t>(length), kMaxLengthHint);
}

// The bytes are decoded as UTF-8, so invalid UTF-8 gives a null Ref with UnicodeDecodeError set.
Ref to_py(std::string_view text) {
  return Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}
Ref to_py(const std::string& text) { return to_py(std::string_view(text)); }
Ref to_py(const char* text) { return to_py(std::string_view(text)); }
Ref to_py(double value) { return Ref::steal(PyFloat_FromDouble(value)); }
Ref to_py(std::int64_t value) { return Ref::steal(PyLong_FromLongLong(value)); }
Ref to_py(std::uint64_t value) { return Ref::steal(PyLong_FromUnsignedLongLong(value)); }
Ref to_py(int value) { return Ref::steal(PyLong_FromLong(value)); }
Ref to_py(std::uint32_t value) { return Ref::steal(PyLong_FromUnsignedLong(value)); }
Ref to_py(bool value) { return Ref::borrow(value ? Py_True : Py_False); }
Ref to_py(Ref object) { return object; }

}  // namespace korvane::python
