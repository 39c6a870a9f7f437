// The transpiler driver: inlining, equation compilation and the target's generator in
// order, every target dispatched, the first failure the whole result.
#include <gtest/gtest.h>

#include <string>

#include "codegen_support.hpp"
#include "statement_text.hpp"

namespace korvane::script::codegen {
namespace {

using testing::kPythonPrelude;
using testing::parsed_program;
using testing::transpiled;

// Transpiles to Python and strips the fixed prelude so that rows compare only the generated body,
// so the empty script gives "". Error texts pass through whole. Output that lacks the prelude is
// tagged "no prelude: " so that the mismatch shows in the failure message rather than comparing
// against a half-stripped text.
std::string python_body(std::string_view source) {
  const std::string text = transpiled(source, Python{});
  if (text.starts_with("error: ")) return text;
  if (!text.starts_with(kPythonPrelude)) return "no prelude: " + text;
  return text.substr(kPythonPrelude.size());
}

TEST(Transpile, RunsTheThreePassesBeforePython) {
  struct Row {
    const char* name;
    const char* source;
    std::string python;
  };
  // Each row runs the whole driver: the where binding is inlined, the quoted equation becomes a
  // decorated def, and the rest becomes Python. An error row expects the driver's first failure as
  // the entire result. In the refused row the binding is used twice and holds an uncertain
  // literal, so the driver refuses to inline it.
  const Row rows[] = {
      {"nothing", "", ""},
      {"a binding inlined", "y = x * 2 where x = 3", "y = (Q_(3.0, \"\") * Q_(2.0, \"\"))\nprint(f\"y: {y}\")\n"},
      {"an equation compiled",
       "e = \"y = 2 * x\"\nv = e(x = 3)",
       "@kor_function(name=\"e\", params=[\"x\"])\ndef e(x):\n    return (Q_(2.0, \"\") * x)\nv = e(Q_(3.0, "
       "\"\"))\nprint(f\"v: {v}\")\n"},
      {"a unit in an equation", "F = \"f = c * m\"\nv = F(c = 3)",
       "@kor_function(name=\"F\", params=[\"c\"])\ndef F(c):\n    return (c * Q_(1.0, \"m\"))\nv = F(Q_(3.0, "
       "\"\"))\nprint(f\"v: {v}\")\n"},
      {"a failing script", "x = 1\nnope()", "error: Undefined function 'nope'"},
      {"a false assertion", "assert(1 > 2)", "error: assert failed: condition was False"},
      {"assertions and comparisons", "b = 1 < 2\nassert(b)\nassert(b, \"b\")\nassert(1 m, 100 cm)",
       "b = (Q_(1.0, \"\") < Q_(2.0, \"\"))\nprint(f\"b: {b}\")\nif not (b): raise AssertionError(\"assertion "
       "failed\")\nif not (b): raise AssertionError(\"b\")\nif not (Q_(1.0, \"m\")).approx_eq(Q_(100.0, \"cm\"), 1e-9, "
       "1e-12): raise AssertionError(\"assert failed: {} != {}\".format(Q_(1.0, \"m\"), Q_(100.0, \"cm\")))\n"},
      {"an approximate comparison is a plain call", "1 ≈ 1", "print(op__approx(Q_(1.0, \"\"), Q_(1.0, \"\")))\n"},
      {"a format specification", "2.5 : .1f", "print(format(Q_(2.5, \"\"), \".1f\"))\n"},
      {"a refused binding", "a - a where a = 5 ± 1",
       "error: The where binding 'a' cannot be inlined without changing the result: its value holds an uncertain "
       "literal and it is used more than once, which would make each use an independent measurement"},
  };
  for (const Row& row : rows) {
    // Names the row in any failure message, since every row shares one EXPECT.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(python_body(row.source), row.python);
  }
}

TEST(Transpile, DispatchesEveryTarget) {
  struct Row {
    TranspileTarget target;
    const char* result;
  };
  // Each row pairs a target with the exact text transpiled gives for a one-line script that runs;
  // JavaNamed with a name gives the same text as plain Java.
  const Row rows[] = {
      {Rust{}, "error: The Rust generator is not built yet"},
      {Java{}, "error: The Java generator is not built yet"},
      {JavaNamed{"Foo"}, "error: The Java generator is not built yet"},
      {JavaScript{}, "error: The JavaScript generator is not built yet"},
      {TypeScript{}, "error: The TypeScript generator is not built yet"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.result);
    EXPECT_EQ(transpiled("x = 1", row.target), row.result);
  }
  // The scratch run comes first, for every target.
  EXPECT_EQ(transpiled("nope()", Rust{}), "error: Undefined function 'nope'");
  // An empty script on the Python target yields the prelude and nothing after it.
  EXPECT_EQ(transpiled("", Python{}), std::string(kPythonPrelude));
}

TEST(Transpile, LeavesTheProgramAsItWas) {
  // The script holds both an equation and a where binding, so inlining and compilation both have
  // work to do on the parsed program.
  const ast::Program program = parsed_program("e = \"y = 2 * x\"\nv = e(x = 3) where q = 1");
  const std::string before = testing::program_text(program.statements);
  // ASSERT stops the test here, because comparing the program after a failed run would prove
  // nothing.
  ASSERT_TRUE(transpile(program, Python{}).has_value());
  // transpile must leave the caller's statements untouched, and the two source lines must still be
  // counted afterwards.
  EXPECT_EQ(testing::program_text(program.statements), before);
  EXPECT_EQ(program.lines.size(), 2u);
}

}  // namespace
}  // namespace korvane::script::codegen
