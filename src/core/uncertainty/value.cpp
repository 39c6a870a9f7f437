// UncertaintyValue: copies, the per-representation read-outs, powers, functions and
// changes of unit.
#include "core/uncertainty/value.hpp"

#include <utility>

#include "core/fault.hpp"
#include "core/overloaded.hpp"

namespace korvane {

namespace {

// Each payload is copied by value; a Dynamic value gets a new object from clone_box, so two values
// never share one backend object.
UncertaintyValue::Variant copy_of(const UncertaintyValue::Variant& value) {
  return std::visit(Overloaded{[](const BackendBox& object) -> UncertaintyValue::Variant { return object->clone_box(); },
                               [](const auto& payload) -> UncertaintyValue::Variant { return payload; }},
                    value);
}

// A result as a value: a payload or a backend object, possibly behind a Result.
template <class T>
Result<UncertaintyValue> lifted(T result) {
  // A bare payload or object, which cannot fail, is wrapped directly.
  return UncertaintyValue(std::move(result));
}
template <class T>
Result<UncertaintyValue> lifted(Result<T> result) {
  // A failed Result passes its error through unchanged.
  if (!result) return std::unexpected(std::move(result).error());
  return UncertaintyValue(std::move(*result));
}

// A one-operand operation that every representation does by its own rule (`own` on the
// payload), a backend object by its interface operation (`object`, result as Dynamic).
template <class Own, class Object>
Result<UncertaintyValue> by_own_rule(const UncertaintyValue::Variant& value, Own own, Object object) {
  // A Dynamic value reports its result through the object's interface, wrapped as a Dynamic value;
  // every other representation keeps its own kind through its own rule.
  return std::visit(Overloaded{[&](const BackendBox& x) { return lifted(object(*x)); },
                               [&](const auto& x) { return lifted(own(x)); }},
                    value);
}

}  // namespace

Result<BackendBox> UncertaintyBackend::in_scaled_unit(double factor) const {
  // The factor arrives as an exact Gaussian with no sources. An unscented receiver, for example,
  // then yields a spread of |factor|·σ: 2 ± 0.1 with factor 1000 gives 2000 ± 100.
  return propagate_mul(GaussianBackend(Lineage::exact(), factor));
}

UncertaintyValue::UncertaintyValue(BackendBox object) : value_(std::move(object)) {
  // A Dynamic value must always hold an object; backend() and the operations dereference it
  // without a check.
  if (std::get<BackendBox>(value_) == nullptr) throw InternalFault("an uncertainty value without a backend object");
}

UncertaintyValue::UncertaintyValue(const UncertaintyValue& other) : value_(copy_of(other.value_)) {}

UncertaintyValue& UncertaintyValue::operator=(const UncertaintyValue& other) {
  // Skips the needless deep copy when a value is assigned to itself.
  if (this != &other) value_ = copy_of(other.value_);
  return *this;
}

const UncertaintyBackend& UncertaintyValue::backend() const {
  // Each non-Dynamic payload derives from UncertaintyBackend, so it is returned as the interface
  // itself.
  return std::visit(Overloaded{[](const BackendBox& object) -> const UncertaintyBackend& { return *object; },
                               [](const auto& payload) -> const UncertaintyBackend& { return payload; }},
                    value_);
}

Lineage UncertaintyValue::lineage() const {
  if (const auto* gaussian = std::get_if<GaussianBackend>(&value_)) return gaussian->lineage();
  if (const auto* unscented = std::get_if<UnscentedBackend>(&value_)) return unscented->lineage();
  // A fresh source is drawn on every call, so two calls on the same moments value give lineages
  // that are not correlated.
  return Lineage::from_std_dev(std_dev());
}

Result<UncertaintyValue> UncertaintyValue::propagate_pow(double exponent) const {
  return by_own_rule(
      value_, [exponent](const auto& x) { return x.powered(exponent); },
      [exponent](const UncertaintyBackend& x) { return x.propagate_pow(exponent); });
}

Result<UncertaintyValue> UncertaintyValue::propagate_function(std::string_view function) const {
  return by_own_rule(
      value_, [function](const auto& x) { return x.applied(function); },
      [function](const UncertaintyBackend& x) { return x.propagate_function(function); });
}

Result<UncertaintyValue> UncertaintyValue::in_scaled_unit(double factor) const {
  // Only a Dynamic value uses its object's in_scaled_unit; every other value goes through
  // propagate, which picks the model that multiplies by the exact factor.
  if (const auto* object = std::get_if<BackendBox>(&value_)) return lifted((*object)->in_scaled_unit(factor));
  return propagate_mul(exact(factor));
}

}  // namespace korvane
