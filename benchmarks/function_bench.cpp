// Times user-function calls (tri(500), recursing through a guarded return, repeated)
// and a for-expression over 100 000 elements (i * i), sequential and on the pool, each
// against CPython running the same work in a python3 child. Prints nanoseconds per call
// or element and the ratio to CPython.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "core/settings.hpp"
#include "script/ast/parse_kvn.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script_timing.hpp"

namespace {

using korvane::script::Environment;
using korvane::script::KvnInterpreter;
using korvane::script::KvnValue;

constexpr int kRounds = 7;

korvane::script::ast::Expr expression(const std::string& text) {
  auto program = korvane::script::parse_kvn(text);
  if (!program) {
    fmt::print(stderr, "benchmark expression does not parse: {}\n", program.error().display());
    std::exit(1);
  }
  return std::move(program->statements.front().get_if<korvane::script::ast::Expression>()->expr);
}

// The best time of `repeats` evaluations of `expr` in `env`, per unit of work.
double script_ns_per_unit(const KvnInterpreter& interpreter, const korvane::script::ast::Expr& expr, const Environment& env,
                          int repeats, double units_per_repeat) {
  double best = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) {
      auto value = interpreter.eval_expr(expr, env);
      if (!value) {
        fmt::print(stderr, "benchmark expression fails: {}\n", value.error().display());
        std::exit(1);
      }
    }
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count() / (repeats * units_per_repeat));
  }
  return best;
}

// Nanoseconds per unit of work (the best of the rounds divided by `units`) that a
// python3 child takes for `body`, compiled once and run at module level; 0 without python3.
double python_ns_per_unit(const std::string& body, double units) {
  std::string escaped;
  for (const char c : body) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
  return korvane::bench::python_number(fmt::format(
      "import time\n"
      "code = compile('{}', '<bench>', 'exec')\n"
      "best = 1e300\n"
      "for _ in range({}):\n"
      "    start = time.perf_counter()\n"
      "    exec(code, {{}})\n"
      "    best = min(best, time.perf_counter() - start)\n"
      "print(best * 1e9 / {})\n",
      escaped, kRounds, units));
}

void report(const char* title, const char* unit, double ours, double theirs) {
  if (theirs > 0.0) {
    fmt::print("{}: {:.1f} ns per {}, CPython {:.1f} ns, ratio {:.2f}\n", title, ours, unit, theirs, ours / theirs);
  } else {
    fmt::print("{}: {:.1f} ns per {} (python3 not available)\n", title, ours, unit);
  }
}

}  // namespace

int main() {
  KvnInterpreter interpreter(nullptr);
  if (!interpreter.eval_str("tri(n) =\n  if n then return n + tri(n - 1)\n  0\n")) return 1;
  constexpr int kTriRepeats = 200;
  const double tri_ours = script_ns_per_unit(interpreter, expression("tri(500)"), interpreter.globals(), kTriRepeats, 501);
  const double tri_theirs = python_ns_per_unit(
      fmt::format("def tri(n):\n    if n:\n        return n + tri(n - 1)\n    return 0\nfor _ in range({}):\n    tri(500)\n",
                  kTriRepeats),
      kTriRepeats * 501.0);
  report("tri(500), repeated", "call", tri_ours, tri_theirs);

  constexpr int kElements = 100000;
  Environment env;
  env.bind("r", KvnValue::range(KvnValue::number(0), KvnValue::number(kElements)));
  const korvane::script::ast::Expr loop = expression("for i in r { i * i }");
  const double python_loop = python_ns_per_unit(
      fmt::format("squares = [i * i for i in range({})]\n", kElements), kElements);
  korvane::settings::SettingsUpdate threshold;
  threshold.parallel_threshold = 1'000'000'000;
  korvane::settings::publish(threshold);
  report("for i in 0..100000 { i * i }, sequential", "element", script_ns_per_unit(interpreter, loop, env, 3, kElements),
         python_loop);
  threshold.parallel_threshold = korvane::settings::kDefaultParallelThreshold;
  korvane::settings::publish(threshold);
  report("the same on the pool", "element", script_ns_per_unit(interpreter, loop, env, 3, kElements), python_loop);
  return 0;
}
