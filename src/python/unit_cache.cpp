// UNIT_CACHE: a process-wide map from a unit's identity to its Python object.
#include "python/unit_cache.hpp"

#include <bit>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "python/rational_unit.hpp"

namespace korvane::python {
namespace {

// What tells two cached units apart. The dimension list enters through `id`; the offset
// is part of the key, so a Celsius-like unit never meets the object of its kelvin-like
// twin.
struct KeyView {
  std::uint64_t id;
  std::uint64_t scale_bits;
  std::uint64_t offset_bits;
  std::optional<std::string_view> display_name;
};

struct Key {
  std::uint64_t id;
  std::uint64_t scale_bits;
  std::uint64_t offset_bits;
  std::optional<std::string> display_name;

  KeyView view() const {
    return {id, scale_bits, offset_bits,
            display_name ? std::optional<std::string_view>(*display_name) : std::nullopt};
  }
};

KeyView key_of(const RationalUnit& unit) {
  const auto& name = unit.display_name();
  return {unit.id(), double_bits(unit.scale()), double_bits(unit.offset()),
          name ? std::optional<std::string_view>(*name) : std::nullopt};
}

struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(const KeyView& key) const {
    // `id` is already a SipHash digest; spread the other parts and fold them in.
    std::uint64_t h = key.id ^ (key.scale_bits * 0x9E3779B97F4A7C15ULL) ^
                      std::rotl(key.offset_bits * 0xC2B2AE3D27D4EB4FULL, 29);
    if (key.display_name) h ^= std::hash<std::string_view>{}(*key.display_name) + 0x165667B19E3779F9ULL;
    return static_cast<std::size_t>(h);
  }
  std::size_t operator()(const Key& key) const { return (*this)(key.view()); }
};

struct KeyEqual {
  using is_transparent = void;
  static bool same(const KeyView& a, const KeyView& b) {
    return a.id == b.id && a.scale_bits == b.scale_bits && a.offset_bits == b.offset_bits &&
           a.display_name == b.display_name;
  }
  bool operator()(const Key& a, const Key& b) const { return same(a.view(), b.view()); }
  bool operator()(const KeyView& a, const Key& b) const { return same(a, b.view()); }
  bool operator()(const Key& a, const KeyView& b) const { return same(a.view(), b); }
};

struct UnitCache {
  std::mutex mutex;
  // Each value is a strong reference owned by the cache for the life of the process.
  std::unordered_map<Key, PyObject*, KeyHash, KeyEqual> objects;
};

UnitCache& unit_cache() {
  // Created on first use and never destroyed: its objects outlive the interpreter's
  // own teardown, so nothing is released at exit.
  static UnitCache* const UNIT_CACHE = new UnitCache();
  return *UNIT_CACHE;
}

}  // namespace

Ref get_cached_unit(RationalUnit unit) {
  UnitCache& cache = unit_cache();
  {
    const std::lock_guard lock(cache.mutex);
    if (const auto it = cache.objects.find(key_of(unit)); it != cache.objects.end())
      return Ref::borrow(it->second);
  }
  // The object is created without the mutex held: allocating may run the garbage
  // collector, and with it arbitrary Python code, which may come back here or wait
  // for another thread. Whoever inserts first wins; a late duplicate is dropped.
  const KeyView view = key_of(unit);
  Key key{view.id, view.scale_bits, view.offset_bits,
          view.display_name ? std::optional<std::string>(*view.display_name) : std::nullopt};
  Ref created = wrap(std::move(unit));
  if (!created) return created;
  Ref result;
  {
    const std::lock_guard lock(cache.mutex);
    const auto [it, inserted] = cache.objects.try_emplace(std::move(key), created.get());
    if (inserted) created.release();  // the cache keeps the creation's reference
    result = Ref::borrow(it->second);
  }
  return result;  // `created` is released after the mutex, if it lost the race
}

}  // namespace korvane::python
