// Times the plot family against CPython (a python3 child), interleaved round by round,
// medians of the rounds:
//   - `plot` of 100 000 unsorted points (both renderings) beside a CPython function that
//     sorts the same pairs and builds the same polyline text with f-strings;
//   - `plot3d` of x^2 + y^2 (625 samples and the viewer page) per sample beside CPython
//     evaluating the same lambda at the 625 grid points; the page alone is shown too.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/plotting/mesh.hpp"
#include "script/builtins/plot.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script_timing.hpp"
#include "timing.hpp"

namespace {

using korvane::script::Environment;
using korvane::script::KvnInterpreter;
using korvane::script::KvnValue;

// Nine rounds, an odd count, so median() returns a value actually measured rather than an average
// of two.
constexpr int kRounds = 9;
constexpr int kPoints = 100000;
// 25 by 25 grid points; page_once builds a grid of this size, and main divides the surface, page
// and lambda times by it to give per-sample figures.
constexpr int kSamples = 625;

// Takes its argument by value so the sort leaves the caller's vector alone; with nine values it
// returns index 4. Needs at least one value.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Wall time of a single call of `body`, in nanoseconds, on the monotonic clock.
template <class Body>
double elapsed_ns(Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// The same pairs on both sides: x a scrambled order of 0..99999 (tenths), y a wave.
constexpr const char* kPythonData =
    "import math, time\n"
    "N = 100000\n"
    "xs = [((i * 7919) % N) / 10.0 for i in range(N)]\n"
    "ys = [math.sin(i * 0.001) * 100.0 for i in range(N)]\n";

// Mirrors the Python `xs` line so both sides plot the same pairs: i = 2 gives 15838 % 100000 =
// 15838, then 1583.8. The product is formed in long long.
double x_of(int i) { return static_cast<double>((static_cast<long long>(i) * 7919) % kPoints) / 10.0; }

// Any failing builtin call ends the whole benchmark with status 1 instead of reporting a time for
// work that was not done.
void fail(const korvane::KorvaneError& error) {
  fmt::print(stderr, "benchmark call fails: {}\n", error.display());
  std::exit(1);
}

// Times one `plot` call on the two vectors with no keyword arguments; the fresh Environment is
// built inside the timed span. keep() holds the result so the call counts as used.
double plot_once(const KvnInterpreter& interpreter, const KvnValue (&args)[2]) {
  return elapsed_ns([&] {
    auto plot = korvane::script::eval_plot_builtin_with_kwargs("plot", args, {}, interpreter, Environment()).take();
    if (!plot) fail(plot.error());
    korvane::bench::keep(plot);
  });
}

// Only polyline() is timed inside the child; building xs and ys happens before `start`. The x
// range maps to 80..570 and y to 40..300, flipped so larger y sits higher.
double python_polyline_once() {
  return korvane::bench::python_number(std::string(kPythonData) +
                                       "def polyline(xs, ys):\n"
                                       "    pts = sorted(zip(xs, ys), key=lambda p: p[0])\n"
                                       "    xmin, xmax = pts[0][0], pts[-1][0]\n"
                                       "    xr = (xmax - xmin) or 1.0\n"
                                       "    ymin, ymax = min(ys), max(ys)\n"
                                       "    yr = (ymax - ymin) or 1.0\n"
                                       "    return ' '.join([f'{(x - xmin) / xr * 490 + 80:.1f},"
                                       "{(1 - (y - ymin) / yr) * 260 + 40:.1f}' for x, y in pts])\n"
                                       "start = time.perf_counter()\n"
                                       "text = polyline(xs, ys)\n"
                                       "print((time.perf_counter() - start) * 1e9)\n");
}

// Times `plot3d` given the surface as a string expression, sampling and page together.
double surface_once(const KvnInterpreter& interpreter) {
  const KvnValue args[] = {KvnValue::string("x^2 + y^2")};
  return elapsed_ns([&] {
    auto plot = korvane::script::eval_plot_builtin_with_kwargs("plot3d", args, {}, interpreter, Environment()).take();
    if (!plot) fail(plot.error());
    korvane::bench::keep(plot);
  });
}

// Grid runs from -2 to 2 in steps of 1/6 (i = 12 gives 0); z is all 1.0. The mesh is built outside
// the timing, so only export_html_threejs is measured.
double page_once() {
  std::vector<double> grid(25);
  for (int i = 0; i < 25; ++i) grid[static_cast<std::size_t>(i)] = -2 + 4.0 * i / 24;
  const korvane::Mesh3DData mesh("3D Surface Plot", "x (m)", "y (m)", "z (units)", grid, grid,
                                 std::vector<double>(kSamples, 1.0));
  return elapsed_ns([&] { korvane::bench::keep(mesh.export_html_threejs()); });
}

// The child reports its best of 20 passes over all 625 points; main divides by kSamples.
double python_lambda_once() {
  return korvane::bench::python_number(
      "import time\n"
      "f = lambda x, y: x**2 + y**2\n"
      "g = [-2 + 4 * i / 24 for i in range(25)]\n"
      "best = 1e300\n"
      "for _ in range(20):\n"
      "    start = time.perf_counter()\n"
      "    z = [f(x, y) for y in g for x in g]\n"
      "    best = min(best, time.perf_counter() - start)\n"
      "print(best * 1e9)\n");
}

// A CPython figure of zero or less is read as python3 being unavailable; the goal is printed
// beside the ratio but not judged.
void report(const char* title, double ours, double theirs, double goal) {
  if (theirs > 0.0) {
    fmt::print("{}: {:.0f} ns, CPython {:.0f} ns, ratio {:.3f} (goal <= {})\n", title, ours, theirs, ours / theirs,
               goal);
  } else {
    fmt::print("{}: {:.0f} ns (python3 not available)\n", title, ours);
  }
}

}  // namespace

// The 100 000 points are built once; each round then runs our call and CPython's in turn so that
// machine load affects both alike.
int main() {
  KvnInterpreter interpreter(nullptr);
  std::vector<KvnValue> xs;
  std::vector<KvnValue> ys;
  for (int i = 0; i < kPoints; ++i) {
    xs.push_back(KvnValue::number(x_of(i)));
    ys.push_back(KvnValue::number(std::sin(i * 0.001) * 100.0));
  }
  // The vectors are moved into the arguments, and the same arguments are reused by every round.
  const KvnValue line_args[] = {KvnValue::vector(std::move(xs)), KvnValue::vector(std::move(ys))};

  std::vector<double> plot_ours, plot_theirs, surface_ours, page, lambda_theirs;
  for (int round = 0; round < kRounds; ++round) {
    plot_ours.push_back(plot_once(interpreter, line_args));
    plot_theirs.push_back(python_polyline_once());
    surface_ours.push_back(surface_once(interpreter) / kSamples);
    page.push_back(page_once() / kSamples);
    lambda_theirs.push_back(python_lambda_once() / kSamples);
  }
  report("plot of 100000 points (text chart and SVG) vs CPython sorted polyline text", median(plot_ours),
         median(plot_theirs), 0.5);
  report("plot3d x^2 + y^2 per sample (sampling and page) vs CPython lambda per point", median(surface_ours),
         median(lambda_theirs), 3);
  fmt::print("  of which the viewer page alone, per sample: {:.0f} ns\n", median(page));
  return 0;
}
