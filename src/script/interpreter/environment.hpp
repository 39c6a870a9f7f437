// Environment: the variables an expression sees, name -> KvnValue. A copy is cheap: the
// bindings it was copied from stay in one shared, frozen layer and the copy records only
// its own bindings over them, so nothing bound in a copy reaches the original. A call or
// a loop binds few names of its own: the first few are kept in place, in a short list
// that a copy duplicates without allocating, and only beyond that in a table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "script/interpreter/value.hpp"

namespace korvane::script {

// FNV-1a: variable names are short, and this inlines where the library's hash is a call.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const noexcept {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return static_cast<std::size_t>(hash);
  }
};

// Equality of names, inline for the short names of scripts.
struct NameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
};

using Bindings = std::unordered_map<std::string, KvnValue, NameHash, NameEqual>;

class Environment {
 public:
  Environment() = default;
  Environment(const Environment& other);
  // A copy of `outer` less its own bindings of `rebound`, the names the caller binds next
  // (a call's parameters), so that nothing is copied only to be replaced. It reads
  // outer's frozen layer without a reference of its own (threads calling functions over
  // one layer would all count on it): `outer` must outlive it, unchanged. A copy of it,
  // or a move, holds the layer as every other environment does.
  Environment(const Environment& outer, std::span<const std::string> rebound);
  Environment(Environment&& other) noexcept;
  Environment& operator=(const Environment& other);
  Environment& operator=(Environment&& other) noexcept;
  ~Environment() = default;

  // The value bound to `name`, or null.
  const KvnValue* find(std::string_view name) const {
    if (const KvnValue* own = find_own(name)) return own;
    const Bindings* frozen = frozen_layer();
    if (frozen == nullptr || (names_seen_ & name_bit(name)) == 0) return nullptr;
    return find_in(*frozen, name);
  }

  // Binds `name`, replacing any earlier binding of it in this environment.
  void bind(std::string_view name, KvnValue value);

  // Every binding once, own bindings over frozen ones, in no particular order.
  void for_each(const std::function<void(const std::string&, const KvnValue&)>& visit) const;
  std::size_t size() const;

  // Folds the own bindings into the frozen layer: in place when no other environment
  // shares it, otherwise into a new layer. Copies made afterwards start out empty-handed.
  void freeze();

 private:
  struct Binding {
    std::string name;
    KvnValue value;
  };
  static constexpr std::size_t kShortList = 4;

  // A lookup in a table, out of line: inlined, the compiler builds the key for the table
  // on the stack before it knows whether a table is there, and the short list pays for
  // that store on every lookup.
  [[gnu::noinline]] static const KvnValue* find_in(const Bindings& table, std::string_view name) {
    auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
  }

  const KvnValue* find_own(std::string_view name) const {
    if (table_) return find_in(*table_, name);
    for (std::size_t i = 0; i < count_; ++i) {
      if (NameEqual()(list_[i].name, name)) return &list_[i].value;
    }
    return nullptr;
  }
  // Empties the own bindings.
  void clear_own();

  // The frozen layer read, and the pointer that holds it (this one's or the borrowed one).
  const std::shared_ptr<Bindings>& frozen_holder() const { return borrowed_ != nullptr ? *borrowed_ : frozen_; }
  const Bindings* frozen_layer() const { return frozen_holder().get(); }

  // The bit of `name` in names_seen_: one of 64, from the top bits of its hash.
  static std::uint64_t name_bit(std::string_view name) { return std::uint64_t{1} << (NameHash()(name) >> 58); }

  std::shared_ptr<Bindings> frozen_;  // never changed while another environment holds it
  const std::shared_ptr<Bindings>* borrowed_ = nullptr;  // an outer environment's layer, in place of frozen_
  // The own bindings: the first `count_` entries of `list_` while there are at most
  // kShortList of them (no table), otherwise all in `table_` (`count_` zero).
  std::array<Binding, kShortList> list_;
  std::size_t count_ = 0;
  std::unique_ptr<Bindings> table_;
  // The bits of every name bound in this environment or in the frozen layer it holds
  // (bits are only ever added, and a copy takes them along): a name whose bit is clear is
  // in neither, so looking up a name bound nowhere seldom reaches the frozen table.
  std::uint64_t names_seen_ = 0;
};

}  // namespace korvane::script
