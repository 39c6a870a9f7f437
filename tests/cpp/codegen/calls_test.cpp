// Calls and reads resolved before any code is written: a call names a built-in or what
// the script binds where the call stands, on every path, taken or not; Python, JavaScript
// and TypeScript refuse a name nothing binds, as Rust and Java do.
#include <gtest/gtest.h>

#include <string>

#include "codegen_support.hpp"
#include "script/codegen/calls.hpp"

namespace korvane::script::codegen {
namespace {

using testing::parsed_program;
using testing::transpiled;

// Runs check_calls on the parsed statements and turns the result into one string, "ok" on success
// or the error text, so each row's expected outcome is compared as plain text.
std::string calls(std::string_view source) {
  const Generated<void> checked = check_calls(parsed_program(source).statements);
  return checked ? "ok" : checked.error();
}

// Same as calls, but through check_reads with the target word "Python", which the refusal message
// repeats ("which Python codegen cannot write").
std::string reads(std::string_view source) {
  const Generated<void> checked = check_reads(parsed_program(source).statements, "Python");
  return checked ? "ok" : checked.error();
}

// One case: a name shown in the failure trace, a script source, and the exact expected outcome
// ("ok" or the full message).
struct Row {
  const char* name;
  const char* source;
  const char* outcome;
};

// Each refused call is one that execution would never reach (an untaken branch, an uncalled
// function, a loop that never runs) or a name bound only somewhere else: a nested function outside
// its body or before its definition, another function's parameter, or a variable that holds a
// function. The last row shows that a script's own definition of a family member's name passes.
TEST(CallResolution, RefusesACallOfWhatNothingDefinesThere) {
  const Row rows[] = {
      {"a host function in an untaken branch", "x = 1\nr = x < 0 ? eval(x) : 0", "Undefined function 'eval'"},
      {"in a function never called", "f(x) = foo(x) + 1", "Undefined function 'foo'"},
      {"in a loop that never runs", "i = 0\nwhile i < 0 {\n  exec(i)\n}", "Undefined function 'exec'"},
      {"in a guard's value", "f(x) =\n  if x > 1 then return require(x)\n  x", "Undefined function 'require'"},
      {"in a named argument", "f(x) = x\ny = f(x = open(1))", "Undefined function 'open'"},
      {"a nested function outside its body", "f(x) =\n  g(y) = y\n  g(x)\nz = g(1)", "Undefined function 'g'"},
      {"a nested function before its definition", "f(x) =\n  y = g(x)\n  g(a) = a\n  y",
       "Undefined function 'g'"},
      {"a top-level function before its definition", "y = f(1)\nf(x) = x", "Undefined function 'f'"},
      {"a parameter of another function", "f(p) = p\ng(x) = p(x)", "Undefined function 'p'"},
      {"a variable holding a function", "f(x) = x\nh = f\ny = h(2)", "Undefined function 'h'"},
      {"the derivative of what nothing binds", "y = q'(2)", "Undefined function 'q''"},
      {"a family member the script defines is its own", "trapz(x) = x\ny = vector(1)\ny = trapz(2)\nz = solve(1)",
       "ok"},
  };
  // SCOPED_TRACE tags any failed expectation in this iteration with the row's name, so a failure
  // points to its case.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(calls(row.source), row.outcome);
  }
}

// Accepted calls: a body may call a later top-level function, but a nested function must already
// be defined where it is called, as in the second-to-last row above.
TEST(CallResolution, KeepsCallsOfWhatTheScriptDefines) {
  const Row rows[] = {
      {"an earlier function", "f(x) = x\ny = f(1)", "ok"},
      {"itself", "f(n) = n < 1 ? 1 : n * f(n - 1)", "ok"},
      {"a later top-level function from a body", "f(x) = g(x)\ng(x) = x", "ok"},
      {"a nested function after its definition", "f(x) =\n  g(y) = y * 2\n  g(x)\nz = f(1)", "ok"},
      {"an enclosing body's function", "f(x) =\n  g(y) = y * 2\n  h(z) = g(z)\n  h(x)", "ok"},
      {"a parameter", "apply(fn, x) = fn(x)", "ok"},
      {"the derivative of a function or a text (the generators refuse its name)", "f(x) = x^2\ng = \"x^3\"\ny = f'(2) + "
       "g''(1)", "ok"},
      {"imported names", "use f, g as h from m\nimport k as n\ny = f(1) + h(2) + n(3)", "ok"},
      {"an equation text", "ohm = \"U = R * I\"\nx = 1\nv = x > 2 ? ohm(1, 2) : 0", "ok"},
      {"built-ins, forms and family members", "x = sqrt(4) + max(1, 2)\nb = x > 1 and not (x < 0)\ny = trapz(1)",
       "ok"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(calls(row.source), row.outcome);
  }
}

// check_reads refuses a read of a name nothing binds, and its message says how the script itself
// would read it: as its own text, or as a unit (km as 1 km). A name bound anywhere in the script
// passes, even when it is bound after the read, as k is here.
TEST(CallResolution, RefusesANameNothingBinds) {
  const Row rows[] = {
      {"in a condition", "t = if x > 1 then \"a\" else \"b\"",
       "'x' is read where nothing binds it (the script reads it as its own text), which Python codegen cannot "
       "write"},
      {"in a function body", "f(a) = a * k",
       "'k' is read where nothing binds it (the script reads it as its own text), which Python codegen cannot "
       "write"},
      {"a unit's name", "y = 2 * km",
       "'km' is read where nothing binds it (the script reads it as 1 km), which Python codegen cannot write"},
      {"bound anywhere", "f(a) = a * k\nk = 2\nfor i in [1] { i }", "ok"},
      {"a unit after =>, a format code and a raw block", "x = 1\ny = x => km/h\nz = x : .2f\n```{w}```", "ok"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(reads(row.source), row.outcome);
  }
}

// The driver refuses before any target writes: the same message for every target.
TEST(CallResolution, EveryTargetRefusesBeforeWriting) {
  // target.index() below is the only label a target has in the trace.
  const TranspileTarget targets[] = {Python{}, Rust{}, Java{}, JavaScript{}, TypeScript{}};
  const Row rows[] = {
      {"an untaken branch", "x = 1 m\ny = x + 0.5e-9 m\nr = x < y ? eval(x) : 0", "error: Undefined function 'eval'"},
      {"a function never called", "f(x) = foo(x) + 1", "error: Undefined function 'foo'"},
  };
  // Each row runs under every target and expects the same message, which shows the refusal comes
  // before any target-specific writing.
  for (const Row& row : rows) {
    for (const TranspileTarget& target : targets) {
      SCOPED_TRACE(std::string(row.name) + " for target " + std::to_string(target.index()));
      EXPECT_EQ(transpiled(row.source, target), row.outcome);
    }
  }
  // A derivative's name is no identifier of any target.
  EXPECT_EQ(transpiled("f(x) = x^2\ny = f'(2)", Python{}), "error: 'f'' cannot be written as a Python identifier");
  // A function defined in a loop is refused in Python too: where the loop does not run,
  // the name would be Python's own.
  EXPECT_EQ(transpiled("i = 0\nwhile i < 0 {\n  exec(c) = c\n  i = i + 1\n}", Python{}),
            "error: A function defined inside a while loop is not supported in Python codegen (function 'exec')");
  // Only these three targets are checked for the unbound read here; each is paired with the word
  // its message uses, so the expected text is built for each target.
  const struct {
    TranspileTarget target;
    const char* word;
  } words[] = {{Python{}, "Python"}, {JavaScript{}, "JavaScript"}, {TypeScript{}, "TypeScript"}};
  // The message differs only in the target word, so it is put together from the shared text and
  // word.
  for (const auto& [target, word] : words) {
    SCOPED_TRACE(word);
    EXPECT_EQ(transpiled("t = if x > 1 then \"a\" else \"b\"", target),
              std::string("error: 'x' is read where nothing binds it (the script reads it as its own text), which ") +
                  word + " codegen cannot write");
  }
}

}  // namespace
}  // namespace korvane::script::codegen
