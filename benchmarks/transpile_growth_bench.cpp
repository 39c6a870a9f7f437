// How the whole transpile to Python grows with the script: the script of
// transpile_script.hpp at 25 to 800 blocks (250 to 8 000 statements), parsed once, then
// `transpile` (binding inlining, equation compilation with its scratch run of the
// script, placeholder planning and the emitter) timed in rounds that take every size in
// turn; medians in milliseconds and the slope of log time over log size. With --chain,
// the chain of functions of transpile_chain_script at the same numbers of statements;
// with --bodies, --redefined or --where, the scripts of transpile_script.hpp aimed at the
// analyses that could grow faster than the script (bodies binding names, a function
// defined again and again, `where` names read by bodies deep in chains of callers).
//
//   korvane_transpile_growth_bench [SHAPE]          rounds here, medians and the slope
//   korvane_transpile_growth_bench [SHAPE] --once   one round (each size the median of three runs):
//                                           "blocks seconds" per line, for
//                                           transpile_growth_bench.py, which interleaves
//                                           this program with a build of another commit
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "script/ast/parse_kvn.hpp"
#include "script/codegen/mod.hpp"
#include "timing.hpp"
#include "transpile_script.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace codegen = korvane::script::codegen;
namespace ast = korvane::script::ast;

constexpr std::array<int, 6> kBlocks{25, 50, 100, 200, 400, 800};

// The script of `shape` ("" for the mixed one) at `blocks` tens of statements.
std::string script(std::string_view shape, int blocks) {
  if (shape == "--chain") return transpile_chain_script(blocks * 10);
  if (shape == "--bodies") return transpile_bodies_script(blocks * 10);
  if (shape == "--redefined") return transpile_redefined_script(blocks * 10 / 4 * 4);
  if (shape == "--where") return transpile_where_script(blocks * 10 / 4 * 4);
  return transpile_bench_script(blocks);
}

std::vector<ast::Program> parsed_scripts(std::string_view shape) {
  std::vector<ast::Program> programs;
  for (const int blocks : kBlocks) {
    auto program = korvane::script::parse_kvn(script(shape, blocks));
    if (!program) {
      fmt::print(stderr, "benchmark script does not parse: {}\n", program.error().display());
      std::exit(1);
    }
    programs.push_back(std::move(*program));
  }
  return programs;
}

double transpile_seconds(const ast::Program& program) {
  const auto start = Clock::now();
  auto text = codegen::transpile(program, codegen::Python{});
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!text) {
    fmt::print(stderr, "benchmark script refused: {}\n", text.error());
    std::exit(1);
  }
  korvane::bench::keep(text);
  return seconds;
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

// The least-squares slope of log(seconds) over log(statements).
double log_log_slope(const std::vector<double>& seconds) {
  double mean_x = 0, mean_y = 0;
  for (std::size_t i = 0; i < kBlocks.size(); ++i) {
    mean_x += std::log(kBlocks[i] * 10.0);
    mean_y += std::log(seconds[i]);
  }
  mean_x /= kBlocks.size();
  mean_y /= kBlocks.size();
  double covariance = 0, variance = 0;
  for (std::size_t i = 0; i < kBlocks.size(); ++i) {
    const double dx = std::log(kBlocks[i] * 10.0) - mean_x;
    covariance += dx * (std::log(seconds[i]) - mean_y);
    variance += dx * dx;
  }
  return covariance / variance;
}

}  // namespace

int main(int argc, char** argv) {
  bool once = false;
  std::string_view shape;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--once") {
      once = true;
    } else if (arg == "--chain" || arg == "--bodies" || arg == "--redefined" || arg == "--where") {
      shape = arg;
    } else {
      fmt::print(stderr, "unknown argument: {}\n", arg);
      return 2;
    }
  }
  const std::vector<ast::Program> programs = parsed_scripts(shape);
  // A pass over every size before timing: lazily built tables (units, built-ins), and
  // heap pages touched once, which would otherwise be charged to the largest script.
  for (const ast::Program& program : programs) transpile_seconds(program);
  if (once) {
    // Each size three times in turn, the median of the three.
    constexpr int kTimes = 3;
    std::vector<std::vector<double>> times(programs.size());
    for (int time = 0; time < kTimes; ++time) {
      for (std::size_t i = 0; i < programs.size(); ++i) times[i].push_back(transpile_seconds(programs[i]));
    }
    for (std::size_t i = 0; i < programs.size(); ++i) fmt::print("{} {:.9f}\n", kBlocks[i], median(times[i]));
    return 0;
  }
  constexpr int kRounds = 7;
  std::vector<std::vector<double>> runs(programs.size());
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t i = 0; i < programs.size(); ++i) runs[i].push_back(transpile_seconds(programs[i]));
  }
  std::vector<double> medians;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    medians.push_back(median(runs[i]));
    fmt::print("{:>4} blocks ({:>5} statements): transpile {:8.2f} ms, {:.2f} us per statement\n", kBlocks[i],
               kBlocks[i] * 10, medians.back() * 1e3, medians.back() * 1e6 / (kBlocks[i] * 10.0));
  }
  fmt::print("slope of log time over log statements: {:.3f}\n", log_log_slope(medians));
  return 0;
}
