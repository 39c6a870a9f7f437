// Times a 10 000-iteration script loop that calls the plug-in function add1(x) of the test
// fixture (x = add1(x); n = n - 1), against CPython running the same loop with the
// fixture's plain C add1 called through ctypes. Prints nanoseconds per call and the ratio.
#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "script/ast/parse_kvn.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script_timing.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kIterations = 10000;
constexpr int kRounds = 20;

double script_ns_per_call(const fs::path& base) {
  korvane::script::KvnInterpreter interpreter(nullptr);
  interpreter.set_base_dir(base.string());
  if (!interpreter.eval_str("use add1 from bench")) {
    fmt::print(stderr, "the fixture plug-in does not load\n");
    std::exit(1);
  }
  const auto program = korvane::script::parse_kvn(
      fmt::format("n = {}\nx = 0\nwhile n {{\n  x = add1(x)\n  n = n - 1\n}}\nx\n", kIterations));
  if (!program) std::exit(1);
  double best = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    korvane::script::KvnInterpreter copy = interpreter.clone();
    const auto start = std::chrono::steady_clock::now();
    for (const auto& statement : program->statements) {
      auto value = copy.eval_statement(statement);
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

// The same loop in CPython with the fixture's plain add1 bound through ctypes (outside the
// timing), best of kRounds, per call; 0 when python3 cannot run it.
double python_ns_per_call(const fs::path& library) {
  const std::string program = fmt::format(
      "import ctypes, time\n"
      "add1 = ctypes.CDLL('{}').add1\n"
      "add1.argtypes = [ctypes.c_double]\n"
      "add1.restype = ctypes.c_double\n"
      "code = compile('n = {}\\nx = 0.0\\nwhile n:\\n    x = add1(x)\\n    n = n - 1\\n', '<bench>', 'exec')\n"
      "best = 1e300\n"
      "for _ in range({}):\n"
      "    start = time.perf_counter()\n"
      "    exec(code, {{'add1': add1}})\n"
      "    best = min(best, time.perf_counter() - start)\n"
      "print(best * 1e9 / {})\n",
      library.string(), kIterations, kRounds, kIterations);
  return korvane::bench::python_number(program);
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "korvane-plugin-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path base = pattern;
  fs::create_directories(base / "ext");
  const fs::path library = base / "ext" / "bench.dylib";
  fs::copy_file(KORVANE_BENCH_PLUGIN, library);
  const double ours = script_ns_per_call(base);
  const double theirs = python_ns_per_call(library);
  if (theirs > 0.0) {
    fmt::print("x = add1(x) in a 10 000-iteration loop: {:.1f} ns per call, CPython with ctypes {:.1f} ns, ratio {:.2f}\n",
               ours, theirs, ours / theirs);
  } else {
    fmt::print("x = add1(x) in a 10 000-iteration loop: {:.1f} ns per call (python3 not available)\n", ours);
  }
  fs::remove_all(base);
  return 0;
}
