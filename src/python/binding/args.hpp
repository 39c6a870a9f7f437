// Argument extraction: the named-parameter description of a function and the
// collection of positional and keyword arguments into one slot per parameter, with
// the TypeErrors of a wrong call.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "python/binding/convert.hpp"

namespace korvane::python {

// A string literal usable as a template argument.
template <std::size_t N>
struct FixedString {
  char data[N]{};
  constexpr FixedString(const char (&text)[N]) { std::copy_n(text, N, data); }  // NOLINT: implicit
  constexpr std::string_view view() const { return {data, N - 1}; }
  // The part after the last dot ("DimVector.from_pairs" -> "from_pairs").
  constexpr const char* last_part() const {
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < N; ++i)
      if (data[i] == '.') start = i + 1;
    return data + start;
  }
};

// A parameter as a row writes it: "name", or "name=default" with the default as Python
// shows it ("scale=1.0", "kind=\"delta\""). Extraction uses the name; the text signature
// both.
// (The search is a plain loop: g++ 12 refuses string_view::find on template arguments
// in constant evaluation.)
constexpr std::size_t default_sign(std::string_view param) {
  std::size_t at = 0;
  while (at < param.size() && param[at] != '=') ++at;
  return at;
}
constexpr std::string_view param_name(std::string_view param) { return param.substr(0, default_sign(param)); }
constexpr std::string_view param_default(std::string_view param) {
  const std::size_t at = default_sign(param);
  return at == param.size() ? std::string_view() : param.substr(at + 1);
}

// What extraction knows of one function: the name its messages show ("from_pairs" or
// "DimVector.from_pairs") and its parameters, all positional-or-keyword, the first
// `required` of them without a default.
struct ArgSpec {
  std::string_view function;
  std::span<const std::string_view> params;
  std::size_t required;
};

// Places each argument in its parameter's slot (null when omitted). Raises TypeError
// for a missing, surplus, unknown or duplicated argument.
bool collect_fastcall(const ArgSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                      PyObject** slots);
bool collect_tuple_and_dict(const ArgSpec& spec, PyObject* args, PyObject* kwargs, PyObject** slots);

// Rewrites a pending TypeError raised while taking parameter `name` into
// "argument '{name}': {message}". Other exceptions stay as they are.
void name_argument_error(std::string_view name);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// A parameter that may be omitted (empty then). Unlike std::optional, None is not
// special: it is converted like any other argument.
template <class T>
struct Omittable {
  using value_type = T;
  std::optional<T> value;
};
template <class T>
struct IsOmittable : std::false_type {};
template <class T>
struct IsOmittable<Omittable<T>> : std::true_type {};

// Converts one collected argument to the parameter's type. A std::optional parameter
// is empty when the argument was omitted or None.
template <class T>
bool convert_argument(PyObject* object, std::string_view name, T& out) {
  if constexpr (IsOmittable<T>::value) {
    out.value.reset();
    if (object == nullptr) return true;
    typename T::value_type value{};
    if (!convert_argument(object, name, value)) return false;
    out.value = std::move(value);
    return true;
  } else if constexpr (IsOptional<T>::value) {
    if (object == nullptr || object == Py_None) {
      out.reset();
      return true;
    }
    typename T::value_type value{};
    if (!convert_argument(object, name, value)) return false;
    out = std::move(value);
    return true;
  } else {
    if (from_py(object, out)) return true;
    name_argument_error(name);
    return false;
  }
}

// Counts the leading parameters that are neither std::optional nor Omittable.
template <class... Ts>
constexpr std::size_t required_count() {
  constexpr bool optional[] = {(IsOptional<std::decay_t<Ts>>::value || IsOmittable<std::decay_t<Ts>>::value)...,
                               false};
  std::size_t count = 0;
  while (count < sizeof...(Ts) && !optional[count]) ++count;
  return count;
}

}  // namespace korvane::python
