// Times code generation for each target on the generated 10 000-statement script of
// transpile_bench (after binding inlining and equation compilation, which all targets
// share): Python, Rust, Java, JavaScript and TypeScript in turn within each round,
// medians of the rounds, in microseconds per statement, and each target's ratio to the
// Python generator.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "script/ast/parse_kvn.hpp"
#include "script/codegen/equations.hpp"
#include "script/codegen/inline.hpp"
#include "script/codegen/mod.hpp"
#include "script/codegen/python.hpp"
#include "script/codegen/rust.hpp"
#include "timing.hpp"
#include "transpile_script.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace codegen = korvane::script::codegen;
namespace ast = korvane::script::ast;

// Returns the result untouched when it holds a value and otherwise prints only the stage name and
// ends the program with status 1, so every later step can dereference it without a check.
template <class T>
T checked(T result, const char* stage) {
  if (!result) {
    fmt::print(stderr, "benchmark script refused by {}\n", stage);
    std::exit(1);
  }
  return result;
}

// Takes the times by value, so sorting leaves the caller's vector alone; with kRounds = 7 it
// returns the element at index 3, the exact middle, and an empty vector would index out of range.
double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

}  // namespace

int main() {
  constexpr int kRounds = 7;
  constexpr int kBlocks = 1000;
  // 1000 blocks of ten statements each make the 10 000-statement script; parsing, inlining and
  // equation compilation run once here, outside the timed loop.
  auto program = checked(korvane::script::parse_kvn(transpile_bench_script(kBlocks)), "the parser");
  std::vector<ast::Statement> inlined;
  for (const ast::Statement& statement : program->statements) {
    inlined.push_back(*checked(codegen::inline_bindings_stmt(statement), "inlining"));
  }
  const auto compiled = checked(codegen::compile_equations_to_functions(inlined), "equation compilation");
  const std::vector<ast::Statement>& statements = compiled->statements;

  using Generate = codegen::Generated<std::string> (*)(const std::vector<ast::Statement>&);
  // Each lambda below captures nothing, so it converts to the plain function pointer Generate and
  // all five targets fit one array.
  struct Target {
    const char* name;
    Generate generate;
  };
  const std::array<Target, 5> targets{{
      {"Python", [](const std::vector<ast::Statement>& s) { return codegen::emit_python_program(s); }},
      {"Rust", [](const std::vector<ast::Statement>& s) { return codegen::emit_rust_program(s); }},
      {"Java", [](const std::vector<ast::Statement>& s) { return codegen::JavaTranspiler{"Main"}.generate_program(s); }},
      {"JavaScript", [](const std::vector<ast::Statement>& s) { return codegen::JsTranspiler{false}.generate_program(s); }},
      {"TypeScript", [](const std::vector<ast::Statement>& s) { return codegen::JsTranspiler{true}.generate_program(s); }},
  }};
  std::array<std::vector<double>, 5> times;
  // Every round runs the five targets one after another, so a slow stretch of the machine falls on
  // all of them and not on one target's rounds.
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t t = 0; t < targets.size(); ++t) {
      const auto start = Clock::now();
      auto text = checked(targets[t].generate(statements), targets[t].name);
      times[t].push_back(std::chrono::duration<double>(Clock::now() - start).count());
      // Keeps the generated text alive so the optimiser cannot drop the generation call whose time
      // was just taken.
      korvane::bench::keep(text);
    }
  }
  // Python is index 0, so its own ratio prints as 1.00x; a median of 0.05 s gives 0.05 * 1e6 /
  // 10000 = 5.000 us per statement.
  const double statements_count = kBlocks * 10.0;
  const double python = median(times[0]);
  for (std::size_t t = 0; t < targets.size(); ++t) {
    const double m = median(times[t]);
    fmt::print("{:>10} generation: {:.3f} us per statement, {:.2f}x the Python generator\n", targets[t].name,
               m * 1e6 / statements_count, m / python);
  }
  return 0;
}
