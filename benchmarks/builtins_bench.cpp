// Times core built-ins against CPython doing the same work in a python3 child, the two
// interleaved round by round, and prints medians:
//   parallel_map of a 20-operation function over 100 000 elements, per element, on one
//   core (this program again under `taskset -c 0`, CPython held to core 0 as well) and
//   on all, beside list(map(f, v));
//   the speed-up of all cores over one;
//   sqrt(x) and x : .3f in a sequential loop, per element, beside math.sqrt and format;
//   the same function called by a sequential for-expression on one core (what
//   parallel_map adds to the calls).
// Goals: one core within 3x of CPython; a speed-up of at least half the core count;
// sqrt and format within 3x.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "core/parallel/pool.hpp"
#include "core/settings.hpp"
#include "script/ast/parse_kvn.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script_timing.hpp"

namespace {

using korvane::script::KvnInterpreter;

constexpr int kRounds = 9;
constexpr int kElements = 100000;

// The same 20 operations in both languages.
constexpr const char* kBody = "((((((((((x * 2 + 1) * 3 - 4) / 5 + 6) * 7 - 8) / 9 + 10) * 11 - 12) / 13 + 14) * 15 - 16) / 17 + 18) * 19 - 20) / 21";

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One timed run of `timed` after `setup` on a fresh interpreter, in ns per element.
double script_ns(const std::string& setup, const std::string& timed, double elements) {
  KvnInterpreter interpreter(nullptr);
  if (auto ready = interpreter.eval_str(setup); !ready) {
    fmt::print(stderr, "benchmark setup fails: {}\n", ready.error().display());
    std::exit(1);
  }
  const auto program = korvane::script::parse_kvn(timed);
  if (!program) std::exit(1);
  const auto start = std::chrono::steady_clock::now();
  for (const auto& statement : program->statements) {
    if (auto value = interpreter.eval_statement(statement); !value) {
      fmt::print(stderr, "benchmark script fails: {}\n", value.error().display());
      std::exit(1);
    }
  }
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / elements;
}

// One timed run of `timed` (after `setup`) inside a function in a python3 child, in ns
// per element (on core 0 alone when `pinned`); 0 without python3.
double python_ns(const std::string& setup, const std::string& timed, double elements, bool pinned = false) {
  return korvane::bench::python_number(fmt::format(
      "import math, os, time\n{}{}\n"
      "def run():\n"
      "    start = time.perf_counter()\n"
      "    {}\n"
      "    return time.perf_counter() - start\n"
      "print(run() * 1e9 / {})\n",
      pinned ? "os.sched_setaffinity(0, {0})\n" : "", setup, timed, elements));
}

// The parallel_map figure (or with `loop`, the for-expression's) of this program run
// again on core 0 alone.
double one_core_ns(bool loop = false) {
  char self[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 0.0;
  FILE* child = popen(fmt::format("taskset -c 0 '{}' --one-core-round{}", self, loop ? " loop" : "").c_str(), "r");
  if (child == nullptr) return 0.0;
  char line[128] = {};
  const bool read = std::fgets(line, sizeof line, child) != nullptr;
  const int status = pclose(child);
  return read && status == 0 ? std::strtod(line, nullptr) : 0.0;
}

const std::string kMapSetup = fmt::format("f(x) = {}\nv = for i in 0..{} {{ i }}\n", kBody, kElements);
const std::string kMapTimed = "parallel_map(f, v)\n";
// The same calls made by a sequential for-expression (below the parallel threshold).
const std::string kLoopTimed = "for i in v { f(i) }\n";

void report(const char* title, const std::vector<double>& ours, const std::vector<double>& theirs, double goal) {
  const double a = median(ours);
  const double b = median(theirs);
  if (b > 0.0) {
    fmt::print("{}: {:.1f} ns per element, CPython {:.1f} ns, ratio {:.2f} (goal <= {:.0f})\n", title, a, b, a / b, goal);
  } else {
    fmt::print("{}: {:.1f} ns per element (python3 not available)\n", title, a);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--one-core-round") == 0) {
    script_ns(kMapSetup, kMapTimed, kElements);  // starts the pool
    if (argc > 2) {  // the for-expression stays on the calling thread
      korvane::settings::SettingsUpdate sequential;
      sequential.parallel_threshold = 1'000'000'000;
      korvane::settings::publish(sequential);
    }
    fmt::print("{}\n", script_ns(kMapSetup, argc > 2 ? kLoopTimed : kMapTimed, kElements));
    return 0;
  }
  const std::string py_map_setup = fmt::format("def f(x):\n    return {}\nv = [float(i) for i in range({})]\n", kBody,
                                               kElements);
  const std::string py_map_timed = "list(map(f, v))";
  std::vector<double> one_core, all_cores, python_map, python_map_pinned;
  script_ns(kMapSetup, kMapTimed, kElements);  // starts the pool
  for (int round = 0; round < kRounds; ++round) {
    one_core.push_back(one_core_ns());
    all_cores.push_back(script_ns(kMapSetup, kMapTimed, kElements));
    python_map.push_back(python_ns(py_map_setup, py_map_timed, kElements));
    python_map_pinned.push_back(python_ns(py_map_setup, py_map_timed, kElements, true));
  }
  report("parallel_map of 20 operations, one core (CPython on core 0 too)", one_core, python_map_pinned, 3);
  report("parallel_map of 20 operations, all cores", all_cores, python_map, 3);
  const std::size_t cores = korvane::parallel::concurrency();
  fmt::print("speed-up of all {} cores over one: {:.2f} (goal >= {:.1f})\n", cores,
             median(one_core) / median(all_cores), static_cast<double>(cores) / 2.0);

  // The loops stay on the calling thread.
  korvane::settings::SettingsUpdate threshold;
  threshold.parallel_threshold = 1'000'000'000;
  korvane::settings::publish(threshold);
  const std::string loop_setup = fmt::format("r = 0..{}\n", kElements);
  const std::string py_loop_setup = fmt::format("r = [float(i) for i in range({})]", kElements);
  std::vector<double> sqrt_ours, sqrt_theirs, format_ours, format_theirs, loop_calls;
  for (int round = 0; round < kRounds; ++round) {
    loop_calls.push_back(one_core_ns(true));
    sqrt_ours.push_back(script_ns(loop_setup, "for i in r { sqrt(i) }\n", kElements));
    sqrt_theirs.push_back(python_ns(py_loop_setup, "[math.sqrt(i) for i in r]", kElements));
    format_ours.push_back(script_ns(loop_setup, "for i in r { i / 7 : .3f }\n", kElements));
    format_theirs.push_back(python_ns(py_loop_setup, "[format(i / 7, '.3f') for i in r]", kElements));
  }
  report("f(i) in a sequential for-expression, one core (CPython on core 0 too)", loop_calls, python_map_pinned, 3);
  report("sqrt(x) in a loop", sqrt_ours, sqrt_theirs, 3);
  report("x : .3f in a loop", format_ours, format_theirs, 3);
  return 0;
}
