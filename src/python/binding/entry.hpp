// Entry points generated from plain C++ functions: every method, function and slot of
// the module goes through one of these wrappers, which take the instance's borrow,
// extract and convert the arguments and run the body under the guard. The rows they
// produce (PyMethodDef, PyGetSetDef, PyType_Slot) make up a class's tables.
//
// A function body takes its converted parameters and returns a Ref:
//   Ref from_pairs(const SequenceArg& pairs);
// A method body takes the instance's native value first: `const T&` reads under a
// shared borrow, `T&` modifies under the exclusive borrow, `const Borrowed<T>&` reads
// under a shared borrow and keeps the object too, `PyObject*` is the raw self.
// A row names the function, its docstring and its parameters, a default written after
// "=" for each parameter that may be omitted; the text signature is made from them:
//   method_row<"UnitDefinition.to_base", to_base, "", "value">()
//   using Construct = Constructor<"UnitDefinition", construct, "symbol", ..., "scale=1.0">;
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "python/binding/args.hpp"
#include "python/binding/class_def.hpp"

namespace korvane::python {

template <class... Ts>
struct TypeList {};

template <class F>
struct FnTraits;
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
  using Params = TypeList<A...>;
};
template <class R, class... A>
struct FnTraits<R (*)(A...) noexcept> : FnTraits<R (*)(A...)> {};

template <class List>
struct SplitSelf;
template <class S, class... Rest>
struct SplitSelf<TypeList<S, Rest...>> {
  using Self = S;
  using Params = TypeList<Rest...>;
};

// Runs `body(self value)` with the borrow that the self parameter's type asks for.
template <class SelfParam>
struct SelfAccess;
template <class T>
struct SelfAccess<const T&> {
  template <class Body>
  static Ref with(PyObject* self, Body&& body) {
    auto* instance = instance_of<T>(self);
    SharedBorrow borrow;
    if (!borrow.take(instance->borrow)) return error_set();
    return body(static_cast<const T&>(instance->value));
  }
};
template <class T>
struct SelfAccess<T&> {
  template <class Body>
  static Ref with(PyObject* self, Body&& body) {
    auto* instance = instance_of<T>(self);
    ExclusiveBorrow borrow;
    if (!borrow.take(instance->borrow)) return error_set();
    return body(instance->value);
  }
};
template <class T>
struct SelfAccess<const Borrowed<T>&> {
  template <class Body>
  static Ref with(PyObject* self, Body&& body) {
    Borrowed<T> borrowed;
    auto* instance = instance_of<T>(self);
    if (!borrowed.borrow.take(instance->borrow)) return error_set();
    borrowed.object = self;
    borrowed.value = &instance->value;
    return body(static_cast<const Borrowed<T>&>(borrowed));
  }
};
template <>
struct SelfAccess<PyObject*> {
  template <class Body>
  static Ref with(PyObject* self, Body&& body) {
    return body(self);
  }
};

// Argument extraction for one parameter list with its names.
template <FixedString Name, class ParamList, FixedString... Names>
struct Extractor;
template <FixedString Name, class... Ps, FixedString... Names>
struct Extractor<Name, TypeList<Ps...>, Names...> {
  static_assert(sizeof...(Ps) == sizeof...(Names), "give one name per parameter");
  static constexpr std::array<std::string_view, sizeof...(Names)> names{param_name(Names.view())...};
  static constexpr ArgSpec spec{Name.view(), names, required_count<Ps...>()};

  template <class Call>
  static Ref fastcall(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, Call&& call) {
    std::array<PyObject*, sizeof...(Ps) + 1> slots{};
    if (!collect_fastcall(spec, args, nargs, kwnames, slots.data())) return error_set();
    return convert_and_call(slots.data(), call, std::index_sequence_for<Ps...>{});
  }

  template <class Call>
  static Ref tuple_and_dict(PyObject* args, PyObject* kwargs, Call&& call) {
    std::array<PyObject*, sizeof...(Ps) + 1> slots{};
    if (!collect_tuple_and_dict(spec, args, kwargs, slots.data())) return error_set();
    return convert_and_call(slots.data(), call, std::index_sequence_for<Ps...>{});
  }

 private:
  template <class Call, std::size_t... I>
  static Ref convert_and_call(PyObject** slots, Call& call, std::index_sequence<I...>) {
    std::tuple<std::decay_t<Ps>...> values{};
    if (!(convert_argument(slots[I], names[I], std::get<I>(values)) && ...)) return error_set();
    return call(std::get<I>(values)...);
  }
};

// --- wrappers ------------------------------------------------------------------

template <FixedString Name, auto Fn, FixedString... Names>
PyObject* function_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  using E = Extractor<Name, typename FnTraits<decltype(Fn)>::Params, Names...>;
  return guarded_ref([&] { return E::fastcall(args, nargs, kwnames, [](auto&... a) { return Fn(a...); }); });
}

template <auto Fn>
PyObject* function_noargs_entry(PyObject*, PyObject*) noexcept {
  return guarded_ref([] { return Fn(); });
}

template <FixedString Name, auto Fn, FixedString... Names>
PyObject* method_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  using Split = SplitSelf<typename FnTraits<decltype(Fn)>::Params>;
  using E = Extractor<Name, typename Split::Params, Names...>;
  return guarded_ref([&] {
    return SelfAccess<typename Split::Self>::with(self, [&](auto&& value) {
      return E::fastcall(args, nargs, kwnames, [&](auto&... a) { return Fn(value, a...); });
    });
  });
}

template <auto Fn>
PyObject* method_noargs_entry(PyObject* self, PyObject*) noexcept {
  using Split = SplitSelf<typename FnTraits<decltype(Fn)>::Params>;
  return guarded_ref([&] { return SelfAccess<typename Split::Self>::with(self, [](auto&& value) { return Fn(value); }); });
}

template <auto Fn>
PyObject* getter_entry(PyObject* self, void*) noexcept {
  return method_noargs_entry<Fn>(self, nullptr);
}

// Attribute assignment: Fn(T& self, V v) stores v, converted beforehand from the new
// value (a TypeError names the argument `v`). Deleting the attribute is refused.
template <auto Fn>
int setter_entry(PyObject* self, PyObject* value, void*) noexcept {
  using Split = SplitSelf<typename FnTraits<decltype(Fn)>::Params>;
  return guarded(
      [&]() -> int {
        if (value == nullptr) {
          raise(PyExc_AttributeError, "can't delete attribute");
          return -1;
        }
        return []<class V>(TypeList<V>, PyObject* target, PyObject* new_value) {
          std::decay_t<V> converted{};
          if (!convert_argument(new_value, "v", converted)) return -1;
          Ref stored = SelfAccess<typename Split::Self>::with(target, [&](auto&& native) { return Fn(native, converted); });
          return stored ? 0 : -1;
        }(typename Split::Params{}, self, value);
      },
      -1);
}

// Constructor: Fn(PyTypeObject* type, params...) builds the instance of `type`.
template <FixedString Name, auto Fn, FixedString... Names>
PyObject* constructor_entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  using Split = SplitSelf<typename FnTraits<decltype(Fn)>::Params>;
  using E = Extractor<Name, typename Split::Params, Names...>;
  return guarded_ref([&] { return E::tuple_and_dict(args, kwargs, [&](auto&... a) { return Fn(type, a...); }); });
}

// A constructor that parses *args and **kwargs itself: Fn(type, args, kwargs).
template <auto Fn>
PyObject* raw_constructor_entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return guarded_ref([&] { return Fn(type, args, kwargs); });
}

// Slots that take the instance: repr, str, unary operators.
template <auto Fn>
PyObject* unary_slot(PyObject* self) noexcept {
  return method_noargs_entry<Fn>(self, nullptr);
}

// Runs Fn(self value) as an entry point and stores its plain result; false with an
// exception set when it fails.
template <auto Fn, class R>
bool value_of_self(PyObject* self, R& result) noexcept {
  using Split = SplitSelf<typename FnTraits<decltype(Fn)>::Params>;
  PyObject* ok = guarded_ref([&] {
    return SelfAccess<typename Split::Self>::with(self, [&](auto&& value) {
      result = Fn(value);
      return none();
    });
  });
  if (ok == nullptr) return false;
  Py_DECREF(ok);
  return true;
}

// __hash__: Fn(self value) returns the hash (never -1).
template <auto Fn>
Py_hash_t hash_slot(PyObject* self) noexcept {
  Py_hash_t result = -1;
  return value_of_self<Fn>(self, result) ? result : -1;
}

// __len__: Fn(self value) returns the length; one beyond the Python size type raises
// OverflowError without a message.
template <auto Fn>
Py_ssize_t length_slot(PyObject* self) noexcept {
  std::size_t length = 0;
  if (!value_of_self<Fn>(self, length)) return -1;
  if (length > static_cast<std::size_t>(PY_SSIZE_T_MAX)) {
    PyErr_SetNone(PyExc_OverflowError);
    return -1;
  }
  return static_cast<Py_ssize_t>(length);
}

// Raw slots that see both operands as Python objects, for operators that read them
// themselves; binding/operators.hpp makes the usual binary operators.
template <auto Fn>
PyObject* binary_slot(PyObject* left, PyObject* right) noexcept {
  return guarded_ref([&] { return Fn(left, right); });
}

template <auto Fn>
PyObject* ternary_slot(PyObject* left, PyObject* right, PyObject* modulus) noexcept {
  return guarded_ref([&] { return Fn(left, right, modulus); });
}

template <auto Fn>
PyObject* richcompare_slot(PyObject* self, PyObject* other, int op) noexcept {
  return guarded_ref([&] { return Fn(self, other, op); });
}

// Rich comparison for classes that only define equality: == compares the native values
// of two instances of the class (NotImplemented otherwise); != is the negation of the
// full Python == protocol; ordering returns NotImplemented.
template <class T>
Ref equality_only(PyObject* self, PyObject* other, int op) {
  switch (op) {
    case Py_EQ: {
      const int self_matches = instance_check<T>(self);
      const int other_matches = self_matches == 1 ? instance_check<T>(other) : self_matches;
      if (other_matches < 0) return error_set();
      if (other_matches == 0) return not_implemented();
      return to_py(instance_of<T>(self)->value == instance_of<T>(other)->value);
    }
    case Py_NE: {
      // The full == (not PyObject_RichCompareBool, which takes identity for equality):
      // a value unequal to itself, such as one holding NaN, is != itself.
      Ref equal = Ref::steal(PyObject_RichCompare(self, other, Py_EQ));
      if (!equal) return error_set();
      const int truth = PyObject_IsTrue(equal.get());
      if (truth < 0) return error_set();
      return to_py(truth == 0);
    }
    default:
      return not_implemented();
  }
}

// --- rows ----------------------------------------------------------------------

// Compile-time texts are written twice through one function: once to count their
// characters, once into storage of that size. (std::string cannot be used: clang
// refuses libstdc++ 12's string in constant evaluation.)
struct TextCounter {
  std::size_t size = 0;
  constexpr void append(std::string_view text) { size += text.size(); }
};
struct TextWriter {
  char* out;
  constexpr void append(std::string_view text) {
    for (const char c : text) *out++ = c;
  }
};

// The internal docstring "name(signature)\n--\n\ndoc", from which CPython derives
// __text_signature__ and __doc__. The signature is made from the parameter names that
// extraction uses, so the two cannot disagree: a parameter with a default shows it
// ("scale=1.0"), a std::optional one without shows "=None", and a method starts with
// "$self". Built at compile time.
template <class ParamList, FixedString... Names>
struct Signature;
template <class... Ps, FixedString... Names>
struct Signature<TypeList<Ps...>, Names...> {
  static_assert(sizeof...(Ps) == sizeof...(Names), "give one name per parameter");

  static constexpr bool check() {
    constexpr bool omittable[] = {IsOmittable<std::decay_t<Ps>>::value..., false};
    constexpr bool optional[] = {IsOptional<std::decay_t<Ps>>::value..., false};
    constexpr bool has_default[] = {!param_default(Names.view()).empty()..., false};
    for (std::size_t i = 0; i < sizeof...(Ps); ++i) {
      if (omittable[i] && !has_default[i]) return false;                 // an omittable parameter names its default
      if (!omittable[i] && !optional[i] && has_default[i]) return false;  // a required one has none
    }
    return true;
  }
  static_assert(check(), "write \"name=default\" for exactly the parameters that may be omitted");

  // "(a, b=1.0, c=None)", or "($self, a, ...)" for a method.
  template <class Out>
  static constexpr void write(Out& out, bool method) {
    constexpr bool optional[] = {IsOptional<std::decay_t<Ps>>::value..., false};
    constexpr std::string_view params[] = {Names.view()..., ""};
    out.append(method ? "($self" : "(");
    for (std::size_t i = 0; i < sizeof...(Ps); ++i) {
      if (method || i > 0) out.append(", ");
      out.append(params[i]);
      if (optional[i] && param_default(params[i]).empty()) out.append("=None");
    }
    out.append(")");
  }
};

// Compile-time text kept in static storage.
template <std::size_t Length>
struct DocText {
  char text[Length + 1]{};
};

template <class Make>
consteval auto make_doc_text() {
  constexpr std::size_t length = [] {
    TextCounter counter;
    Make::write(counter);
    return counter.size;
  }();
  DocText<length> doc;
  TextWriter writer{doc.text};
  Make::write(writer);
  return doc;
}

template <class Make>
inline constexpr auto kDocText = make_doc_text<Make>();

// name + signature + "\n--\n\n" + doc, for a function (Method false) or a method.
template <FixedString Name, class ParamList, bool Method, FixedString Doc, FixedString... Names>
struct InternalDoc {
  template <class Out>
  static constexpr void write(Out& out) {
    const std::string_view name = Name.view();
    std::size_t start = name.size();
    while (start > 0 && name[start - 1] != '.') --start;
    out.append(name.substr(start));
    Signature<ParamList, Names...>::write(out, Method);
    out.append("\n--\n\n");
    out.append(Doc.view());
  }
};

template <FixedString Name, class ParamList, bool Method, FixedString Doc, FixedString... Names>
constexpr const char* internal_doc() {
  return kDocText<InternalDoc<Name, ParamList, Method, Doc, Names...>>.text;
}

template <auto Fn>
constexpr std::size_t parameter_count() {
  return []<class... Ps>(TypeList<Ps...>) { return sizeof...(Ps); }(typename FnTraits<decltype(Fn)>::Params{});
}

template <auto Fn>
using ParamsOf = typename FnTraits<decltype(Fn)>::Params;
template <auto Fn>
using ParamsAfterSelf = typename SplitSelf<ParamsOf<Fn>>::Params;

// A module function. Name is the Python name; Names are its parameters ("name" or
// "name=default"), from which its text signature is made.
template <FixedString Name, auto Fn, FixedString Doc, FixedString... Names>
inline PyMethodDef function_row() {
  const char* doc = internal_doc<Name, ParamsOf<Fn>, false, Doc, Names...>();
  if constexpr (sizeof...(Names) == 0 && parameter_count<Fn>() == 0) {
    return {Name.last_part(), reinterpret_cast<PyCFunction>(&function_noargs_entry<Fn>), METH_NOARGS, doc};
  } else {
    return {Name.last_part(),
            reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&function_entry<Name, Fn, Names...>)),
            METH_FASTCALL | METH_KEYWORDS, doc};
  }
}

// A static method: Name is "Class.method".
template <FixedString Name, auto Fn, FixedString Doc, FixedString... Names>
inline PyMethodDef static_method_row() {
  PyMethodDef row = function_row<Name, Fn, Doc, Names...>();
  row.ml_flags |= METH_STATIC;
  return row;
}

// An instance method: Name is "Class.method"; Fn takes the native value first.
template <FixedString Name, auto Fn, FixedString Doc, FixedString... Names>
inline PyMethodDef method_row() {
  const char* doc = internal_doc<Name, ParamsAfterSelf<Fn>, true, Doc, Names...>();
  if constexpr (sizeof...(Names) == 0 && parameter_count<Fn>() == 1) {
    return {Name.last_part(), reinterpret_cast<PyCFunction>(&method_noargs_entry<Fn>), METH_NOARGS, doc};
  } else {
    return {Name.last_part(),
            reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&method_entry<Name, Fn, Names...>)),
            METH_FASTCALL | METH_KEYWORDS, doc};
  }
}

// A class's constructor: its Py_tp_new `entry` and the class docstring `doc<Doc>`, whose
// text signature is made from the same parameter names. Fn(type, params...) builds the
// instance of `type`.
template <FixedString Name, auto Fn, FixedString... Names>
struct Constructor {
  static PyObject* entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    return constructor_entry<Name, Fn, Names...>(type, args, kwargs);
  }
  template <FixedString Doc>
  static constexpr const char* doc() {
    return internal_doc<Name, ParamsAfterSelf<Fn>, false, Doc, Names...>();
  }
};

inline constexpr PyMethodDef kEndOfMethods{nullptr, nullptr, 0, nullptr};

// A read-only attribute.
template <FixedString Name, auto Fn>
inline PyGetSetDef getter_row(const char* doc = nullptr) {
  return {Name.last_part(), &getter_entry<Fn>, nullptr, doc, nullptr};
}

// A read-write attribute: Getter reads under a shared borrow, Setter stores under the
// exclusive one.
template <FixedString Name, auto Getter, auto Setter>
inline PyGetSetDef getset_row(const char* doc = nullptr) {
  return {Name.last_part(), &getter_entry<Getter>, &setter_entry<Setter>, doc, nullptr};
}

inline constexpr PyGetSetDef kEndOfGetSet{nullptr, nullptr, nullptr, nullptr, nullptr};

// A type slot from any function pointer.
template <class F>
PyType_Slot slot(int id, F* function) {
  return {id, reinterpret_cast<void*>(function)};
}

inline constexpr PyType_Slot kEndOfSlots{0, nullptr};

}  // namespace korvane::python
