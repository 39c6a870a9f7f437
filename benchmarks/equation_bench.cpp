// Times two script loops of 1000 iterations, an equation call E(m=2, x=3, b=1) on
// E = "y = m*x + b" and a prime-notation call f'(3) on f(x) = x^2, and prints
// microseconds per call (the loop's own cost, timed on an empty body, taken off). Beside
// them, when the python3 on the PATH has SymPy, the same work in SymPy: subs then evalf
// of m*x + b, and diff of x**2 then subs, 1000 times each, with the ratio.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <stdlib.h>

#include "script/ast/parse_kvn.hpp"
#include "script/interpreter/interpreter.hpp"

namespace {

constexpr int kCalls = 1000;
constexpr int kRounds = 20;

// The best time of one run of `source` on a fresh interpreter, in microseconds per loop
// iteration; the text is parsed once beforehand.
double script_us_per_iteration(const std::string& source) {
  const auto program = korvane::script::parse_kvn(source);
  if (!program) {
    fmt::print(stderr, "benchmark script does not parse: {}\n", program.error().display());
    std::exit(1);
  }
  double best = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    korvane::script::KvnInterpreter interpreter(nullptr);
    const auto start = std::chrono::steady_clock::now();
    for (const auto& statement : program->statements) {
      auto value = interpreter.eval_statement(statement);
      if (!value) {
        fmt::print(stderr, "benchmark script fails: {}\n", value.error().display());
        std::exit(1);
      }
    }
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count() / kCalls);
  }
  return best;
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
  char path[] = "/tmp/korvane-equation-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0.0;
  FILE* file = fdopen(fd, "w");
  std::fputs(program.c_str(), file);
  std::fclose(file);
  FILE* child = popen(fmt::format("python3 {} 2>/dev/null", path).c_str(), "r");
  if (child == nullptr) {
    std::remove(path);
    return 0.0;
  }
  char line[128] = {};
  const bool read = std::fgets(line, sizeof line, child) != nullptr;
  const int status = pclose(child);
  std::remove(path);
  return read && status == 0 ? std::strtod(line, nullptr) : 0.0;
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
