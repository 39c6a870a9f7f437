// Times definite integrals beside SciPy's quad, run in a python3 child and interleaved
// with our runs round by round (medians): x^3 + 2x over 0..2 (the antiderivative, once
// the adaptive rule confirms it), exp(-x^2) over 0..1 and over 0..inf (the adaptive
// rule alone). Prints microseconds per integral with the ratios, quad's evaluations per
// integral, and the interpreter's own cost of one integrand evaluation.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "python_child.hpp"
#include "script/ast/parse_kvn.hpp"
#include "script/builtins/definite_integral.hpp"
#include "script/interpreter/interpreter.hpp"

namespace {

constexpr int kRounds = 15;

const char* const kPython = R"(
import math, sys, time
from scipy.integrate import quad
cases = {
    "poly": (lambda x: x**3 + 2*x, 0.0, 2.0),
    "gauss01": (lambda x: math.exp(-x*x), 0.0, 1.0),
    "gauss": (lambda x: math.exp(-x*x), 0.0, math.inf),
}
print(" ".join(str(quad(f, a, b, full_output=1)[2]["neval"]) for f, a, b in cases.values()), flush=True)
for line in sys.stdin:
    name, n = line.split()
    f, a, b = cases[name]
    start = time.perf_counter()
    for _ in range(int(n)):
        quad(f, a, b)
    print((time.perf_counter() - start) * 1e6 / int(n), flush=True)
)";

// Microseconds per call of `calls` definite integrals of `text` from a to b.
double our_microseconds(const korvane::script::KvnInterpreter& interpreter, const char* text, double a, double b,
                        int calls) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) {
    const auto value = korvane::script::eval_definite_integral(text, "x", interpreter, a, b);
    if (!value) {
      fmt::print(stderr, "benchmark integral fails: {}\n", value.error().display());
      std::exit(1);
    }
  }
  const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / calls;
}

// Nanoseconds per evaluation of `text` by the interpreter alone, x rebound each time as
// the rule does: what an integral costs beyond its samples is the rest.
double interpreter_ns_per_evaluation(const korvane::script::KvnInterpreter& interpreter, const char* text,
                                     int evaluations) {
  auto program = korvane::script::parse_kvn(text);
  const auto* statement = program ? program->statements.front().get_if<korvane::script::ast::Expression>() : nullptr;
  if (statement == nullptr) std::exit(1);
  korvane::script::Environment env(interpreter.globals());
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < evaluations; ++i) {
    env.bind("x", korvane::script::KvnValue::number(0.001 * i));
    const auto value = interpreter.eval_expr(statement->expr, env);
    if (!value) std::exit(1);
  }
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / evaluations;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  const korvane::script::KvnInterpreter interpreter(nullptr);
  const double inf = std::numeric_limits<double>::infinity();
  korvane::bench::PythonChild quad(kPython);
  int neval[3] = {0, 0, 0};
  const bool compared = std::sscanf(quad.read_line().c_str(), "%d %d %d", &neval[0], &neval[1], &neval[2]) == 3;
  struct Case {
    const char* name;
    const char* text;
    double a;
    double b;
    int calls;
    std::vector<double> ours{};
    std::vector<double> theirs{};
  };
  Case cases[] = {{"poly", "x^3 + 2*x", 0, 2, 200}, {"gauss01", "exp(-x^2)", 0, 1, 200}, {"gauss", "exp(-x^2)", 0, inf, 100}};
  std::vector<double> bare;
  for (int round = 0; round < kRounds; ++round) {
    for (Case& c : cases) {
      if (compared) c.theirs.push_back(quad.ask(fmt::format("{} {}", c.name, c.calls * 10)));
      c.ours.push_back(our_microseconds(interpreter, c.text, c.a, c.b, c.calls));
    }
    bare.push_back(interpreter_ns_per_evaluation(interpreter, "exp(-x^2)", 100000));
  }
  fmt::print("interpreter alone: {:.1f} ns per evaluation of exp(-x^2)\n", median(bare));
  for (int i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    fmt::print("{} over {}..{}: {:.2f} us per integral", c.text, c.a, c.b, median(c.ours));
    if (compared)
      fmt::print(", quad {:.2f} us (neval {}), ratio {:.1f}", median(c.theirs), neval[i], median(c.ours) / median(c.theirs));
    fmt::print("\n");
  }
  if (!compared) fmt::print("(python3 with SciPy not available: no comparison)\n");
  return 0;
}
