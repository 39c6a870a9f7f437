// The Python class Lineage: a value's first-order dependency on independent sources,
// with the chain-rule combination, the text form, hashing and pickling.
#include <fmt/format.h>

#include <cstring>

#include "core/text/number_text.hpp"
#include "core/uncertainty/lineage.hpp"
#include "python/binding/entry.hpp"

namespace korvane::python {

// The specialization is declared before its definition further down, because an explicit
// specialization has to be declared before anything in this file uses it.
template <>
ClassDef& class_def<Lineage>();

namespace {

using Pairs = std::vector<std::pair<std::uint32_t, double>>;

// Builds the Lineage in the type object handed in by `tp_new`, from a spread and an optional
// source id passed straight to `Lineage::from_std_dev`.
Ref construct(PyTypeObject* type, double std_dev, const std::optional<std::uint32_t>& source_id) {
  return wrap_as<Lineage>(type, Lineage::from_std_dev(std_dev, source_id));
}

Ref exact() { return wrap(Lineage::exact()); }

// The pairs are copied into LineageTerm values in the order given; how repeated or unsorted ids
// are treated is left to `Lineage::from_terms`.
Ref from_terms(const Pairs& terms) {
  std::vector<LineageTerm> pairs;
  pairs.reserve(terms.size());
  for (const auto& [id, coefficient] : terms) pairs.push_back({id, coefficient});
  return wrap(Lineage::from_terms(pairs));
}

Ref fresh_id() { return to_py(Lineage::fresh_id()); }

Ref combine(const Borrowed<Lineage>& a, double ja, const Borrowed<Lineage>& b, double jb) {
  return wrap(Lineage::combine(*a, ja, *b, jb));
}

Ref scale(const Lineage& self, double jacobian) { return wrap(self.scale(jacobian)); }

Ref rescaled_to(const Lineage& self, double target) { return wrap(self.rescaled_to(target)); }

// The pair order follows `terms()`, so `terms` and `__reduce__` produce the same sequence.
Pairs pairs_of(const Lineage& self) {
  Pairs pairs;
  pairs.reserve(self.size());
  for (const LineageTerm& term : self.terms()) pairs.emplace_back(term.id, term.coefficient);
  return pairs;
}

Ref terms(const Lineage& self) { return to_py(pairs_of(self)); }

Ref std_dev(const Lineage& self) { return to_py(self.std_dev()); }

Ref is_exact(const Lineage& self) { return to_py(self.is_exact()); }

// (Lineage.from_terms, (terms,)): unpickling rebuilds the terms and raises NEXT_ID past
// their ids.
Ref reduce(const Lineage& self) {
  // `from_terms` is fetched from the class object so that pickle, when loading, calls that static
  // method with the terms list.
  PyObject* cls = reinterpret_cast<PyObject*>(type_object<Lineage>());
  if (cls == nullptr) return error_set();
  Ref rebuild = Ref::steal(PyObject_GetAttrString(cls, "from_terms"));
  Ref list = terms(self);
  // Both results are checked only after both calls, and any Ref that did succeed drops its
  // reference on return.
  if (!rebuild || !list) return error_set();
  Ref args = Ref::steal(PyTuple_Pack(1, list.get()));
  // The null Ref is returned as the failure, with the error that `PyTuple_Pack` set.
  if (!args) return args;
  return Ref::steal(PyTuple_Pack(2, rebuild.get(), args.get()));
}

std::size_t length(const Lineage& self) { return self.size(); }

// FNV-1a over each term's id (4 bytes) and coefficient bits (8 bytes), little-endian,
// from a start state of its own; -1 becomes -2.
Py_hash_t hash(const Lineage& self) {
  constexpr std::uint64_t kStart = 0x14650fb0739d0383ULL;
  constexpr std::uint64_t kPrime = 0x100000001b3ULL;
  std::uint64_t state = kStart;
  // Feeds the low `bytes` bytes of `bits`, lowest first, XOR then multiply per byte, so the byte
  // order does not depend on the platform.
  const auto feed = [&state](std::uint64_t bits, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      state ^= (bits >> (8 * i)) & 0xFF;
      state *= kPrime;
    }
  };
  for (const LineageTerm& term : self.terms()) {
    std::uint64_t coefficient_bits = 0;
    // The coefficient's bit pattern is hashed, not its value, so 0.0 and -0.0 give different
    // hashes.
    std::memcpy(&coefficient_bits, &term.coefficient, sizeof coefficient_bits);
    // Ids are 32-bit, so 4 bytes cover them, while a double takes 8.
    feed(term.id, 4);
    feed(coefficient_bits, 8);
  }
  const auto result = static_cast<Py_hash_t>(state);
  // CPython reserves -1 from a hash slot to signal an error.
  return result == -1 ? -2 : result;
}

// "Lineage(std_dev=0.5, terms=[(7, -0.5)])": the spread in the plain number form, the
// coefficients in the float literal form.
Ref repr(const Lineage& self) {
  std::string items;
  for (const LineageTerm& term : self.terms()) {
    if (!items.empty()) items += ", ";
    // For id 7 and coefficient -0.5 this appends "(7, -0.5)", with ", " before every item but the
    // first.
    items += fmt::format("({}, {})", term.id, text::float_literal_text(term.coefficient));
  }
  return to_py(fmt::format("Lineage(std_dev={}, terms=[{}])", text::plain_number_text(self.std_dev()), items));
}

using Construct = Constructor<"Lineage", construct, "std_dev", "source_id">;

PyMethodDef methods[] = {
    static_method_row<"Lineage.exact", exact,
                      "A value with no uncertainty. It is not a source, so two exact constants never\n"
                      "cancel against each other.">(),
    static_method_row<"Lineage.from_terms", from_terms,
                      "Rebuilds from `(source_id, coefficient)` pairs as produced by `terms()`.", "terms">(),
    static_method_row<"Lineage.fresh_id", fresh_id, "Mints a source id that no other lineage will reuse.">(),
    static_method_row<"Lineage.combine", combine,
                      "Merges two lineages under the chain rule: `c_new(id) = ja*a(id) + jb*b(id)`.", "a", "ja",
                      "b", "jb">(),
    method_row<"Lineage.scale", scale,
               "Applies a single partial derivative, as for a one-argument function.", "jacobian">(),
    method_row<"Lineage.rescaled_to", rescaled_to,
               "Keeps the dependency shape but resizes it to report `target` as its sigma.", "target">(),
    method_row<"Lineage.terms", terms, "The `(source_id, coefficient)` pairs, sorted by id.">(),
    method_row<"Lineage.__reduce__", reduce, "">(),
    kEndOfMethods,
};

PyGetSetDef getset[] = {
    getter_row<"std_dev", std_dev>(),
    getter_row<"is_exact", is_exact>(),
    kEndOfGetSet,
};

// `str()` and `repr()` give the same text, and `len()` reports the term count through both the
// mapping and the sequence protocols.
const PyType_Slot slots[] = {
    slot(Py_tp_new, &Construct::entry),
    slot(Py_tp_repr, &unary_slot<repr>),
    slot(Py_tp_str, &unary_slot<repr>),
    slot(Py_tp_hash, &hash_slot<hash>),
    slot(Py_tp_richcompare, &richcompare_slot<equality_only<Lineage>>),
    slot(Py_mp_length, &length_slot<length>),
    slot(Py_sq_length, &length_slot<length>),
    kEndOfSlots,
};

}  // namespace

template <>
ClassDef& class_def<Lineage>() {
  // The static local is built once, on the first call, and every later call returns that same
  // definition.
  static ClassDef def = make_class_def<Lineage>(
      {.name = "Lineage", .doc = Construct::doc<"">(), .methods = methods, .getset = getset, .slots = slots});
  return def;
}

ClassDef& lineage_class() { return class_def<Lineage>(); }

}  // namespace korvane::python
