// Times the transpiler's stages on generated scripts of 10 000 and 100 000 statements:
// parse, equation compilation (the scratch run included) and Python generation
// (binding inlining and the emitter), in microseconds per statement, medians of
// rounds that alternate between the two sizes. Prints generation / parse and how the
// whole time grows with ten times the script.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "script/ast/parse_kvn.hpp"
#include "script/codegen/equations.hpp"
#include "script/codegen/inline.hpp"
#include "script/codegen/python.hpp"
#include "timing.hpp"
#include "transpile_script.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace codegen = korvane::script::codegen;
namespace ast = korvane::script::ast;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds of one run's stages; generation also holds the binding-inlining time, which run() adds
// to the emitter's.
struct Stages {
  double parse = 0;
  double equations = 0;
  double generation = 0;
};

// Gives checked one way to print an error, whichever of the two error types a stage's result
// carries.
std::string message(const korvane::KorvaneError& error) { return error.display(); }
const std::string& message(const std::string& error) { return error; }

// Any stage that refuses the script ends the program with status 1 and its message, so run() never
// times a partial pipeline.
template <class T>
T checked(T result) {
  if (!result) {
    fmt::print(stderr, "benchmark script refused: {}\n", message(result.error()));
    std::exit(1);
  }
  return result;
}

// Each stage restarts the clock, so parse, equations and generation are measured apart and each
// output feeds the next stage.
Stages run(const std::string& text) {
  Stages stages;
  auto start = Clock::now();
  auto program = checked(korvane::script::parse_kvn(text));
  stages.parse = seconds_since(start);

  start = Clock::now();
  std::vector<ast::Statement> inlined;
  // Reserving up front keeps vector growth out of the inlining time.
  inlined.reserve(program->statements.size());
  for (const ast::Statement& statement : program->statements) {
    inlined.push_back(*checked(codegen::inline_bindings_stmt(statement)));
  }
  const double inlining = seconds_since(start);

  start = Clock::now();
  auto compiled = checked(codegen::compile_equations_to_functions(inlined));
  stages.equations = seconds_since(start);

  start = Clock::now();
  auto python = checked(codegen::emit_python_program(compiled->statements));
  stages.generation = inlining + seconds_since(start);
  korvane::bench::keep(python);
  return stages;
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

}  // namespace

int main() {
  constexpr int kRounds = 5;
  // The two sizes give 10 000 and 100 000 statements; main's final ratio reads totals[0] and
  // totals[1], so it needs exactly these two entries.
  const int sizes[] = {1000, 10000};  // blocks of ten statements
  std::vector<std::string> texts;
  for (const int blocks : sizes) texts.push_back(transpile_bench_script(blocks));
  std::vector<std::vector<Stages>> runs(texts.size());
  // Each round runs the small script and then the large one, alternating the sizes.
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t i = 0; i < texts.size(); ++i) runs[i].push_back(run(texts[i]));
  }
  std::vector<double> totals;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::vector<double> parse, equations, generation, total;
    for (const Stages& s : runs[i]) {
      parse.push_back(s.parse);
      equations.push_back(s.equations);
      generation.push_back(s.generation);
      // The total is summed per run and its median taken afterwards, which can differ from the sum
      // of the three stage medians.
      total.push_back(s.parse + s.equations + s.generation);
    }
    const double statements = sizes[i] * 10.0;
    // Turns seconds into microseconds per statement: 0.2 s over 10 000 statements gives 0.2 * 100
    // = 20 us.
    const double micro = 1e6 / statements;
    fmt::print("{:>6} statements: parse {:.2f} us, equation compilation {:.2f} us, Python generation {:.2f} us "
               "per statement; generation / parse {:.3f}\n",
               static_cast<int>(statements), median(parse) * micro, median(equations) * micro,
               median(generation) * micro, median(generation) / median(parse));
    totals.push_back(median(total));
  }
  // A ratio near 10 means the whole time grows in step with the script; above 10, faster than the
  // script.
  fmt::print("10x the script takes {:.2f}x the time (parse, equations and generation together)\n",
             totals[1] / totals[0]);
  return 0;
}
