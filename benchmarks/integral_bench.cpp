// Times definite integrals beside SciPy's quad, run in a python3 child and interleaved
// with our runs round by round (medians): x^3 + 2x over 0..2, which the symbolic path
// answers, and exp(-x^2) over 0..inf, which the numeric rule samples 500 times.
// Prints microseconds per integral and nanoseconds per integrand evaluation (quad's
// time per call over its neval), with the ratios.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "script/ast/parse_kvn.hpp"
#include "script/builtins/definite_integral.hpp"
#include "script/interpreter/interpreter.hpp"

extern char** environ;

namespace {

constexpr int kRounds = 15;
constexpr int kSamples = 500;  // integrand evaluations of the numeric rule

const char* const kPython = R"(
import math, sys, time
from scipy.integrate import quad
cases = {
    "poly": (lambda x: x**3 + 2*x, 0.0, 2.0),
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

// A python3 child running kPython, asked for one timed batch at a time.
class QuadChild {
 public:
  QuadChild() {
    // quad uses no BLAS; idle BLAS threads would only take cores from both sides.
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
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
    const std::string first = read_line();
    if (std::sscanf(first.c_str(), "%d %d", &neval_poly_, &neval_gauss_) != 2) stop();
  }
  ~QuadChild() { stop(); }
  QuadChild(const QuadChild&) = delete;
  QuadChild& operator=(const QuadChild&) = delete;

  bool running() const { return from_ != nullptr; }
  int neval_poly() const { return neval_poly_; }
  int neval_gauss() const { return neval_gauss_; }

  // Microseconds per quad call over `calls` calls of the case `name`; 0 once the child is gone.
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
  int neval_poly_ = 0;
  int neval_gauss_ = 0;
};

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
// the rule does: what an integral costs beyond its 500 samples is the rest.
double interpreter_ns_per_evaluation(const korvane::script::KvnInterpreter& interpreter, const char* text,
                                     int evaluations) {
  auto program = korvane::script::parse_kvn(text);
  const auto* statement = program ? program->statements.front().get_if<korvane::script::ast::Expression>() : nullptr;
  if (statement == nullptr) std::exit(1);
  korvane::script::Environment env(interpreter.globals());
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < evaluations; ++i) {
    env.bind("x", korvane::script::KvnValue::number(0.001 * i));
    const auto value = interpreter.eval_expr(statement->expr, env);
    if (!value) std::exit(1);
  }
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / evaluations;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  const korvane::script::KvnInterpreter interpreter(nullptr);
  const double inf = std::numeric_limits<double>::infinity();
  QuadChild quad;
  std::vector<double> ours_poly, ours_gauss, quad_poly, quad_gauss, bare_gauss;
  for (int round = 0; round < kRounds; ++round) {
    quad_poly.push_back(quad.microseconds("poly", 2000));
    ours_poly.push_back(our_microseconds(interpreter, "x^3 + 2*x", 0, 2, 2000));
    quad_gauss.push_back(quad.microseconds("gauss", 200));
    ours_gauss.push_back(our_microseconds(interpreter, "exp(-x^2)", 0, inf, 200));
    bare_gauss.push_back(interpreter_ns_per_evaluation(interpreter, "exp(-x^2)", 100000));
  }
  const double poly = median(ours_poly);
  const double gauss = median(ours_gauss);
  const double gauss_eval_ns = gauss * 1000.0 / kSamples;
  fmt::print("x^3 + 2x over 0..2 (symbolic): {:.2f} us per integral\n", poly);
  fmt::print("exp(-x^2) over 0..inf (numeric): {:.2f} us per integral, {:.1f} ns per integrand evaluation "
             "({:.1f} ns of them the interpreter's evaluation alone)\n",
             gauss, gauss_eval_ns, median(bare_gauss));
  if (!quad.running() || median(quad_poly) <= 0.0) {
    fmt::print("(python3 with SciPy not available: no comparison)\n");
    return 0;
  }
  const double quad_gauss_eval_ns = median(quad_gauss) * 1000.0 / quad.neval_gauss();
  fmt::print("quad: {:.2f} us (poly, neval {}), {:.2f} us (gauss, neval {}), {:.1f} ns per evaluation\n",
             median(quad_poly), quad.neval_poly(), median(quad_gauss), quad.neval_gauss(), quad_gauss_eval_ns);
  fmt::print("ratio per integral: poly {:.2f}, gauss {:.2f}; per evaluation (goal <= 3): {:.2f}\n",
             poly / median(quad_poly), gauss / median(quad_gauss), gauss_eval_ns / quad_gauss_eval_ns);
  return 0;
}
