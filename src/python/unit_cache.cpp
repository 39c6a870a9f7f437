// The unit-object cache, a process-wide map from a unit's identity to its Python object,
// the tables of recent products and quotients of two units and of recently parsed unit
// texts, and the blocks of the units given to the Quantity constructor lately.
#include "python/unit_cache.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/fault.hpp"
#include "core/thread/fork_guard.hpp"
#include "python/binding/interpreter_lock.hpp"
#include "python/binding/process_objects.hpp"
#include "python/rational_unit.hpp"

namespace korvane::python {
namespace {

// What tells two cached units apart: the dimension list, the bits of scale and offset
// and the display name. The offset is part of the key, so a Celsius-like unit never
// meets the object of its kelvin-like twin. The list is hashed through `id` and always
// compared in full: `id` alone can be made to collide.
struct KeyView {
  std::uint64_t id;
  const DimensionList* dimensions;
  std::uint64_t scale_bits;
  std::uint64_t offset_bits;
  std::optional<std::string_view> display_name;
};

struct Key {
  std::uint64_t id;
  DimensionList dimensions;
  std::uint64_t scale_bits;
  std::uint64_t offset_bits;
  std::optional<std::string> display_name;

  KeyView view() const {
    return {id, &dimensions, scale_bits, offset_bits,
            display_name ? std::optional<std::string_view>(*display_name) : std::nullopt};
  }
};

KeyView key_of(const RationalUnit& unit) {
  const auto& name = unit.display_name();
  return {unit.id(), &unit.dimensions(), double_bits(unit.scale()), double_bits(unit.offset()),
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
           a.display_name == b.display_name && *a.dimensions == *b.dimensions;
  }
  bool operator()(const Key& a, const Key& b) const { return same(a.view(), b.view()); }
  bool operator()(const KeyView& a, const Key& b) const { return same(a, b.view()); }
  bool operator()(const Key& a, const KeyView& b) const { return same(a.view(), b); }
};

// One operand of a remembered product or quotient, by its whole identity (never its
// address): entries, scale and offset bits, and the display name, which the result's
// name can depend on.
struct OperandKey {
  std::uint64_t id = 0;
  DimensionList dimensions;
  std::uint64_t scale_bits = 0;
  std::uint64_t offset_bits = 0;
  std::optional<std::string> display_name;

  bool matches(const RationalUnit& unit) const {
    return id == unit.id() && scale_bits == double_bits(unit.scale()) &&
           offset_bits == double_bits(unit.offset()) && dimensions == unit.dimensions() &&
           display_name.has_value() == unit.display_name().has_value() &&
           (!display_name || same_symbol(*display_name, *unit.display_name()));
  }
  void assign(const RationalUnit& unit) {
    id = unit.id();
    dimensions = unit.dimensions();
    scale_bits = double_bits(unit.scale());
    offset_bits = double_bits(unit.offset());
    display_name = unit.display_name();
  }
};

struct RecentResult {
  UnitOperation operation = UnitOperation::product;
  OperandKey left;
  OperandKey right;
  PyObject* result = nullptr;  // a strong reference; null while the slot is empty
};

std::size_t slot_of(UnitOperation operation, const RationalUnit& a, const RationalUnit& b) {
  std::uint64_t h = a.id() * 0x9E3779B97F4A7C15ULL;
  h ^= std::rotl(b.id(), 23) + static_cast<std::uint64_t>(operation);
  h ^= double_bits(a.scale()) * 0xC2B2AE3D27D4EB4FULL;
  h ^= std::rotl(double_bits(b.scale()) * 0x165667B19E3779F9ULL, 41);
  h ^= h >> 29;
  return static_cast<std::size_t>(h % kRecentSlots);
}

}  // namespace

namespace {
std::mutex& unit_cache_mutex();
}  // namespace

// The mutex is held across fork, so a child never finds it taken by a thread it lacks.
struct UnitObjectCache {
  UnitObjectCache() { thread::hold_across_fork<unit_cache_mutex>(); }
  std::mutex mutex;
  // Each value is a strong reference owned by the cache for the life of the process.
  std::unordered_map<Key, PyObject*, KeyHash, KeyEqual> objects;
};

// A direct-mapped table: a new result takes its slot from whatever was there. Touched
// only by threads holding the interpreter lock, and no Python code runs while a slot
// is read or written, so the lock guards it.
struct UnitProductCache {
  std::array<RecentResult, kRecentSlots> slots;
};

struct RecentText {
  std::string text;
  PyObject* result = nullptr;  // a strong reference; null while the slot is empty
};

// Direct-mapped like the products, and guarded the same way by the interpreter lock.
struct UnitTextCache {
  std::array<RecentText, kRecentTextSlots> slots;
};

namespace {

// The one instance of a cache: made on first use, listed among the process objects and
// never destroyed (its objects outlive the interpreter's own teardown).
template <class Cache>
Cache& process_wide(Cache*& listed) {
  static Cache* const cache = listed = new Cache();
  return *cache;
}

UnitObjectCache& unit_cache() { return process_wide(process_objects().unit_cache); }
UnitProductCache& recent_results() { return process_wide(process_objects().unit_products); }
UnitTextCache& recent_texts() { return process_wide(process_objects().unit_texts); }
std::mutex& unit_cache_mutex() { return unit_cache().mutex; }

RecentText& text_slot(std::string_view text) {
  return recent_texts().slots[std::hash<std::string_view>{}(text) % kRecentTextSlots];
}

}  // namespace

Ref get_cached_unit(RationalUnit unit) {
  UnitObjectCache& cache = unit_cache();
  {
    const std::lock_guard lock(cache.mutex);
    if (const auto it = cache.objects.find(key_of(unit)); it != cache.objects.end())
      return Ref::borrow(it->second);
  }
  // The object is created without the mutex held: allocating may run the garbage
  // collector, and with it arbitrary Python code, which may come back here or wait
  // for another thread. Whoever inserts first wins; a late duplicate is dropped.
  const KeyView view = key_of(unit);
  Key key{view.id, *view.dimensions, view.scale_bits, view.offset_bits,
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

namespace {

// The tables of recent units have no lock of their own: the interpreter lock is it.
void require_interpreter_lock() {
  if (!holds_interpreter_lock()) throw InternalFault("the tables of recent units need the interpreter lock");
}

}  // namespace

Ref recent_result(UnitOperation operation, const RationalUnit& a, const RationalUnit& b) {
  require_interpreter_lock();
  const RecentResult& slot = recent_results().slots[slot_of(operation, a, b)];
  if (slot.result == nullptr || slot.operation != operation || !slot.left.matches(a) || !slot.right.matches(b))
    return Ref();
  return Ref::borrow(slot.result);
}

void remember_result(UnitOperation operation, const RationalUnit& a, const RationalUnit& b, const Ref& result) {
  require_interpreter_lock();
  RecentResult& slot = recent_results().slots[slot_of(operation, a, b)];
  // The slot is emptied first, so that it stays consistent whatever a release runs and
  // should copying the keys fail.
  PyObject* previous = std::exchange(slot.result, nullptr);
  Py_XDECREF(previous);
  slot.operation = operation;
  slot.left.assign(a);
  slot.right.assign(b);
  slot.result = Ref(result).release();
}

Ref recent_parsed_text(std::string_view text) {
  require_interpreter_lock();
  if (text.size() > kRecentTextBytes) return Ref();
  const RecentText& slot = text_slot(text);
  if (slot.result == nullptr || slot.text != text) return Ref();
  return Ref::borrow(slot.result);
}

void remember_parsed_text(std::string_view text, const Ref& result) {
  require_interpreter_lock();
  if (text.size() > kRecentTextBytes) return;
  RecentText& slot = text_slot(text);
  PyObject* previous = std::exchange(slot.result, nullptr);  // emptied first, as above
  Py_XDECREF(previous);
  slot.text.assign(text);
  slot.result = Ref(result).release();
}

namespace {

// The last units given, the oldest overwritten by the next. Made on first use and never
// destroyed: quantities that outlive static destruction may still hold the blocks.
struct RecentUnitBlocks {
  std::array<SharedUnit, kRecentUnitBlocks> blocks;
  std::size_t filled = 0;
  std::size_t next = 0;
};

RecentUnitBlocks& recent_unit_blocks() {
  static RecentUnitBlocks* const recent = new RecentUnitBlocks();
  return *recent;
}

}  // namespace

SharedUnit recent_unit_block(const RationalUnit& unit) {
  require_interpreter_lock();
  RecentUnitBlocks& recent = recent_unit_blocks();
  for (std::size_t i = 0; i < recent.filled; ++i) {
    const SharedUnit& block = recent.blocks[i];
    if (*block == unit && block->display_name() == unit.display_name()) return block;
  }
  SharedUnit made(unit);
  recent.blocks[recent.next] = made;
  recent.next = (recent.next + 1) % kRecentUnitBlocks;
  if (recent.filled < kRecentUnitBlocks) ++recent.filled;
  return made;
}

}  // namespace korvane::python
