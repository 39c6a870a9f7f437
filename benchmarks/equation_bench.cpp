// Times two script loops of 1000 iterations, an equation call E(m=2, x=3, b=1) on
// E = "y = m*x + b" and a prime-notation call f'(3) on f(x) = x^2, and prints
// microseconds per call (the loop's own cost, timed on an empty body, taken off). Beside
// them, when the python3 on the PATH has SymPy, the same work in SymPy: subs then evalf
// of m*x + b, and diff of x**2 then subs, 1000 times each, with the ratio.
#include <fmt/format.h>

#include <string>

#include "script_timing.hpp"

namespace {

constexpr int kCalls = 1000;
constexpr int kRounds = 20;

// Microseconds per loop iteration of `source`, best of kRounds fresh runs.
double script_us_per_iteration(const std::string& source) {
  return korvane::bench::script_ns_per_iteration(source, kRounds, kCalls) / 1000.0;
}

// A loop of kCalls iterations around `body`, after `setup`.
std::string loop(const std::string& setup, const std::string& body) {
  return fmt::format("{}\nn = {}\nwhile n {{\n{}\n  n = n - 1\n}}\n", setup, kCalls, body);
}

// Microseconds per call of SymPy's `call` (a lambda text over sympy imported as sp, the
// symbols m, x, b and the expression `e`, built once beforehand), best of kRounds runs
// of kCalls calls; 0 without python3 or SymPy.
double sympy_us_per_call(const std::string& expression, const std::string& call) {
  const std::string program = fmt::format(
      "import time\n"
      "import sympy as sp\n"
      "m, x, b = sp.symbols('m x b')\n"
      "e = {}\n"
      "work = {}\n"
      "best = 1e300\n"
      "for _ in range({}):\n"
      "    start = time.perf_counter()\n"
      "    for _ in range({}):\n"
      "        work()\n"
      "    best = min(best, time.perf_counter() - start)\n"
      "print(best * 1e6 / {})\n",
      expression, call, kRounds, kCalls, kCalls);
  return korvane::bench::python_number(program);
}

void report(const char* title, double ours, double theirs) {
  if (theirs > 0.0) {
    fmt::print("{}: {:.2f} us per call, SymPy {:.2f} us, ratio {:.3f}\n", title, ours, theirs, ours / theirs);
  } else {
    fmt::print("{}: {:.2f} us per call (SymPy not available)\n", title, ours);
  }
}

}  // namespace

int main() {
  const double bare = script_us_per_iteration(loop("", "  v = 0"));
  const double equation =
      script_us_per_iteration(loop("E = \"y = m*x + b\"", "  v = E(m=2, x=3, b=1)")) - bare;
  const double prime = script_us_per_iteration(loop("f(x) = x^2", "  v = f'(3)")) - bare;
  report("E(m=2, x=3, b=1)", equation, sympy_us_per_call("m*x + b", "lambda: e.subs({m: 2, x: 3, b: 1}).evalf()"));
  report("f'(3)", prime, sympy_us_per_call("x**2", "lambda: sp.diff(e, x).subs(x, 3)"));
  return 0;
}
