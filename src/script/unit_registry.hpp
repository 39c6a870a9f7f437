// The script language's unit registry, REGISTRY: built from configuration on first use,
// then kept unchanged for the life of the process. Quantity literals and the names the
// interpreter looks up as units are checked against it.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

#include "core/units/registry.hpp"

namespace korvane::script {

namespace detail {
// REGISTRY: empty until the first build stores the registry, never changed after.
extern std::atomic<const UnitRegistry*> REGISTRY;
const UnitRegistry& build_unit_registry();
}  // namespace detail

// The process-wide registry, built on the first call by build_registry_from_conf (its
// constants dropped). Concurrent first callers wait for that one build; later calls
// read it with one load and no lock. A build that ends in a fault leaves it unbuilt,
// and the next call builds again.
inline const UnitRegistry& unit_registry() {
  if (const UnitRegistry* built = detail::REGISTRY.load(std::memory_order_acquire)) return *built;
  return detail::build_unit_registry();
}

namespace testing {
// How many builds have completed in this process.
std::size_t unit_registry_builds();
// Forgets the built registry (it stays allocated for readers that still hold it) and
// builds the next one with `builder`, or with the configuration when it is empty.
void reset_unit_registry(std::function<UnitRegistry()> builder = {});
}  // namespace testing

}  // namespace korvane::script
