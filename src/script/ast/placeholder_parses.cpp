// The store behind parse_placeholder: one per thread, open only while a
// PlaceholderParses lives.
#include "script/ast/placeholder_parses.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>

#include "script/ast/parse_kvn.hpp"

namespace korvane::script {
namespace {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

using Store = std::unordered_map<std::string, std::shared_ptr<const Result<ast::Program>>, TextHash, std::equal_to<>>;

thread_local std::unique_ptr<Store> open_store;

}  // namespace

bool is_ascii_name(std::string_view code) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  return !code.empty() && letter(code.front()) &&
         std::ranges::all_of(code, [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

PlaceholderParses::PlaceholderParses() : opened_(open_store == nullptr) {
  if (opened_) open_store = std::make_unique<Store>();
}

PlaceholderParses::~PlaceholderParses() {
  if (opened_) open_store.reset();
}

std::shared_ptr<const Result<ast::Program>> parse_placeholder(std::string_view code) {
  if (open_store == nullptr) return std::make_shared<const Result<ast::Program>>(parse_kvn(code));
  if (const auto found = open_store->find(code); found != open_store->end()) return found->second;
  auto parsed = std::make_shared<const Result<ast::Program>>(parse_kvn(code));
  // A failure may come of where the parse ran (the stack left, an interrupt): only a tree
  // is kept. Code generation reads a name without a parse: keeping its tree would only
  // cost.
  if (parsed->has_value() && !is_ascii_name(code)) open_store->emplace(std::string(code), parsed);
  return parsed;
}

}  // namespace korvane::script
