// Times the calc family's series, laplace and grad per call in a script loop (the
// loop's own cost, timed on a body without the call, taken off) beside warm SymPy in a
// python3 child that parses the same text each call, interleaved round by round
// (medians): series("sin(x)", "x", 0, 6) beside series(sin(x), x, 0, 7), laplace of
// sin(3*t) beside laplace_transform(..., noconds=True), grad of x^2*y over x, y beside
// two diffs. Prints microseconds per call and the speed-up (goal >= 10x each).
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "script_timing.hpp"

extern char** environ;

namespace {

constexpr int kRounds = 15;

const char* const kPython = R"(
import sys, time
import sympy as sp
from sympy.parsing.sympy_parser import parse_expr, standard_transformations, convert_xor
T = standard_transformations + (convert_xor,)
x, y, t, s = sp.symbols('x y t s')
names = {'x': x, 'y': y, 't': t, 's': s}
cases = {
    'series': lambda: sp.series(parse_expr('sin(x)', local_dict=names, transformations=T), x, 0, 7).removeO(),
    'laplace': lambda: sp.laplace_transform(parse_expr('sin(3*t)', local_dict=names, transformations=T), t, s, noconds=True),
    'grad': lambda: [sp.diff(parse_expr('x^2*y', local_dict=names, transformations=T), v) for v in (x, y)],
}
for work in cases.values():
    work()
print('ready', flush=True)
for line in sys.stdin:
    name, n = line.split()
    work = cases[name]
    start = time.perf_counter()
    for _ in range(int(n)):
        work()
    print((time.perf_counter() - start) * 1e6 / int(n), flush=True)
)";

// A python3 child running kPython, asked for one timed batch at a time.
class SympyChild {
 public:
  SympyChild() {
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    char* argv[] = {const_cast<char*>("python3"), const_cast<char*>("-c"), const_cast<char*>(kPython), nullptr};
    const bool started = posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    if (!started) return;
    to_ = fdopen(to_child[1], "w");
    from_ = fdopen(from_child[0], "r");
    if (read_line().rfind("ready", 0) != 0) stop();
  }
  ~SympyChild() { stop(); }
  SympyChild(const SympyChild&) = delete;
  SympyChild& operator=(const SympyChild&) = delete;

  bool running() const { return from_ != nullptr; }

  // Microseconds per call over `calls` calls of the case `name`; 0 once the child is gone.
  double microseconds(const char* name, int calls) {
    if (!running()) return 0.0;
    std::fprintf(to_, "%s %d\n", name, calls);
    std::fflush(to_);
    return std::strtod(read_line().c_str(), nullptr);
  }

 private:
  std::string read_line() {
    char line[256] = {};
    if (from_ == nullptr || std::fgets(line, sizeof line, from_) == nullptr) return {};
    return line;
  }
  void stop() {
    if (to_ != nullptr) std::fclose(to_);
    if (from_ != nullptr) std::fclose(from_);
    to_ = from_ = nullptr;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  pid_t pid_ = 0;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

struct Row {
  const char* name;  // the SymPy child's case
  const char* body;  // one script call
  int calls;         // script loop iterations per round
  int sympy_calls;   // SymPy calls per round
};

constexpr Row kRows[] = {
    {"series", R"k(v = series("sin(x)", "x", 0, 6))k", 2000, 20},
    {"laplace", R"k(v = laplace("sin(3*t)", "t", "s"))k", 2000, 10},
    {"grad", R"k(v = grad("x^2*y", "x, y"))k", 2000, 200},
};

// A script loop of `calls` iterations around `body`, the calc family imported.
std::string loop(const std::string& body, int calls) {
  return fmt::format("use * from calc\nn = {}\nwhile n {{\n  {}\n  n = n - 1\n}}\n", calls, body);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  SympyChild sympy;
  constexpr std::size_t kCount = std::size(kRows);
  std::vector<double> ours[kCount];
  std::vector<double> theirs[kCount];
  std::vector<double> bare;
  for (int round = 0; round < kRounds; ++round) {
    bare.push_back(korvane::bench::script_ns_per_iteration(loop("v = 0", 2000), 1, 2000) / 1000.0);
    for (std::size_t i = 0; i < kCount; ++i) {
      const Row& row = kRows[i];
      ours[i].push_back(korvane::bench::script_ns_per_iteration(loop(row.body, row.calls), 1, row.calls) / 1000.0);
      theirs[i].push_back(sympy.microseconds(row.name, row.sympy_calls));
    }
  }
  const double loop_us = median(bare);
  fmt::print("script loop: {:.3f} us per iteration (taken off below)\n", loop_us);
  for (std::size_t i = 0; i < kCount; ++i) {
    const double us = median(ours[i]) - loop_us;
    const double sympy_us = median(theirs[i]);
    if (!sympy.running() || sympy_us <= 0.0) {
      fmt::print("{}: {:.2f} us per call (python3 with SymPy not available)\n", kRows[i].name, us);
    } else {
      fmt::print("{}: {:.2f} us per call, SymPy {:.1f} us, {:.1f}x faster (goal >= 10x)\n", kRows[i].name, us,
                 sympy_us, sympy_us / us);
    }
  }
  return 0;
}
