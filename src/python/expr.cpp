// The Python class Expr: symbolic expression trees built bottom-up by static builders
// and operators, then simplified, factored, differentiated, integrated or asked for
// their unit. Every result is a new Expr; none is over the engine's limits.
#include <cstdint>
#include <optional>
#include <string>

#include "python/binding/entry.hpp"
#include "python/binding/operators.hpp"
#include "python/rational_unit.hpp"
#include "python/unit_cache.hpp"
#include "script/symbolic/expr.hpp"
#include "script/symbolic/factor.hpp"
#include "script/symbolic/limits.hpp"
#include "script/symbolic/simplify.hpp"

namespace korvane::python {
namespace {

using symbolic::Node;
using symbolic::NodeKind;
using symbolic::expr::Expr;

// A new Expr of `node`, or ValueError with the limit's text when the tree is past the
// engine's depth or size limit (every later walk of it would be refused or too deep).
Ref wrap_node(Node node) {
  if (const auto within = symbolic::check_limits(node); !within) return raise(PyExc_ValueError, within.error());
  return wrap(Expr{std::move(node)});
}

Ref wrap_result(const Result<Expr>& result) {
  if (!result) return raise(PyExc_ValueError, result.error());
  return wrap_node(result->node);
}

// --- builders ------------------------------------------------------------------

Ref number(const double& v) { return wrap_node(Node::number(v)); }
Ref symbol(const std::string& s) { return wrap_node(Node::symbol(s)); }
Ref quantity(const std::string& name, const Borrowed<RationalUnit>& unit) {
  return wrap_node(Node::quantity(name, *unit));
}

template <NodeKind Kind>
Ref function_of(const Borrowed<Expr>& e) {
  return wrap_node(Node::function(Kind, e->node));
}

// --- methods -------------------------------------------------------------------

// The receiver itself when simplifying leaves its tree as it is: an Expr never changes,
// so no second object is needed.
Ref simplify(const Borrowed<Expr>& self) {
  Node simplified = self->node.simplify();
  if (simplified.same_node(self->node)) return Ref::borrow(self.object);
  return wrap_node(std::move(simplified));
}
Ref factor(const Expr& self) { return wrap_node(self.node.factor()); }

// The order of a derivative: an int from 0 to 2^64 - 1. A negative or larger int is
// refused like any other argument that does not convert, with the TypeError naming
// the parameter, not the interpreter's OverflowError.
struct Order {
  std::uint64_t value = 1;
};

bool from_py(PyObject* object, Order& out) {
  if (python::from_py(object, out.value)) return true;
  if (PyErr_ExceptionMatches(PyExc_OverflowError)) raise(PyExc_TypeError, pending_error_message());
  return false;
}

Ref diff(const Expr& self, const std::string& var, const Omittable<Order>& n) {
  return wrap_result(self.diff(var, n.value.value_or(Order{}).value));
}

Ref integrate(const Expr& self, const std::string& var) { return wrap_result(self.integrate(var)); }

Ref unit(const Expr& self) {
  const Result<std::optional<RationalUnit>> inferred = self.node.infer_unit();
  if (!inferred) return raise(PyExc_ValueError, inferred.error());
  if (!*inferred) return none();
  return get_cached_unit(std::move(**inferred));
}

// --- operators and special methods ---------------------------------------------

// a + b and a - b refuse operands whose known units differ: ValueError, set here.
bool units_add_up(const Expr& a, const Expr& b) {
  const auto compatible = symbolic::check_add_compat(a.node, b.node);
  if (!compatible) raise(PyExc_ValueError, compatible.error());
  return compatible.has_value();
}

Ref sum(const Expr& a, const Expr& b) {
  if (!units_add_up(a, b)) return error_set();
  return wrap_node(Node::add(symbolic::flatten_add({a.node, b.node})));
}

Ref difference(const Expr& a, const Expr& b) {
  if (!units_add_up(a, b)) return error_set();
  return wrap_node(Node::sub(a.node, b.node));
}

Ref product(const Expr& a, const Expr& b) { return wrap_node(Node::mul(symbolic::flatten_mul({a.node, b.node}))); }
Ref quotient(const Expr& a, const Expr& b) { return wrap_node(Node::div(a.node, b.node)); }
Ref power(const Expr& a, const Expr& b) { return wrap_node(Node::pow(a.node, b.node)); }

Ref repr(const Expr& self) { return to_py(self.debug()); }

// The digest read as a signed integer; -1 (the failure value of the slot) becomes -2.
Py_hash_t hash(const Expr& self) {
  const auto digest = static_cast<Py_hash_t>(self.digest());
  return digest == -1 ? -2 : digest;
}

PyMethodDef methods[] = {
    static_method_row<"Expr.number", number, "", "v">(),
    static_method_row<"Expr.symbol", symbol, "", "s">(),
    static_method_row<"Expr.quantity", quantity, "", "name", "unit">(),
    static_method_row<"Expr.sin", function_of<NodeKind::Sin>, "", "e">(),
    static_method_row<"Expr.cos", function_of<NodeKind::Cos>, "", "e">(),
    static_method_row<"Expr.ln", function_of<NodeKind::Ln>, "", "e">(),
    static_method_row<"Expr.exp", function_of<NodeKind::Exp>, "", "e">(),
    method_row<"Expr.simplify", simplify, "">(),
    method_row<"Expr.factor", factor, "">(),
    method_row<"Expr.diff", diff, "", "var", "n=1">(),
    method_row<"Expr.integrate", integrate, "", "var">(),
    method_row<"Expr.unit", unit, "">(),
    kEndOfMethods,
};

const PyType_Slot slots[] = {
    slot(Py_tp_repr, &unary_slot<repr>),
    slot(Py_tp_str, &unary_slot<repr>),
    slot(Py_tp_hash, &hash_slot<hash>),
    slot(Py_tp_richcompare, &richcompare_slot<equality_only<Expr>>),
    slot(Py_nb_add, &binary_operator<Expr, sum>),
    slot(Py_nb_subtract, &binary_operator<Expr, difference>),
    slot(Py_nb_multiply, &binary_operator<Expr, product>),
    slot(Py_nb_true_divide, &binary_operator<Expr, quotient>),
    slot(Py_nb_power, &power_ignoring_modulus<Expr, power>),
    kEndOfSlots,
};

}  // namespace

template <>
ClassDef& class_def<Expr>() {
  static ClassDef def = make_class_def<Expr>(
      {.name = "Expr",
       .doc = "Native symbolic-math syntax-tree wrapper, exposed as `korvane._core.Expr`.",
       .methods = methods,
       .slots = slots});
  return def;
}

ClassDef& expr_class() { return class_def<Expr>(); }

}  // namespace korvane::python
