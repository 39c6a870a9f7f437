// Times calc members called in a script loop of kCalls iterations (the loop's own cost,
// timed on a plain assignment, taken off) beside SymPy doing the same work from the text
// (sympify, then diff, integrate, solve, limit, series or laplace_transform) in a
// python3 child, warmed up first.
// The two sides take turns round by round; medians. Prints microseconds per call and
// how many times faster the family is (goal: at least 10 each).
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "python_child.hpp"
#include "script_timing.hpp"

namespace {

constexpr int kRounds = 9;

const char* const kSympy = R"py(
import sys, time
import sympy as sp
x, y, t, s = sp.symbols("x y t s")
cases = {
    "deriv": lambda: sp.diff(sp.sympify("x**3*sin(x)"), x),
    "integral": lambda: sp.integrate(sp.sympify("x**2*exp(x)"), x),
    "definite": lambda: sp.integrate(sp.sympify("x**2*exp(x)"), (x, 0, 1)),
    "solve": lambda: sp.solve(sp.sympify("Eq(2*x + 1, 5)"), x),
    "limit": lambda: sp.limit(sp.sympify("sin(x)/x"), x, 0),
    "series": lambda: sp.series(sp.sympify("sin(x)"), x, 0, 7).removeO(),
    "laplace": lambda: sp.laplace_transform(sp.sympify("sin(3*t)"), t, s, noconds=True),
    "grad": lambda: [sp.diff(f, v) for f in [sp.sympify("x**2*y")] for v in (x, y)],
}
for work in cases.values():
    work()
print("ready", flush=True)
for line in sys.stdin:
    name, n = line.split()
    work = cases[name]
    start = time.perf_counter()
    for _ in range(int(n)):
        work()
    print((time.perf_counter() - start) * 1e6 / int(n), flush=True)
)py";

struct Case {
  const char* name;   // the child's case
  const char* title;
  const char* call;   // the script's call
  int calls;          // script iterations per round
  int sympy_calls;    // SymPy calls per round
};

const Case kCases[] = {
    {"deriv", "deriv(\"x^3 * sin(x)\", \"x\") / diff", "deriv(\"x^3 * sin(x)\", \"x\")", 500, 50},
    {"integral", "integral(\"x^2 * exp(x)\", \"x\") / integrate", "integral(\"x^2 * exp(x)\", \"x\")", 500, 5},
    {"definite", "integral(\"x^2 * exp(x)\", \"x\", 0, 1) / integrate", "integral(\"x^2 * exp(x)\", \"x\", 0, 1)", 200, 5},
    {"solve", "solve(\"2*x + 1 = 5\", \"x\") / solve", "solve(\"2*x + 1 = 5\", \"x\")", 500, 50},
    {"limit", "limit(\"sin(x)/x\", \"x\", 0) / limit", "limit(\"sin(x)/x\", \"x\", 0)", 500, 50},
    {"series", "series(\"sin(x)\", \"x\", 0, 6) / series", "series(\"sin(x)\", \"x\", 0, 6)", 500, 10},
    {"laplace", "laplace(\"sin(3*t)\", \"t\", \"s\") / laplace_transform", "laplace(\"sin(3*t)\", \"t\", \"s\")", 500, 5},
    {"grad", "grad(\"x^2*y\", \"x, y\") / two diffs", "grad(\"x^2*y\", \"x, y\")", 500, 50},
};

std::string loop(const std::string& body, int calls) {
  return fmt::format("use * from calc\nn = {}\nwhile n {{\n  v = {}\n  n = n - 1\n}}\n", calls, body);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  korvane::bench::PythonChild sympy(kSympy);
  const bool compared = sympy.running() && sympy.read_line() == "ready";
  for (const Case& c : kCases) {
    std::vector<double> ours;
    std::vector<double> theirs;
    for (int round = 0; round < kRounds; ++round) {
      if (compared) theirs.push_back(sympy.ask(fmt::format("{} {}", c.name, c.sympy_calls)));
      const double bare = korvane::bench::script_ns_per_iteration(loop("0", c.calls), 1, c.calls);
      const double full = korvane::bench::script_ns_per_iteration(loop(c.call, c.calls), 1, c.calls);
      ours.push_back((full - bare) / 1000.0);
    }
    const double us = median(ours);
    if (compared && median(theirs) > 0.0) {
      fmt::print("{}: {:.1f} us per call, SymPy {:.1f} us, {:.1f} times faster (goal >= 10)\n", c.title, us,
                 median(theirs), median(theirs) / us);
    } else {
      fmt::print("{}: {:.1f} us per call (python3 with SymPy not available)\n", c.title, us);
    }
  }
  return 0;
}
