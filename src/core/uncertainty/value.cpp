// UncertaintyValue: copies, the per-representation read-outs, powers and functions.
#include "core/uncertainty/value.hpp"

#include <utility>

#include "core/fault.hpp"

namespace korvane {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

UncertaintyValue::Variant copy_of(const UncertaintyValue::Variant& value) {
  return std::visit(Overloaded{[](const BackendBox& object) -> UncertaintyValue::Variant { return object->clone_box(); },
                               [](const auto& payload) -> UncertaintyValue::Variant { return payload; }},
                    value);
}

}  // namespace

UncertaintyValue::UncertaintyValue(BackendBox object) : value_(std::move(object)) {
  if (std::get<BackendBox>(value_) == nullptr) throw InternalFault("an uncertainty value without a backend object");
}

UncertaintyValue::UncertaintyValue(const UncertaintyValue& other) : value_(copy_of(other.value_)) {}

UncertaintyValue& UncertaintyValue::operator=(const UncertaintyValue& other) {
  if (this != &other) value_ = copy_of(other.value_);
  return *this;
}

const UncertaintyBackend& UncertaintyValue::backend() const {
  return std::visit(Overloaded{[](const BackendBox& object) -> const UncertaintyBackend& { return *object; },
                               [](const auto& payload) -> const UncertaintyBackend& { return payload; }},
                    value_);
}

Lineage UncertaintyValue::lineage() const {
  if (const auto* gaussian = std::get_if<GaussianBackend>(&value_)) return gaussian->lineage();
  if (const auto* unscented = std::get_if<UnscentedBackend>(&value_)) return unscented->lineage();
  return Lineage::from_std_dev(std_dev());
}

Result<UncertaintyValue> UncertaintyValue::propagate_pow(double exponent) const {
  return std::visit(
      Overloaded{[&](const GaussianBackend& x) -> Result<UncertaintyValue> { return x.powered(exponent); },
                 [&](const MomentsBackend& x) -> Result<UncertaintyValue> { return x.powered(exponent); },
                 [&](const MonteCarloBackend& x) -> Result<UncertaintyValue> { return x.powered(exponent); },
                 [&](const UnscentedBackend& x) -> Result<UncertaintyValue> { return x.powered(exponent); },
                 [&](const BackendBox& x) -> Result<UncertaintyValue> {
                   KORVANE_TRY(BackendBox result, x->propagate_pow(exponent));
                   return UncertaintyValue(std::move(result));
                 }},
      value_);
}

Result<UncertaintyValue> UncertaintyValue::propagate_function(std::string_view function) const {
  return std::visit(
      Overloaded{[&](const GaussianBackend& x) -> Result<UncertaintyValue> { return x.applied(function); },
                 [&](const MomentsBackend& x) -> Result<UncertaintyValue> {
                   KORVANE_TRY(MomentsBackend result, x.applied(function));
                   return UncertaintyValue(std::move(result));
                 },
                 [&](const MonteCarloBackend& x) -> Result<UncertaintyValue> { return x.applied(function); },
                 [&](const UnscentedBackend& x) -> Result<UncertaintyValue> { return x.applied(function); },
                 [&](const BackendBox& x) -> Result<UncertaintyValue> {
                   KORVANE_TRY(BackendBox result, x->propagate_function(function));
                   return UncertaintyValue(std::move(result));
                 }},
      value_);
}

}  // namespace korvane
