// Times the interpreter on a `while n` loop of 10 000 iterations (s = s + n, n = n - 1),
// then on the same loop with a unit-bearing statement added (dist = dist + 1 m), and
// each against CPython running the same program (a python3 child, plain floats for the
// quantities), and 10 000 top-level statements over growing globals. Prints nanoseconds
// per iteration (or statement) and the ratio to CPython.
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

constexpr int kIterations = 10000;
constexpr int kRounds = 20;

// The best time of one run of `source`'s statements on a fresh interpreter, per loop
// iteration; the text is parsed once beforehand, as CPython compiles it once.
double script_ns_per_iteration(const std::string& source) {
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
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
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
  char path[] = "/tmp/korvane-interp-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0.0;
  FILE* file = fdopen(fd, "w");
  std::fputs(program.c_str(), file);
  std::fclose(file);
  FILE* child = popen(fmt::format("python3 {}", path).c_str(), "r");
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
  report("10 000 top-level statements, each on a copy of the growing globals (per statement)", many_globals(false),
         many_globals(true));
  return 0;
}
