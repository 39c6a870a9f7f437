// The transpiler driver: a parsed program into the source text of one target, through
// binding inlining, equation compilation and the target's generator.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "script/ast/tree.hpp"
#include "script/codegen/helpers.hpp"

namespace korvane::script::codegen {

// The targets, in their fixed order.
struct Python {};
struct Rust {};
struct Java {};  // the class "Main"
struct JavaNamed {
  std::string class_name;  // used as given
};
struct JavaScript {};
struct TypeScript {};
using TranspileTarget = std::variant<Python, Rust, Java, JavaNamed, JavaScript, TypeScript>;

// The configurations of the generators that take one.
struct JavaTranspiler {
  std::string class_name;
  Generated<std::string> generate_program(const std::vector<ast::Statement>& statements) const;
};
struct JsTranspiler {
  bool typescript = false;
  bool check_reads = false;  // refuse a read of a name nothing binds where it stands
  Generated<std::string> generate_program(const std::vector<ast::Statement>& statements) const;
};

// The program text, or the first failure's message. Runs the script once (equation
// compilation), with the effects of a run. The program is not changed.
Generated<std::string> transpile(const ast::Program& program, const TranspileTarget& target);

}  // namespace korvane::script::codegen
