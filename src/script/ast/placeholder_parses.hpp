// Parses of placeholder code shared within one transpile: the interpreter's scratch run
// parses each placeholder it shows, and code generation would parse the same code again.
#pragma once

#include <memory>
#include <string_view>

#include "core/error.hpp"
#include "script/ast/tree.hpp"

namespace korvane::script {

// Opens, for the life of the object, a store of placeholder parses on this thread; the
// store is emptied when the object goes. An object made while a store is open on the
// thread leaves that store as it is.
class PlaceholderParses {
 public:
  PlaceholderParses();
  ~PlaceholderParses();
  PlaceholderParses(const PlaceholderParses&) = delete;
  PlaceholderParses& operator=(const PlaceholderParses&) = delete;

 private:
  bool opened_;
};

// Whether placeholder code is one ASCII name: letters, digits and '_', not starting with
// a digit.
bool is_ascii_name(std::string_view code);

// parse_kvn(code), shared and immutable: taken from this thread's open store, else parsed
// (and, when it parses, kept in the open store).
std::shared_ptr<const Result<ast::Program>> parse_placeholder(std::string_view code);

}  // namespace korvane::script
