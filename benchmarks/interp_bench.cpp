// Times the interpreter on a `while n` loop of 10 000 iterations (s = s + n, n = n - 1),
// then on the same loop with a unit-bearing statement added (dist = dist + 1 m), and
// each against CPython running the same program (a python3 child, plain floats for the
// quantities). Prints nanoseconds per iteration and the ratio to CPython.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "script/interpreter/interpreter.hpp"

namespace {

constexpr int kIterations = 10000;
constexpr int kRounds = 20;

// The best time of one run of `source` on a fresh interpreter, per loop iteration.
double script_ns_per_iteration(const std::string& source) {
  double best = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    korvane::script::KvnInterpreter interpreter(nullptr);
    const auto start = std::chrono::steady_clock::now();
    auto values = interpreter.eval_str(source);
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    if (!values) {
      fmt::print(stderr, "benchmark script fails: {}\n", values.error().display());
      std::exit(1);
    }
    best = std::min(best, elapsed.count() / kIterations);
  }
  return best;
}

// `text` (no quotes or backslashes) with its line breaks written as "\n" escapes.
std::string python_line_breaks(const std::string& text) {
  std::string out;
  for (const char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

// The same measure taken by a python3 child on `body` run at module level.
double python_ns_per_iteration(const std::string& body) {
  const std::string program = fmt::format(
      "import time\n"
      "code = compile('{}', '<bench>', 'exec')\n"
      "best = 1e300\n"
      "for _ in range({}):\n"
      "    start = time.perf_counter()\n"
      "    exec(code, {{}})\n"
      "    best = min(best, time.perf_counter() - start)\n"
      "print(best * 1e9 / {})\n",
      python_line_breaks(body), kRounds, kIterations);
  const std::string command = "python3 - <<'KORVANE_BENCH_EOF'\n" + program + "KORVANE_BENCH_EOF\n";
  FILE* child = popen(command.c_str(), "r");
  if (child == nullptr) return 0.0;
  char line[128] = {};
  const bool read = std::fgets(line, sizeof line, child) != nullptr;
  const int status = pclose(child);
  return read && status == 0 ? std::strtod(line, nullptr) : 0.0;
}

void report(const char* title, const std::string& script, const std::string& python) {
  const double ours = script_ns_per_iteration(script);
  const double theirs = python_ns_per_iteration(python);
  if (theirs > 0.0) {
    fmt::print("{}: {:.1f} ns per iteration, CPython {:.1f} ns, ratio {:.2f}\n", title, ours, theirs, ours / theirs);
  } else {
    fmt::print("{}: {:.1f} ns per iteration (python3 not available)\n", title, ours);
  }
}

}  // namespace

int main() {
  report("while n: s = s + n; n = n - 1",
         "n = 10000\ns = 0\nwhile n {\n  s = s + n\n  n = n - 1\n}\n",
         "n = 10000.0\ns = 0.0\nwhile n:\n    s = s + n\n    n = n - 1\n");
  report("the same with dist = dist + 1 m",
         "n = 10000\ns = 0\ndist = 0 m\nwhile n {\n  s = s + n\n  dist = dist + 1 m\n  n = n - 1\n}\n",
         "n = 10000.0\ns = 0.0\ndist = 0.0\nwhile n:\n    s = s + n\n    dist = dist + 1.0\n    n = n - 1\n");
  return 0;
}
