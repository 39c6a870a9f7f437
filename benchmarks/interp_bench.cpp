// Times the interpreter on a `while n` loop of 10 000 iterations (s = s + n, n = n - 1),
// then on the same loop with a unit-bearing statement added (dist = dist + 1 m), on
// vector sums (v = v + w on three items) and on a unit conversion (y = x => m), each
// against CPython running the same program (a python3 child, plain floats for the
// quantities, a list comprehension over zip for the vectors, and pint's .to("m") for the
// conversion when pint is installed), and 10 000 top-level statements over growing
// globals. Prints nanoseconds per iteration (or statement) and the ratio to CPython.
#include <fmt/format.h>

#include <string>

#include "script_timing.hpp"

namespace {

constexpr int kIterations = 10000;
constexpr int kRounds = 20;

double script_ns_per_iteration(const std::string& source) {
  return korvane::bench::script_ns_per_iteration(source, kRounds, kIterations);
}

// `text` (no single quotes or backslashes) with its line breaks written as "\n" escapes.
std::string python_line_breaks(const std::string& text) {
  std::string out;
  for (const char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

// The same measure taken by a python3 child on `body` run at module level, in a copy
// of the names that `setup` (run once, untimed) leaves; 0 when the child fails.
double python_ns_per_iteration(const std::string& body, const std::string& setup = "") {
  const std::string program = fmt::format(
      "import time\n"
      "names = {{}}\n"
      "exec(compile('{}', '<setup>', 'exec'), names)\n"
      "code = compile('{}', '<bench>', 'exec')\n"
      "best = 1e300\n"
      "for _ in range({}):\n"
      "    start = time.perf_counter()\n"
      "    exec(code, dict(names))\n"
      "    best = min(best, time.perf_counter() - start)\n"
      "print(best * 1e9 / {})\n",
      python_line_breaks(setup), python_line_breaks(body), kRounds, kIterations);
  return korvane::bench::python_number(program);
}

// Prints our time for `script` and its ratio to CPython's for `python`; returns ours.
double report(const char* title, const std::string& script, const std::string& python) {
  const double ours = script_ns_per_iteration(script);
  const double theirs = python_ns_per_iteration(python);
  if (theirs > 0.0) {
    fmt::print("{}: {:.1f} ns per iteration, CPython {:.1f} ns, ratio {:.2f}\n", title, ours, theirs, ours / theirs);
  } else {
    fmt::print("{}: {:.1f} ns per iteration (python3 not available)\n", title, ours);
  }
  return ours;
}

}  // namespace

// 10 000 top-level assignments to new names: each statement works on a copy of the
// globals, which grow to 10 000 names; the time per statement stays flat.
std::string many_globals(bool python) {
  std::string text;
  for (int i = 0; i < kIterations; ++i) text += fmt::format(fmt::runtime(python ? "v{0} = {0}.0\n" : "v{0} = {0}\n"), i);
  return text;
}

int main() {
  report("while n: s = s + n; n = n - 1",
         "n = 10000\ns = 0\nwhile n {\n  s = s + n\n  n = n - 1\n}\n",
         "n = 10000.0\ns = 0.0\nwhile n:\n    s = s + n\n    n = n - 1\n");
  report("the same with dist = dist + 1 m",
         "n = 10000\ns = 0\ndist = 0 m\nwhile n {\n  s = s + n\n  dist = dist + 1 m\n  n = n - 1\n}\n",
         "n = 10000.0\ns = 0.0\ndist = 0.0\nwhile n:\n    s = s + n\n    dist = dist + 1.0\n    n = n - 1\n");
  report("while n: v = v + w on three-item vectors (CPython: list comprehension over zip)",
         "n = 10000\nv = [1, 2, 3]\nw = [0.5, 0.25, 0.125]\nwhile n {\n  v = v + w\n  n = n - 1\n}\n",
         "n = 10000.0\nv = [1.0, 2.0, 3.0]\nw = [0.5, 0.25, 0.125]\nwhile n:\n"
         "    v = [a + b for a, b in zip(v, w)]\n    n = n - 1\n");
  const double convert = report("while n: y = x => m, x in cm (CPython: a float divided by 100)",
                                "n = 10000\nx = 150 cm\nwhile n {\n  y = x => m\n  n = n - 1\n}\n",
                                "n = 10000.0\nx = 150.0\nwhile n:\n    y = x / 100.0\n    n = n - 1\n");
  const double pint = python_ns_per_iteration("n = 10000.0\nwhile n:\n    y = x.to(\"m\")\n    n = n - 1\n",
                                              "import pint\nx = pint.UnitRegistry().Quantity(150.0, \"cm\")\n");
  if (pint > 0.0) {
    fmt::print("  the same against pint's .to(\"m\"): pint {:.1f} ns, ratio {:.2f}\n", pint, convert / pint);
  } else {
    fmt::print("  the same against pint's .to(\"m\"): pint not installed for python3\n");
  }
  report("10 000 top-level statements, each on a copy of the growing globals (per statement)", many_globals(false),
         many_globals(true));
  return 0;
}
