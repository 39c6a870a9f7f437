// REGISTRY: a cell read with one acquire load; the first callers serialise on a mutex,
// and a build that throws leaves the cell empty for the next caller. (std::call_once
// would do, but waiting callers can hang when the active call throws.)
#include "script/unit_registry.hpp"

#include <pthread.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "core/units/conf.hpp"

namespace korvane::script {
namespace detail {
std::atomic<const UnitRegistry*> REGISTRY{nullptr};  // never freed: readers keep references
}  // namespace detail

namespace {

using detail::REGISTRY;

std::mutex build_mutex;

// A child made by fork while another thread builds has no such thread: the build is lost
// with it, and the child starts with the mutex free. (Holding the mutex across fork
// instead would order it before configuration's own, which the build takes.)
const int build_mutex_freed_in_child =
    pthread_atfork(nullptr, nullptr, [] { new (&build_mutex) std::mutex(); });
std::atomic<std::size_t> builds{0};
std::function<UnitRegistry()> test_builder;  // guarded by build_mutex
std::vector<std::unique_ptr<const UnitRegistry>> retired;  // what test resets forgot; guarded too

}  // namespace

const UnitRegistry& detail::build_unit_registry() {
  const std::lock_guard lock(build_mutex);
  if (const UnitRegistry* built = REGISTRY.load(std::memory_order_acquire)) return *built;
  auto registry = std::make_unique<UnitRegistry>(test_builder ? test_builder() : build_registry_from_conf().registry);
  const UnitRegistry* built = registry.release();
  REGISTRY.store(built, std::memory_order_release);
  builds.fetch_add(1, std::memory_order_relaxed);
  return *built;
}

namespace testing {

std::size_t unit_registry_builds() { return builds.load(std::memory_order_relaxed); }

void reset_unit_registry(std::function<UnitRegistry()> builder) {
  const std::lock_guard lock(build_mutex);
  if (const UnitRegistry* old = REGISTRY.exchange(nullptr, std::memory_order_acq_rel)) retired.emplace_back(old);
  test_builder = std::move(builder);
}

}  // namespace testing
}  // namespace korvane::script
