// Times definite integrals beside SciPy's quad, run in a python3 child and interleaved
// with our runs round by round (medians): x^3 + 2x over 0..2 (the antiderivative, once
// the adaptive rule confirms it), exp(-x^2) over 0..1 and over 0..inf (the adaptive
// rule alone). Prints microseconds per integral with the ratios, quad's evaluations per
// integral, and the interpreter's own cost of one integrand evaluation.
//
// With --per-sample it prints one JSON line instead: for 1/sqrt(x) over 0..1,
// exp(-x^2) over 0..inf and 0..1 and x^3 + 2x over 0..2, the samples an integral takes,
// the processor nanoseconds per sample (best of five repeats), the interpreter's own
// nanoseconds per evaluation of the integrand and the minor page faults per integral.
// integral_baseline_bench.py runs that mode of two builds in turns.
#include <fmt/format.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "python_child.hpp"
#include "script/ast/parse_kvn.hpp"
#include "script/builtins/calc/definite_integral.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/interpreter/native_fn.hpp"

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
    env.bind("x", korvane::script::KvnValue::number(0.001 * (i + 1)));
    const auto value = interpreter.eval_expr(statement->expr, env);
    if (!value) std::exit(1);
  }
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / evaluations;
}

double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

std::atomic<long> counted_samples{0};

// A definite integral a benchmark times: `calls` of them make one timed run.
struct Integral {
  const char* name;
  const char* text;
  double a;
  double b;
  int calls;
};

// The --per-sample figures as one JSON line.
int per_sample() {
  korvane::script::KvnInterpreter interpreter(nullptr);
  // count(v) is v, counted: the integrand passed through it takes the same samples.
  interpreter.register_native(
      "count", korvane::script::make_native(
                   [](std::span<const korvane::script::KvnValue> args) -> korvane::Result<korvane::script::KvnValue> {
                     ++counted_samples;
                     return args[0];
                   }));
  const double inf = std::numeric_limits<double>::infinity();
  const Integral cases[] = {{"1/sqrt(x) over 0..1", "1/sqrt(x)", 0, 1, 40},
                        {"exp(-x^2) over 0..inf", "exp(-x^2)", 0, inf, 40},
                        {"exp(-x^2) over 0..1", "exp(-x^2)", 0, 1, 100},
                        {"x^3 + 2*x over 0..2", "x^3 + 2*x", 0, 2, 100}};
  std::string json = "{";
  for (const Integral& c : cases) {
    const std::string counted = fmt::format("count({})", c.text);
    counted_samples = 0;
    const auto value = korvane::script::eval_definite_integral(counted, "x", interpreter, c.a, c.b);
    if (!value) {
      fmt::print(stderr, "benchmark integral fails: {}\n", value.error().display());
      return 1;
    }
    const long samples = counted_samples;
    double best = std::numeric_limits<double>::infinity();
    long faults = 0;
    for (int repeat = 0; repeat < 5; ++repeat) {
      const long faults_before = minor_faults();
      const double start = thread_seconds();
      for (int i = 0; i < c.calls; ++i) {
        if (!korvane::script::eval_definite_integral(c.text, "x", interpreter, c.a, c.b)) return 1;
      }
      best = std::min(best, (thread_seconds() - start) / c.calls);
      faults = minor_faults() - faults_before;
    }
    const double bare = interpreter_ns_per_evaluation(interpreter, c.text, 20000);
    json += fmt::format("{}\"{}\": {{\"samples\": {}, \"ns_per_sample\": {:.2f}, \"interpreter_ns\": {:.2f}, "
                        "\"faults_per_integral\": {:.2f}}}",
                        json.size() > 1 ? ", " : "", c.name, samples, best * 1e9 / static_cast<double>(samples), bare,
                        static_cast<double>(faults) / c.calls);
  }
  fmt::print("{}}}\n", json);
  return 0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--per-sample") return per_sample();
  const korvane::script::KvnInterpreter interpreter(nullptr);
  const double inf = std::numeric_limits<double>::infinity();
  korvane::bench::PythonChild quad(kPython);
  int neval[3] = {0, 0, 0};
  const bool compared = std::sscanf(quad.read_line().c_str(), "%d %d %d", &neval[0], &neval[1], &neval[2]) == 3;
  const Integral cases[] = {
      {"poly", "x^3 + 2*x", 0, 2, 200}, {"gauss01", "exp(-x^2)", 0, 1, 200}, {"gauss", "exp(-x^2)", 0, inf, 100}};
  std::vector<double> ours[3];
  std::vector<double> theirs[3];
  std::vector<double> bare;
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < 3; ++i) {
      const Integral& c = cases[i];
      if (compared) theirs[i].push_back(quad.ask(fmt::format("{} {}", c.name, c.calls * 10)));
      ours[i].push_back(our_microseconds(interpreter, c.text, c.a, c.b, c.calls));
    }
    bare.push_back(interpreter_ns_per_evaluation(interpreter, "exp(-x^2)", 100000));
  }
  fmt::print("interpreter alone: {:.1f} ns per evaluation of exp(-x^2)\n", median(bare));
  for (int i = 0; i < 3; ++i) {
    const Integral& c = cases[i];
    fmt::print("{} over {}..{}: {:.2f} us per integral", c.text, c.a, c.b, median(ours[i]));
    if (compared)
      fmt::print(", quad {:.2f} us (neval {}), ratio {:.1f}", median(theirs[i]), neval[i], median(ours[i]) / median(theirs[i]));
    fmt::print("\n");
  }
  if (!compared) fmt::print("(python3 with SciPy not available: no comparison)\n");
  return 0;
}
