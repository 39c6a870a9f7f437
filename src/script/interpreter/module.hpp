// KvnModule: a script source run once in an interpreter of its own, whose top-level
// functions are then listed with their signatures and called by name.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "script/interpreter/interpreter.hpp"

namespace korvane::script {

// One top-level function of a module: its name, its parameters with their declared unit
// texts, and its documentation text.
struct FunctionSignature {
  std::string name;
  std::vector<std::pair<std::string, std::optional<std::string>>> params;
  std::optional<std::string> doc;
};

class KvnModule {
 public:
  // Parses `source`, records a signature per top-level function definition (a later one
  // of the same name replaces the earlier), and runs every statement in a fresh default
  // interpreter; the first failure is returned and no module is made.
  static Result<KvnModule> from_source(std::string name, std::string_view source);

  // Calls function `function` with copies of `args` in the module's interpreter, with the
  // module's globals as the caller's environment. The module is not changed.
  Result<KvnValue> invoke(std::string_view function, std::span<const KvnValue> args) const;

  const std::string& name() const { return name_; }
  const std::optional<std::string>& source_path() const { return source_path_; }
  void set_source_path(std::optional<std::string> path) { source_path_ = std::move(path); }
  const KvnInterpreter& interpreter() const { return interpreter_; }
  const std::map<std::string, FunctionSignature, std::less<>>& signatures() const { return signatures_; }

 private:
  KvnModule(std::string name, KvnInterpreter interpreter, std::map<std::string, FunctionSignature, std::less<>> signatures)
      : name_(std::move(name)), interpreter_(std::move(interpreter)), signatures_(std::move(signatures)) {}

  std::string name_;
  std::optional<std::string> source_path_;
  KvnInterpreter interpreter_;
  std::map<std::string, FunctionSignature, std::less<>> signatures_;
};

}  // namespace korvane::script
