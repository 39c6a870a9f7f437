// Environment: bindings over a shared frozen layer.
#include "script/interpreter/environment.hpp"

namespace korvane::script {

void Environment::bind(std::string_view name, KvnValue value) {
  if (auto it = own_.find(name); it != own_.end()) {
    it->second = std::move(value);
  } else {
    own_.emplace(std::string(name), std::move(value));
  }
}

void Environment::for_each(const std::function<void(const std::string&, const KvnValue&)>& visit) const {
  for (const auto& [name, value] : own_) visit(name, value);
  if (!frozen_) return;
  for (const auto& [name, value] : *frozen_) {
    if (!own_.contains(name)) visit(name, value);
  }
}

std::size_t Environment::size() const {
  std::size_t count = own_.size();
  if (frozen_) {
    for (const auto& entry : *frozen_) count += own_.contains(entry.first) ? 0 : 1;
  }
  return count;
}

void Environment::freeze() {
  if (own_.empty()) return;
  if (!frozen_) {
    frozen_ = std::make_shared<Bindings>(std::move(own_));
  } else {
    if (frozen_.use_count() > 1) frozen_ = std::make_shared<Bindings>(*frozen_);
    for (auto& [name, value] : own_) (*frozen_)[name] = std::move(value);
  }
  own_.clear();
}

}  // namespace korvane::script
