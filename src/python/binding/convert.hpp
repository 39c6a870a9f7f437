// Conversions between Python objects and plain C++ values. `from_py` converts or sets a
// Python exception and returns false; `to_py` returns a new reference or an empty Ref.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "python/binding/ref.hpp"

namespace korvane::python {

// Borrowed views of arguments that are checked for their kind but not converted.
struct AnyObject { PyObject* object = nullptr; };
struct DictArg { PyObject* object = nullptr; };      // a dict or a dict subclass
struct SequenceArg { PyObject* object = nullptr; };  // a sequence other than str
struct TupleArg { PyObject* object = nullptr; };     // a tuple or a tuple subclass

// A str that names a file or folder. A NUL byte would silently cut the name short at the
// operating system, so it is refused as open() refuses it: ValueError "embedded null byte".
struct PathArg { std::string text; };

// The binding layer's conversion-failure text: "'{type}' object cannot be converted to '{target}'".
Ref raise_cannot_convert(PyObject* object, std::string_view target);

// The name of an object's type, as error messages show it.
std::string type_name(PyObject* object);

// The one reader of Python strings. The UTF-8 text of a str (the caller has checked
// that it is one), valid while the str lives; nullopt with the exception pending when
// the str holds lone surrogates, which UTF-8 cannot carry.
std::optional<std::string_view> utf8_view(PyObject* text);

// `utf8_view`, or an empty view (data() null) with the exception pending.
std::string_view str_view(PyObject* text);

// The text of a str for a message: as `utf8_view`, with lone surrogates written as
// \udXXXX escapes instead of failing. nullopt, with the exception pending, only when
// even that fails (memory).
std::optional<std::string> message_text(PyObject* text);

bool from_py(PyObject* object, std::string& out);    // str only
bool from_py(PyObject* object, double& out);         // anything float() accepts
bool from_py(PyObject* object, std::int64_t& out);   // an int within 64 bits
bool from_py(PyObject* object, std::int32_t& out);   // an int within 32 bits
bool from_py(PyObject* object, std::uint32_t& out);  // an int from 0 to 4294967295
bool from_py(PyObject* object, std::uint64_t& out);  // an int or index object within 0 .. 2^64 - 1
bool from_py(PyObject* object, bool& out);           // bool, or a NumPy bool
bool from_py(PyObject* object, AnyObject& out);
bool from_py(PyObject* object, DictArg& out);
bool from_py(PyObject* object, SequenceArg& out);
bool from_py(PyObject* object, TupleArg& out);
bool from_py(PyObject* object, PathArg& out);

// A list or other sequence of convertible items, read with the iteration protocol (the
// length it reports only sizes the buffer); a str is refused.
template <class T>
bool from_py(PyObject* object, std::vector<T>& out);

// A tuple of exactly two convertible items (the errors of the tuple converter below).
template <class A, class B>
bool from_py(PyObject* object, std::pair<A, B>& out);

// A tuple of exactly sizeof...(Ts) convertible items: another object is the TypeError
// "... cannot be converted to 'PyTuple'", another length the ValueError "expected tuple
// of length {}, but got tuple of length {}". Nothing is stored unless every item converts.
template <class... Ts>
bool from_py(PyObject* object, std::tuple<Ts...>& out);

Ref to_py(std::string_view text);
Ref to_py(const std::string& text);
Ref to_py(const char* text);
Ref to_py(double value);
Ref to_py(std::int64_t value);
Ref to_py(std::uint64_t value);
Ref to_py(int value);
Ref to_py(std::uint32_t value);
Ref to_py(bool value);
Ref to_py(Ref object);
template <class T>
Ref to_py(const std::vector<T>& items);
template <class A, class B>
Ref to_py(const std::pair<A, B>& pair);

// Builds a dict from (key, value) pairs in order.
template <class K, class V>
Ref dict_of(const std::vector<std::pair<K, V>>& pairs);

// --- implementation of the templates ---

namespace detail {
// Checks that `object` is a sequence and not a str; a TypeError is set when not.
bool check_sequence(PyObject* object);
// Checks that `object` is a sequence and not a str, and returns its length (or -1).
Py_ssize_t sequence_length(PyObject* object);
// The number of items a sequence reports, only to size a buffer: 0 when it reports
// none (that failure is dropped), and at most kMaxLengthHint.
inline constexpr std::size_t kMaxLengthHint = std::size_t{1} << 16;
std::size_t length_hint(PyObject* object);
// Checks that `object` is a tuple of `length` items.
bool check_tuple(PyObject* object, std::size_t length);
}  // namespace detail

template <class T>
bool from_py(PyObject* object, std::vector<T>& out) {
  if (!detail::check_sequence(object)) return false;
  std::vector<T> items;
  items.reserve(detail::length_hint(object));
  Ref iterator = Ref::steal(PyObject_GetIter(object));
  if (!iterator) return false;
  while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
    T value{};
    if (!from_py(item.get(), value)) return false;
    items.push_back(std::move(value));
  }
  if (PyErr_Occurred()) return false;
  out = std::move(items);
  return true;
}

template <class A, class B>
bool from_py(PyObject* object, std::pair<A, B>& out) {
  return detail::check_tuple(object, 2) && from_py(PyTuple_GetItem(object, 0), out.first) &&
         from_py(PyTuple_GetItem(object, 1), out.second);
}

template <class A, class B>
Ref to_py(const std::pair<A, B>& pair) {
  Ref first = to_py(pair.first);
  Ref second = to_py(pair.second);
  if (!first || !second) return error_set();
  return Ref::steal(PyTuple_Pack(2, first.get(), second.get()));
}

template <class... Ts>
bool from_py(PyObject* object, std::tuple<Ts...>& out) {
  if (!detail::check_tuple(object, sizeof...(Ts))) return false;
  std::tuple<Ts...> items{};
  const bool converted = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (from_py(PyTuple_GetItem(object, static_cast<Py_ssize_t>(I)), std::get<I>(items)) && ...);
  }(std::index_sequence_for<Ts...>{});
  if (!converted) return false;
  out = std::move(items);
  return true;
}

template <class T>
Ref to_py(const std::vector<T>& items) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return list;
  for (std::size_t i = 0; i < items.size(); ++i) {
    Ref item = to_py(items[i]);
    if (!item) return item;
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

template <class K, class V>
Ref dict_of(const std::vector<std::pair<K, V>>& pairs) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return dict;
  for (const auto& [key, value] : pairs) {
    Ref key_object = to_py(key);
    Ref value_object = to_py(value);
    if (!key_object || !value_object) return error_set();
    if (PyDict_SetItem(dict.get(), key_object.get(), value_object.get()) < 0) return error_set();
  }
  return dict;
}

}  // namespace korvane::python
