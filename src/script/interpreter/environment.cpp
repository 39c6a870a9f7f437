// Environment: own bindings, in a short list or a table, over a shared frozen layer.
#include "script/interpreter/environment.hpp"

#include <utility>

namespace korvane::script {

// The copy holds its own reference to the frozen layer, even when `other` only borrows one. It
// duplicates the own bindings: slot by slot for the list, or into a new table.
Environment::Environment(const Environment& other)
    : frozen_(other.frozen_holder()),
      count_(other.count_),
      table_(other.table_ ? std::make_unique<Bindings>(*other.table_) : nullptr),
      names_seen_(other.names_seen_) {
  for (std::size_t i = 0; i < count_; ++i) list_[i] = other.list_[i];
}

// Outer's list held at most kShortList bindings, so the kept ones always fit. If outer used a
// table, the copy takes a table too, even when fewer than kShortList names remain after the erase.
Environment::Environment(const Environment& outer, std::span<const std::string> rebound)
    : borrowed_(&outer.frozen_holder()), names_seen_(outer.names_seen_) {
  if (outer.table_) {
    table_ = std::make_unique<Bindings>(*outer.table_);
    for (const std::string& name : rebound) table_->erase(name);
    return;
  }
  for (std::size_t i = 0; i < outer.count_; ++i) {
    const Binding& binding = outer.list_[i];
    bool replaced = false;
    // Each binding is checked against every rebound name. For example, outer list {x, y, n} with
    // rebound {n} gives a list {x, y}.
    for (const std::string& name : rebound) replaced = replaced || NameEqual()(name, binding.name);
    if (!replaced) list_[count_++] = binding;
  }
}

// When `other` borrows a layer, the new environment takes a reference of its own to it. From then
// on it no longer needs the outer environment to outlive it.
Environment::Environment(Environment&& other) noexcept
    : frozen_(other.borrowed_ != nullptr ? *other.borrowed_ : std::move(other.frozen_)),
      count_(other.count_),
      table_(std::move(other.table_)),
      names_seen_(other.names_seen_) {
  for (std::size_t i = 0; i < count_; ++i) list_[i] = std::move(other.list_[i]);
  other.clear_own();
}

Environment& Environment::operator=(const Environment& other) {
  if (this == &other) return *this;
  frozen_ = other.frozen_holder();
  borrowed_ = nullptr;
  names_seen_ = other.names_seen_;
  table_ = other.table_ ? std::make_unique<Bindings>(*other.table_) : nullptr;
  // Slots past other.count_ are reset below, so a binding this environment held before the
  // assignment does not keep its value alive.
  for (std::size_t i = 0; i < other.count_; ++i) list_[i] = other.list_[i];
  for (std::size_t i = other.count_; i < count_; ++i) list_[i] = Binding();
  count_ = other.count_;
  return *this;
}

Environment& Environment::operator=(Environment&& other) noexcept {
  if (this == &other) return *this;
  frozen_ = other.borrowed_ != nullptr ? *other.borrowed_ : std::move(other.frozen_);
  borrowed_ = nullptr;
  names_seen_ = other.names_seen_;
  table_ = std::move(other.table_);
  for (std::size_t i = 0; i < other.count_; ++i) list_[i] = std::move(other.list_[i]);
  for (std::size_t i = other.count_; i < count_; ++i) list_[i] = Binding();
  count_ = other.count_;
  other.clear_own();
  return *this;
}

// Each used slot is reset, not just hidden by count_, so its name and value are released.
void Environment::clear_own() {
  for (std::size_t i = 0; i < count_; ++i) list_[i] = Binding();
  count_ = 0;
  table_.reset();
}

void Environment::bind(std::string_view name, KvnValue value) {
  // The bit is added even for a list binding: freeze() later moves it into the frozen layer, and
  // find() consults names_seen_ before reading that layer.
  names_seen_ |= name_bit(name);
  if (table_) {
    if (auto it = table_->find(name); it != table_->end()) {
      it->second = std::move(value);
    } else {
      table_->emplace(std::string(name), std::move(value));
    }
    return;
  }
  for (std::size_t i = 0; i < count_; ++i) {
    if (NameEqual()(list_[i].name, name)) {
      list_[i].value = std::move(value);
      return;
    }
  }
  if (count_ < kShortList) {
    list_[count_].name.assign(name);
    list_[count_].value = std::move(value);
    ++count_;
    return;
  }
  // One name more than the list holds: every own binding moves to a table.
  auto table = std::make_unique<Bindings>();
  // After the move, clear_own resets the emptied slots and count_. This keeps the rule that a
  // table means count_ is zero.
  for (std::size_t i = 0; i < count_; ++i) table->emplace(std::move(list_[i].name), std::move(list_[i].value));
  table->emplace(std::string(name), std::move(value));
  clear_own();
  table_ = std::move(table);
}

void Environment::for_each(const std::function<void(const std::string&, const KvnValue&)>& visit) const {
  for (std::size_t i = 0; i < count_; ++i) visit(list_[i].name, list_[i].value);
  if (table_) {
    for (const auto& [name, value] : *table_) visit(name, value);
  }
  const Bindings* frozen = frozen_layer();
  if (frozen == nullptr) return;
  // Frozen entries shadowed by an own binding of the same name are skipped, so each name is
  // visited once.
  for (const auto& [name, value] : *frozen) {
    if (find_own(name) == nullptr) visit(name, value);
  }
}

std::size_t Environment::size() const {
  std::size_t count = count_ + (table_ ? table_->size() : 0);
  if (const Bindings* frozen = frozen_layer()) {
    // For example, own {x} over frozen {x, y} gives 2, not 3.
    for (const auto& entry : *frozen) count += find_own(entry.first) == nullptr ? 1 : 0;
  }
  return count;
}

void Environment::freeze() {
  // With no own bindings nothing is folded, and a borrowed or shared layer stays as it is.
  if (count_ == 0 && !table_) return;
  if (borrowed_ != nullptr) {  // a layer of its own from here on
    frozen_ = *borrowed_;
    borrowed_ = nullptr;
  }
  // A layer held by another environment is never written. It is copied first, so environments
  // copied earlier keep seeing the old bindings.
  if (!frozen_) {
    frozen_ = std::make_shared<Bindings>();
  } else if (frozen_.use_count() > 1) {
    frozen_ = std::make_shared<Bindings>(*frozen_);
  }
  // An own binding overwrites a frozen one of the same name, because it was the one find()
  // returned.
  for (std::size_t i = 0; i < count_; ++i) (*frozen_)[list_[i].name] = std::move(list_[i].value);
  if (table_) {
    for (auto& [name, value] : *table_) (*frozen_)[name] = std::move(value);
  }
  clear_own();
}

}  // namespace korvane::script
